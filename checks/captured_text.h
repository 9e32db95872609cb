#pragma once
// Captured output as the checks show it: lossy UTF-8, and failure messages
// that quote whole streams.

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"
#include "util/utf8.h"

namespace checks {

// How the checks turn captured bytes into text: lossy UTF-8.
using util::decode_lossy;
// The same for a captured stream: valid UTF-8, the usual case, is handed
// back as it is, without a copy.
platform::ByteBuffer decode_lossy(platform::ByteBuffer&& bytes);

// A failure message quoting captured streams: `head`, then each label
// followed by its stream's bytes as read. The message is shown as lossy
// UTF-8, as all captured output is, so the bytes are not decoded here:
// the text of ill-formed bytes is up to three times their size. Each
// stream is released as it goes into the message, so that a tool's large
// output is held once, not twice, by the time the failure is raised.
struct QuotedStream {
  std::string_view label;
  platform::ByteBuffer& bytes;
};
std::string message_with_streams(std::string head, std::initializer_list<QuotedStream> streams);

}  // namespace checks
