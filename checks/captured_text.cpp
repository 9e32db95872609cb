#include "checks/captured_text.h"

#include <cstddef>
#include <utility>

#include "harness/check_contract.h"

namespace checks {

platform::ByteBuffer decode_lossy(platform::ByteBuffer&& bytes) {
  if (util::is_valid_utf8(bytes.view())) return std::move(bytes);
  // Decoded a piece at a time straight into the new buffer: the bytes and
  // their text are held, never a third copy.
  constexpr std::size_t piece = std::size_t{64} << 10;
  platform::ByteBuffer decoded;
  std::string_view rest = bytes.view();
  while (!rest.empty()) {
    const std::string_view part = rest.substr(0, util::lossy_piece_length(rest, piece));
    rest.remove_prefix(part.size());
    if (platform::Status kept = decoded.append(util::decode_lossy(part)); !kept) {
      harness::fail_unexpected(kept.error());
    }
  }
  bytes.clear();
  return decoded;
}

std::string message_with_streams(std::string head, std::initializer_list<QuotedStream> streams) {
  std::size_t size = head.size();
  for (const QuotedStream& s : streams) size += s.label.size() + s.bytes.size();
  std::string message = std::move(head);
  message.reserve(size);
  for (const QuotedStream& s : streams) {
    message += s.label;
    s.bytes.move_into(message);
  }
  return message;
}

}  // namespace checks
