// cdata_wrap: the wrapped text is a run of CDATA sections and character
// references that an XML parser reads back as the original text, with
// each character XML cannot hold written visibly as \u{hex}.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/report/junit_report.h"
#include "util/utf8.h"

namespace {

[[noreturn]] void fault() {
  std::abort();
}

// Reads one code point of valid UTF-8 at `i`, advancing it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

bool xml_cannot_hold(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

// What an XML parser should give back for `text`.
std::string expected_text(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (!xml_cannot_hold(c)) {
      out.append(text.substr(start, i - start));
      continue;
    }
    std::string hex;
    for (auto v = static_cast<std::uint32_t>(c); v != 0 || hex.empty(); v /= 16) {
      hex.insert(hex.begin(), digits[v % 16]);
    }
    out += "\\u{" + hex + "}";
  }
  return out;
}

// Reads the wrapped text the way an XML parser reads element content made
// of CDATA sections and hexadecimal character references.
std::string unwrap(std::string_view s) {
  constexpr std::string_view open = "<![CDATA[";
  constexpr std::string_view close = "]]>";
  std::string out;
  std::size_t i = 0;
  if (s.substr(0, open.size()) != open) fault();  // always opens a section
  while (i < s.size()) {
    if (s.substr(i, open.size()) == open) {
      const std::size_t end = s.find(close, i + open.size());
      if (end == std::string_view::npos) fault();
      const std::string_view content = s.substr(i + open.size(), end - i - open.size());
      // One line, no raw carriage return, no processing-instruction opener.
      if (content.find('\n') != std::string_view::npos) fault();
      if (content.find('\r') != std::string_view::npos) fault();
      if (content.find("<?") != std::string_view::npos) fault();
      for (std::size_t k = 0; k < content.size();) {
        if (xml_cannot_hold(next_code_point(content, k))) fault();
      }
      out.append(content);
      i = end + close.size();
    } else if (s.substr(i, 3) == "&#x") {
      const std::size_t semi = s.find(';', i);
      if (semi == std::string_view::npos || semi == i + 3) fault();
      std::uint32_t cp = 0;
      for (std::size_t k = i + 3; k < semi; ++k) {
        const char c = s[k];
        const int v = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : -1;
        if (v < 0) fault();
        cp = cp * 16 + static_cast<std::uint32_t>(v);
      }
      if (cp != '\n' && cp != '\r' && cp != '\t') fault();
      out.push_back(static_cast<char>(cp));
      i = semi + 1;
    } else {
      fault();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      util::decode_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string wrapped = harness::cdata_wrap(text);
  if (unwrap(wrapped) != expected_text(text)) fault();
  // Written in pieces, cut anywhere (also within a character), the sections
  // are the same: cuts every `step` bytes, the step taken from the input.
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  std::string pieces;
  harness::CdataWriter writer;
  writer.begin(pieces);
  for (std::size_t at = 0; at < text.size(); at += step) {
    writer.add(pieces, std::string_view(text).substr(at, step));
  }
  writer.end(pieces);
  if (pieces != wrapped) fault();
  return 0;
}
