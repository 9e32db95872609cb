// Lossy UTF-8 decoding against a reference decoder written here from the
// decoding algorithm of the web's encoding rules: a byte-at-a-time state
// machine, deliberately unlike the table-driven decoder under test.
// Checked for every input: the two agree; the result is valid UTF-8; valid
// input comes back unchanged; validity and the valid prefix agree too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace {

void put_code_point(std::string& out, std::uint32_t cp) {
  auto byte = [&out](std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | (cp >> 6));
    byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | (cp >> 12));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | (cp >> 18));
    byte(0x80 | ((cp >> 12) & 0x3F));
    byte(0x80 | ((cp >> 6) & 0x3F));
    byte(0x80 | (cp & 0x3F));
  }
}

struct Reference {
  std::string text;
  std::size_t first_error = std::string::npos;  // offset where the first bad sequence starts
};

Reference reference_decode(std::string_view bytes) {
  Reference r;
  std::uint32_t code_point = 0;
  unsigned needed = 0;
  unsigned seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  std::size_t sequence_start = 0;
  auto error = [&r](std::size_t at) {
    put_code_point(r.text, 0xFFFD);
    if (r.first_error == std::string::npos) r.first_error = at;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      sequence_start = i;
      if (b <= 0x7F) {
        put_code_point(r.text, b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x7;
      } else {
        error(i);
      }
      ++i;
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is not consumed: it starts the next sequence.
      code_point = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      error(sequence_start);
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (b & 0x3F);
    ++i;
    if (++seen == needed) {
      put_code_point(r.text, code_point);
      code_point = 0;
      needed = 0;
      seen = 0;
    }
  }
  if (needed != 0) error(sequence_start);
  return r;
}

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Reference ref = reference_decode(input);
  const std::string decoded = util::decode_lossy(input);

  require(decoded == ref.text);
  require(util::is_valid_utf8(decoded));
  const bool valid = ref.first_error == std::string::npos;
  require(util::is_valid_utf8(input) == valid);
  require(util::valid_utf8_prefix(input) == (valid ? input.size() : ref.first_error));
  if (valid) require(decoded == input);
  // The overload that takes the buffer over gives the same text.
  require(util::decode_lossy(std::string(input)) == decoded);
  // Decoding is idempotent.
  require(util::decode_lossy(decoded) == decoded);
  // Decoded in pieces, cut where lossy_piece_length says, the text is the
  // same, whatever the size of the pieces.
  for (const std::size_t limit : {std::size_t{4}, std::size_t{5}, std::size_t{7}, size / 3 + 4}) {
    std::string pieces;
    std::string_view rest = input;
    while (!rest.empty()) {
      const std::size_t length = util::lossy_piece_length(rest, limit);
      require(length > 0 && length <= limit);
      pieces += util::decode_lossy(rest.substr(0, length));
      rest.remove_prefix(length);
    }
    require(pieces == decoded);
  }
  return 0;
}
