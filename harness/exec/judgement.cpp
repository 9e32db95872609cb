/*
 * Decides a check's outcome from how its body ended and how long it took. The expected-failure
 * mode is settled first, and the time limit is looked at only once that expectation is met. When a
 * failure's text does not match, both texts go into the message through the quoting function, so
 * that line breaks and invisible characters in them can be seen. No state is kept between calls.
 */
#include "harness/exec/judgement.h"

#include <cstdint>

#include "harness/check_contract.h"
#include "util/text.h"
#include "util/utf8.h"

namespace harness {
namespace {

// Characters that would vanish or move the cursor when shown: controls,
// format characters, separators other than the space, and noncharacters.
bool is_invisible(char32_t cp) noexcept {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  if (cp == 0xAD || cp == 0x061C || cp == 0x180E) return true;
  if (cp >= 0x200B && cp <= 0x200F) return true;
  if (cp >= 0x2028 && cp <= 0x202E) return true;
  if (cp >= 0x2060 && cp <= 0x206F) return true;
  // The second range stops before U+FFFD, so the replacement character for ill-formed input is
  // shown as itself.
  if (cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFB)) return true;
  // The mask drops the plane and the lowest bit: 0x1FFFF becomes 0xFFFE, so one comparison catches
  // both.
  if ((cp & 0xFFFEU) == 0xFFFEU) return true;  // U+FFFE, U+FFFF in every plane
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return true;
  if (cp >= 0xE0000 && cp <= 0xE0FFF) return true;
  return false;
}

void append_hex_escape(std::string& out, char32_t cp) {
  out += "\\u{";
  out += util::hex_digits(cp);
  out += '}';
}

std::string did_not_fail_message(const CheckDesc& desc) {
  std::string m = "test did not panic as expected";
  if (!desc.source_path.empty()) {
    m += " at ";
    m += source_place(desc.source_path, desc.start_line, desc.start_col);
  }
  return m;
}

}  // namespace

std::string quote_text(std::string_view text) {
  // Offsets below index this decoded copy, not `text`, whose length may differ.
  const std::string valid = util::decode_lossy(text);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < valid.size()) {
    const std::size_t start = i;
    const util::CodePoint point = util::first_code_point(std::string_view(valid).substr(i));
    const char32_t cp = point.value;
    i += point.length;
    switch (cp) {
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      default:
        // Tab, line feed, carriage return and NUL also count as invisible; their cases above must
        // come first to get the short escapes.
        if (is_invisible(cp)) {
          append_hex_escape(out, cp);
        } else {
          // Copies the code point's own bytes: a two-byte character at offset 3 has start 3 and i
          // 5.
          out.append(valid, start, i - start);
        }
    }
  }
  out += '"';
  return out;
}

bool is_critical(std::chrono::nanoseconds duration, const TimeLimits& limits,
                 CheckKind kind) noexcept {
  // Reaching the threshold exactly already counts as critical.
  return duration >= thresholds_for(limits, kind).critical;
}

CheckOutcome judge_outcome(const CheckDesc& desc, const std::optional<FailurePayload>& payload,
                           const std::optional<TimeLimits>& time_limits,
                           std::optional<Duration> duration) {
  using Mode = FailureExpectation::Mode;
  switch (desc.expected_failure) {
    case Mode::none:
      if (payload) return CheckOutcome::failed();
      break;
    case Mode::any:
      if (!payload) return CheckOutcome::failed_with(did_not_fail_message(desc));
      break;
    case Mode::with_text:
      if (!payload) return CheckOutcome::failed_with(did_not_fail_message(desc));
      // Must precede the search: here `value` holds a type name, which could contain the expected
      // text by accident.
      if (!payload->is_text()) {
        return CheckOutcome::failed_with(
            "expected panic with string value,\n found non-string value: `" + payload->value +
            "`\n     expected substring: " + quote_text(desc.expected_text));
      }
      // A case-sensitive match anywhere in the text: "range" accepts "out of range" but not
      // "Range".
      if (payload->value.find(desc.expected_text) == std::string::npos) {
        return CheckOutcome::failed_with(
            "panic did not contain expected string\n      panic message: " +
            quote_text(payload->value) +
            "\n expected substring: " + quote_text(desc.expected_text));
      }
      break;
  }
  // Only a met expectation reaches here: a failed check stays failed however long it took.
  if (time_limits && time_limits->enforce && duration &&
      is_critical(*duration, *time_limits, desc.kind)) {
    return CheckOutcome::time_limit_exceeded();
  }
  return CheckOutcome::passed();
}

}  // namespace harness
