/*
 * Decodes a compiled terminfo entry into maps keyed by capability name, and builds one small
 * description by hand. parse_compiled_entry walks the bytes once through a Cursor: header, names,
 * flags, a possible pad byte, numbers, string offsets and string table, in that order, since each
 * section starts where the last one ended. The header's counts give the section sizes and its
 * magic number the width of a number. The first failure ends the parse, and no partial description
 * is returned.
 */
#include "harness/terminal/terminfo_description.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "harness/terminal/terminfo_capabilities.h"
#include "util/utf8.h"

namespace harness {

// The pointer leads into the map, so it lasts only as long as this description keeps the entry. An
// empty string is a capability that was found, not a missing one.
const std::string* TerminalDescription::string_capability(std::string_view name) const {
  auto it = strings.find(name);
  return it == strings.end() ? nullptr : &it->second;
}

const std::uint32_t* TerminalDescription::number_capability(std::string_view name) const {
  auto it = numbers.find(name);
  return it == numbers.end() ? nullptr : &it->second;
}

namespace {

constexpr std::uint16_t magic_16bit_numbers = 0x011A;  // octal 0432
constexpr std::uint16_t magic_32bit_numbers = 0x021E;  // octal 01036

// An absent string is not part of the entry; a cancelled one is, as the
// empty string.
constexpr std::uint16_t absent_offset = 0xFFFF;
constexpr std::uint16_t cancelled_offset = 0xFFFE;

platform::Error invalid(std::string message) {
  return platform::make_error(platform::ErrorKind::invalid_data, std::move(message));
}

platform::Error ends_early() {
  return platform::make_error(platform::ErrorKind::unexpected_eof,
                              "the compiled entry ends before its sections do");
}

// Hands out consecutive sections of the entry; every take checks the bounds.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  std::optional<std::string_view> take(std::size_t count) {
    // position_ never passes the end, so the subtraction cannot wrap, whereas position_ + count
    // could for a huge count.
    if (count > bytes_.size() - position_) return std::nullopt;
    std::string_view part = bytes_.substr(position_, count);
    position_ += count;
    return part;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// Goes through unsigned char because plain char may be signed: 0xFF would widen to 0xFFFFFFFF and
// spoil the other bytes it is combined with.
std::uint32_t byte_at(std::string_view bytes, std::size_t index) {
  return static_cast<unsigned char>(bytes[index]);
}

std::uint16_t little_16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8));
}

std::uint32_t little_32(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8) | (byte_at(bytes, at + 2) << 16) |
         (byte_at(bytes, at + 3) << 24);
}

// The first 12 bytes of an entry, decoded. Sizes are in bytes and counts in elements; a stored -1
// has already become 0.
struct Header {
  std::uint16_t magic = 0;
  std::size_t names_size = 0;
  std::size_t flag_count = 0;
  std::size_t number_count = 0;
  std::size_t string_count = 0;
  std::size_t table_size = 0;
};

platform::Result<Header> read_header(Cursor& cursor) {
  std::optional<std::string_view> raw = cursor.take(12);
  if (!raw) return ends_early();
  Header header;
  header.magic = little_16(*raw, 0);
  if (header.magic != magic_16bit_numbers && header.magic != magic_32bit_numbers) {
    return invalid("invalid magic number, found " + std::to_string(header.magic));
  }
  // The five lengths sit at offsets 2, 4, 6, 8 and 10, behind the magic number. Read as signed,
  // 0xFFFF is -1 and means an empty section, while 0xFFFE is -2 and is refused.
  std::size_t values[5] = {};
  for (std::size_t i = 0; i < 5; ++i) {
    auto value = static_cast<std::int16_t>(little_16(*raw, 2 + 2 * i));
    if (value < -1) return invalid("incompatible file: length fields must be  >= -1");
    values[i] = value == -1 ? 0 : static_cast<std::size_t>(value);
  }
  header.names_size = values[0];
  header.flag_count = values[1];
  header.number_count = values[2];
  header.string_count = values[3];
  header.table_size = values[4];
  if (header.names_size == 0) {
    return invalid("incompatible file: names field must be at least 1 byte wide");
  }
  // The counts later index the standard name tables, so these three limits keep those lookups
  // inside the tables.
  if (header.flag_count > standard_flag_count) {
    return invalid("incompatible file: more booleans than expected");
  }
  if (header.number_count > standard_number_count) {
    return invalid("incompatible file: more numbers than expected");
  }
  if (header.string_count > standard_string_count) {
    return invalid("incompatible file: more string offsets than expected");
  }
  return header;
}

// `size` must be at least 1, which read_header ensures, because back() on an empty view is
// undefined.
platform::Result<std::vector<std::string>> read_names(Cursor& cursor, std::size_t size) {
  std::optional<std::string_view> raw = cursor.take(size);
  if (!raw) return ends_early();
  if (raw->back() != '\0') {
    return invalid("incompatible file: missing null terminator for names section");
  }
  std::string_view text = raw->substr(0, raw->size() - 1);
  if (!util::is_valid_utf8(text)) return invalid("input not utf-8");
  std::vector<std::string> names;
  for (;;) {
    // "a|b" gives "a" and "b". Without a bar, substr(0, npos) takes all that is left, so the list
    // has at least one name.
    std::size_t bar = text.find('|');
    names.emplace_back(text.substr(0, bar));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return names;
}

}  // namespace

platform::Result<TerminalDescription> parse_compiled_entry(std::string_view bytes) {
  Cursor cursor(bytes);
  platform::Result<Header> header_read = read_header(cursor);
  if (!header_read) return std::move(header_read).error();
  const Header& header = *header_read;

  TerminalDescription description;
  platform::Result<std::vector<std::string>> names = read_names(cursor, header.names_size);
  if (!names) return std::move(names).error();
  description.names = std::move(*names);

  std::optional<std::string_view> flags = cursor.take(header.flag_count);
  if (!flags) return ends_early();
  for (std::size_t i = 0; i < header.flag_count; ++i) {
    if ((*flags)[i] == 1) description.flags.emplace(stored_name(standard_flag_names[i]), true);
  }
  // Numbers start on an even offset.
  if ((header.names_size + header.flag_count) % 2 != 0 && !cursor.take(1)) return ends_early();

  const bool wide = header.magic == magic_32bit_numbers;
  const std::size_t number_width = wide ? 4 : 2;
  std::optional<std::string_view> numbers = cursor.take(header.number_count * number_width);
  if (!numbers) return ends_early();
  for (std::size_t i = 0; i < header.number_count; ++i) {
    std::uint32_t value = wide ? little_32(*numbers, 4 * i) : little_16(*numbers, 2 * i);
    // All bits set is absent; one less is a cancelled capability.
    const std::uint32_t absent = wide ? 0xFFFFFFFFu : 0xFFFFu;
    if (value == absent || value == absent - 1) continue;
    description.numbers.emplace(stored_name(standard_number_names[i]), value);
  }

  std::optional<std::string_view> offsets = cursor.take(header.string_count * 2);
  if (!offsets) return ends_early();
  // String offsets count from the start of this table, so it has to be taken before the first of
  // them is resolved. Bytes after it are not read.
  std::optional<std::string_view> table = cursor.take(header.table_size);
  if (!table) return ends_early();
  for (std::size_t i = 0; i < header.string_count; ++i) {
    std::uint16_t offset = little_16(*offsets, 2 * i);
    if (offset == absent_offset) continue;
    if (offset == cancelled_offset) {
      description.strings.emplace(stored_name(standard_string_names[i]), std::string());
      continue;
    }
    // An offset at or past the table's end is treated like a missing NUL. In a table "ab\0cd\0",
    // offset 3 finds the NUL at 5 and yields "cd"; offset 1 yields "b", so entries may share a
    // tail.
    std::size_t end = offset < table->size() ? table->find('\0', offset) : std::string_view::npos;
    if (end == std::string_view::npos) return invalid("invalid file: missing NUL in string_table");
    description.strings.emplace(stored_name(standard_string_names[i]),
                                std::string(table->substr(offset, end - offset)));
  }
  return description;
}

// setaf and setab are templates for the expander: with parameter 4, setaf becomes ESC [34m.
TerminalDescription mintty_description() {
  TerminalDescription description;
  description.names = {"cygwin"};
  description.strings = {{"sgr0", "\x1b[0m"},
                         {"bold", "\x1b[1m"},
                         {"setaf", "\x1b[3%p1%dm"},
                         {"setab", "\x1b[4%p1%dm"}};
  description.numbers = {{"colors", 8}};
  return description;
}

}  // namespace harness
