// json_escape: the escaped text, between double quotes, is a JSON string
// that decodes back to the original text, and it holds no raw control byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/report/json_report.h"
#include "util/utf8.h"

namespace {

[[noreturn]] void fault() {
  std::abort();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  fault();
}

// A strict decoder of JSON string content (the part between the quotes).
std::string decode_json_string(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"') fault();  // must have been escaped
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (++i >= s.size()) fault();
    switch (s[i]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        if (i + 4 >= s.size()) fault();
        std::uint32_t cp = 0;
        for (std::size_t k = 1; k <= 4; ++k) {
          cp = cp * 16 + static_cast<std::uint32_t>(hex_value(s[i + k]));
        }
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDFFF) fault();  // never produced here
        util::append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        fault();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      util::decode_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string escaped = harness::json_escape(text);
  if (!util::is_valid_utf8(escaped)) fault();
  if (decode_json_string(escaped) != text) fault();
  // Each byte is escaped on its own, so escaping cut pieces one after the
  // other (as the writer does for large output) gives the same.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 5;
  std::string pieces;
  for (std::size_t at = 0; at < text.size(); at += step) {
    harness::append_json_escaped(pieces, std::string_view(text).substr(at, step));
  }
  if (pieces != escaped) fault();
  return 0;
}
