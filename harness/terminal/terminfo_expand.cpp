/*
 * Expands parameterized terminfo strings into the bytes to send, and strips delay marks from
 * expanded text. An Expander reads the text from front to back: plain bytes go straight to the
 * output, while operations after a '%' push and pop values on a stack, and conditionals jump ahead
 * in the text. The first operation that fails ends the expansion with its error, and the output
 * gathered so far is dropped. strip_padding() is a separate pass that the expansion does not call.
 */
#include "harness/terminal/terminfo_expand.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "util/text.h"

namespace harness {

namespace {

// Widths and precisions beyond this are refused rather than padded: a
// malformed description must not make one expansion allocate without bound.
constexpr std::size_t max_field_size = 10000;

platform::Error failure(std::string message) {
  return platform::make_error(platform::ErrorKind::invalid_data, std::move(message));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Values of the wrong kind count as 0 where a number is needed, as the
// terminfo library's own expansion does.
std::int32_t as_number(const CapabilityParameter& value) {
  const std::int32_t* number = std::get_if<std::int32_t>(&value);
  return number != nullptr ? *number : 0;
}

// Two's-complement arithmetic without undefined overflow.
std::int32_t wrap(std::uint32_t value) {
  return static_cast<std::int32_t>(value);
}
std::uint32_t bits(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

// x is the operand pushed first and y the one that was on top of the stack. Comparisons and the
// logical operators give 1 or 0, ready for %t.
std::int32_t apply_binary(char op, std::int32_t x, std::int32_t y) {
  switch (op) {
    case '+':
      return wrap(bits(x) + bits(y));
    case '-':
      return wrap(bits(x) - bits(y));
    case '*':
      return wrap(bits(x) * bits(y));
    case '/':
      if (y == 0) return 0;
      // The lowest int32 divided by -1 does not fit and would be undefined; negating in unsigned
      // arithmetic gives the lowest value again.
      if (y == -1) return wrap(0u - bits(x));
      return x / y;
    case 'm':
      // Any remainder by -1 is 0, but computing it for the lowest int32 is undefined, so it shares
      // the answer for a zero divisor.
      if (y == 0 || y == -1) return 0;
      return x % y;
    case '&':
      return x & y;
    case '|':
      return x | y;
    case '^':
      return x ^ y;
    case '=':
      return x == y ? 1 : 0;
    case '>':
      return x > y ? 1 : 0;
    case '<':
      return x < y ? 1 : 0;
    case 'A':
      return (x != 0 && y != 0) ? 1 : 0;
    case 'O':
      return (x != 0 || y != 0) ? 1 : 0;
    default:
      return 0;
  }
}

// Must list the same characters as the cases of apply_binary(): one missing here is refused as
// unrecognized, one missing there silently gives 0.
bool is_binary_operator(char c) {
  return std::string_view("+-*/m&|^=><AO").find(c) != std::string_view::npos;
}

struct FormatSpec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  std::size_t width = 0;
  // Absent and zero differ: for the value 0, %d prints "0" and %.0d prints nothing.
  std::optional<std::size_t> precision;
  char conversion = 'd';
};

// What fills a field up to its width when the text is not left-aligned:
// zeros go between the sign or base prefix and the digits.
enum class Fill { spaces, zeros };

// The width is a minimum, so longer text is never cut. With width 6, prefix "-" and body "42", the
// result is "   -42", "-00042" with zeros, or "-42   " when left-aligned, which wins over zeros.
void pad_into(std::string& out, const FormatSpec& spec, std::string_view prefix,
              std::string_view body, Fill fill_with) {
  std::size_t length = prefix.size() + body.size();
  std::size_t fill = spec.width > length ? spec.width - length : 0;
  if (spec.left) {
    out.append(prefix).append(body).append(fill, ' ');
  } else if (fill_with == Fill::zeros) {
    out.append(prefix).append(fill, '0').append(body);
  } else {
    out.append(fill, ' ').append(prefix).append(body);
  }
}

// printf's rules for d, o, x and X on a 32-bit int.
void format_number(std::string& out, const FormatSpec& spec, std::int32_t value) {
  std::string prefix;
  std::string digits;
  if (spec.conversion == 'd') {
    // Widened first, because the lowest int32 has no positive counterpart in 32 bits.
    std::int64_t wide = value;
    digits = util::digits_in_base(static_cast<std::uint64_t>(wide < 0 ? -wide : wide), 10);
    if (wide < 0) {
      prefix = "-";
    } else if (spec.plus) {
      prefix = "+";
    } else if (spec.space) {
      prefix = " ";
    }
  } else {
    // These conversions show the bit pattern, without a sign: -1 in x gives ffffffff.
    std::uint32_t magnitude = bits(value);
    unsigned base = spec.conversion == 'o' ? 8 : 16;
    digits = util::digits_in_base(magnitude, base, spec.conversion == 'X');
    if (spec.alternate && base == 16 && magnitude != 0) {
      prefix = spec.conversion == 'X' ? "0X" : "0x";
    }
  }
  // For numbers the precision is a minimum digit count: %.3d turns 7 into 007.
  if (spec.precision) {
    if (*spec.precision == 0 && value == 0) digits.clear();
    if (digits.size() < *spec.precision) digits.insert(0, *spec.precision - digits.size(), '0');
  }
  // Runs after the precision step, whose zeros may already serve as the octal mark: %#.3o of 8
  // stays 010. It also restores a single 0 when %#.0o has just cleared the digits.
  if (spec.alternate && spec.conversion == 'o' && (digits.empty() || digits[0] != '0')) {
    digits.insert(0, 1, '0');
  }
  // A precision or left alignment cancels the zero flag: %05d of -42 gives "-0042", but %05.3d of
  // 42 gives "  042".
  const bool zeros = spec.zero && !spec.precision && !spec.left;
  pad_into(out, spec, prefix, digits, zeros ? Fill::zeros : Fill::spaces);
}

// Serves a single expansion, as run() moves the output away. The parameters are copied because %i
// changes them; the text and the variables are only referred to and must outlive the object.
class Expander {
 public:
  Expander(std::string_view text, std::span<const CapabilityParameter> parameters,
           ExpansionVariables& variables)
      : text_(text), variables_(variables) {
    // Parameters past the ninth are ignored, since %p takes one digit. Those not given keep a
    // default that counts as 0 where a number is needed.
    std::size_t count = std::min(parameters.size(), parameters_.size());
    for (std::size_t i = 0; i < count; ++i) parameters_[i] = parameters[i];
  }

  platform::Result<std::string> run() {
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c != '%') {
        out_.push_back(c);
        continue;
      }
      if (at_ == text_.size()) break;  // a lone '%' at the end sends nothing
      if (platform::Status status = operation(text_[at_++]); !status.ok()) {
        return std::move(status).error();
      }
    }
    return std::move(out_);
  }

 private:
  platform::Status pop(CapabilityParameter& value) {
    if (stack_.empty()) return failure("stack is empty");
    value = std::move(stack_.back());
    stack_.pop_back();
    return {};
  }

  platform::Status pop_number(std::int32_t& value) {
    CapabilityParameter popped;
    if (platform::Status status = pop(popped); !status.ok()) return status;
    value = as_number(popped);
    return {};
  }

  std::optional<char> next() {
    if (at_ == text_.size()) return std::nullopt;
    return text_[at_++];
  }

  platform::Status operation(char op) {
    switch (op) {
      case '%':
        out_.push_back('%');
        return {};
      case 'c': {
        std::int32_t value = 0;
        if (platform::Status status = pop_number(value); !status.ok()) return status;
        // A NUL cannot travel inside a capability string; the library sends
        // 0200 in its place.
        auto byte = static_cast<unsigned char>(bits(value) & 0xFFu);
        out_.push_back(static_cast<char>(byte == 0 ? 0x80 : byte));
        return {};
      }
      case 'p': {
        std::optional<char> digit = next();
        if (!digit || *digit < '1' || *digit > '9') return failure("bad param number");
        stack_.push_back(parameters_[static_cast<std::size_t>(*digit - '1')]);
        return {};
      }
      case 'P':
        return store_variable();
      case 'g':
        return load_variable();
      case '\'': {
        std::optional<char> character = next();
        std::optional<char> close = next();
        if (!character || !close || *close != '\'') return failure("malformed character constant");
        // Through unsigned char, so that bytes from 0x80 up become 128 to 255 and not negative
        // numbers. %'A' pushes 65.
        stack_.emplace_back(static_cast<std::int32_t>(static_cast<unsigned char>(*character)));
        return {};
      }
      case '{':
        return integer_constant();
      case 'l': {
        CapabilityParameter value;
        if (platform::Status status = pop(value); !status.ok()) return status;
        const std::string* text = std::get_if<std::string>(&value);
        if (text == nullptr) return failure("a non-str was used with %l");
        stack_.emplace_back(
            static_cast<std::int32_t>(std::min<std::size_t>(text->size(), 0x7FFFFFFF)));
        return {};
      }
      case '!':
      case '~': {
        std::int32_t x = 0;
        if (platform::Status status = pop_number(x); !status.ok()) return status;
        stack_.emplace_back(op == '!' ? (x == 0 ? 1 : 0) : ~x);
        return {};
      }
      case 'i':
        // Changes only the first two parameters, and only if they are numbers: row 0 and column 4
        // become 1 and 5. Copies already pushed on the stack keep their old value, so %i has to
        // come before the %p it should affect.
        for (std::size_t i = 0; i < 2; ++i) {
          if (std::int32_t* number = std::get_if<std::int32_t>(&parameters_[i])) {
            *number = wrap(bits(*number) + 1);
          }
        }
        return {};
      // Nothing to do when reached in normal flow: %t and %e make the jumps, and skip_branch()
      // looks for these two marks to match nested conditionals.
      case '?':
      case ';':
        return {};
      // In "%?%p1%tA%eB%;" a nonzero first parameter sends A, then %e jumps past %;. Zero jumps
      // straight behind %e and sends B. In an else-if chain the text behind %e is the next
      // condition, with a %t of its own.
      case 't': {
        std::int32_t condition = 0;
        if (platform::Status status = pop_number(condition); !status.ok()) return status;
        if (condition == 0) skip_branch(SkipTo::else_or_end);
        return {};
      }
      case 'e':
        skip_branch(SkipTo::end);
        return {};
      case 'd':
      case 'o':
      case 'x':
      case 'X':
      case 's': {
        FormatSpec spec;
        spec.conversion = op;
        return formatted(spec);
      }
      case ':':
      case '#':
      case ' ':
      case '.':
        // Steps back so that format_pattern() sees this character too, as a flag, a width digit or
        // the point.
        --at_;
        return format_pattern();
      default:
        if (is_digit(op)) {
          --at_;
          return format_pattern();
        }
        if (is_binary_operator(op)) {
          std::int32_t y = 0;
          std::int32_t x = 0;
          // The top of the stack is the right operand, so the pop order matters: with 10 and 3,
          // "%p1%p2%-" pushes 7.
          if (platform::Status status = pop_number(y); !status.ok()) return status;
          if (platform::Status status = pop_number(x); !status.ok()) return status;
          stack_.emplace_back(apply_binary(op, x, y));
          return {};
        }
        return failure(std::string("unrecognized format option ") + op);
    }
  }

  // Upper-case names live in the caller's object and last from one expansion to the next;
  // lower-case names start afresh with each Expander. Other characters give null, which both
  // callers turn into an error.
  CapabilityParameter* variable(char name) {
    if (name >= 'A' && name <= 'Z') {
      return &variables_.static_variables[static_cast<std::size_t>(name - 'A')];
    }
    if (name >= 'a' && name <= 'z') return &dynamic_[static_cast<std::size_t>(name - 'a')];
    return nullptr;
  }

  platform::Status store_variable() {
    std::optional<char> name = next();
    CapabilityParameter* slot = name ? variable(*name) : nullptr;
    if (slot == nullptr) return failure("bad variable name in %P");
    return pop(*slot);
  }

  platform::Status load_variable() {
    std::optional<char> name = next();
    CapabilityParameter* slot = name ? variable(*name) : nullptr;
    if (slot == nullptr) return failure("bad variable name in %g");
    stack_.push_back(*slot);
    return {};
  }

  platform::Status integer_constant() {
    std::int64_t value = 0;
    for (;;) {
      std::optional<char> c = next();
      if (!c) return failure("bad int constant");
      if (*c == '}') break;
      if (!is_digit(*c)) return failure("bad int constant");
      value = value * 10 + (*c - '0');
      // Checked after every digit, so the 64-bit value cannot overflow however long the constant
      // is. 2147483647 is the largest accepted; "%{}" pushes 0.
      if (value > 0x7FFFFFFF) return failure("int constant too large");
    }
    stack_.emplace_back(static_cast<std::int32_t>(value));
    return {};
  }

  // After a false condition: on to the matching %e (whose branch then runs)
  // or %;. After a finished then-branch (%e reached): on to the matching %;.
  enum class SkipTo { else_or_end, end };
  void skip_branch(SkipTo stop) {
    int depth = 0;
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c != '%' || at_ == text_.size()) continue;
      // Taken together with its '%', so that in "%%e" the second '%' does not start an operation.
      // If the text ends before the mark is found, the expansion simply ends there, without an
      // error.
      char op = text_[at_++];
      if (op == '?') {
        ++depth;
      } else if (op == ';') {
        if (depth == 0) return;
        --depth;
      } else if (op == 'e' && depth == 0 && stop == SkipTo::else_or_end) {
        return;
      }
    }
  }

  platform::Status format_pattern() {
    FormatSpec spec;
    // Without the colon '-' and '+' are the binary operators, so they count as flags only after
    // it.
    bool colon = false;
    if (text_[at_] == ':') {
      colon = true;
      ++at_;
    }
    // Zeros before the first other digit are flags, later ones belong to the width: %02d is
    // zero-filled to 2, %10d has width 10.
    for (; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (c == '#') {
        spec.alternate = true;
      } else if (c == ' ') {
        spec.space = true;
      } else if (c == '0') {
        spec.zero = true;
      } else if (colon && c == '-') {
        spec.left = true;
      } else if (colon && c == '+') {
        spec.plus = true;
      } else {
        break;
      }
    }
    if (!read_field(spec.width)) return failure("format width overflow");
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      std::size_t precision = 0;
      if (!read_field(precision)) return failure("format precision overflow");
      spec.precision = precision;
    }
    std::optional<char> conversion = next();
    if (!conversion || std::string_view("doxXsc").find(*conversion) == std::string_view::npos) {
      return failure("invalid format specifier");
    }
    spec.conversion = *conversion;
    return formatted(spec);
  }

  bool read_field(std::size_t& field) {
    while (at_ < text_.size() && is_digit(text_[at_])) {
      field = field * 10 + static_cast<std::size_t>(text_[at_] - '0');
      // Tested before the next multiplication, which keeps the field from overflowing: 10000
      // passes, 10001 is refused. No digits at all leave the field at 0.
      if (field > max_field_size) return false;
      ++at_;
    }
    return true;
  }

  platform::Status formatted(const FormatSpec& spec) {
    // A character ignores flags, width and precision. operation('c') does not come back here, so
    // the two cannot recurse.
    if (spec.conversion == 'c') return operation('c');
    CapabilityParameter value;
    if (platform::Status status = pop(value); !status.ok()) return status;
    if (spec.conversion == 's') {
      const std::string* text = std::get_if<std::string>(&value);
      if (text == nullptr) return failure("non-number on stack with %s");
      std::string_view shown = *text;
      // For strings the precision is a maximum: %.2s of "abc" gives "ab".
      if (spec.precision) shown = shown.substr(0, *spec.precision);
      pad_into(out_, spec, {}, shown, Fill::spaces);
      return {};
    }
    format_number(out_, spec, as_number(value));
    return {};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::array<CapabilityParameter, 9> parameters_{};
  std::array<CapabilityParameter, 26> dynamic_{};
  ExpansionVariables& variables_;
  std::vector<CapabilityParameter> stack_;
  std::string out_;
};

}  // namespace

platform::Result<std::string> expand_capability(std::string_view capability,
                                                std::span<const CapabilityParameter> parameters,
                                                ExpansionVariables& variables) {
  return Expander(capability, parameters, variables).run();
}

platform::Result<std::string> expand_capability(std::string_view capability,
                                                std::span<const CapabilityParameter> parameters) {
  // Fresh for this call: what %P stores under an upper-case name is gone afterwards. Use the other
  // overload to keep it.
  ExpansionVariables variables;
  return expand_capability(capability, parameters, variables);
}

std::string strip_padding(std::string_view expanded) {
  std::string out;
  std::size_t at = 0;
  const std::size_t end = expanded.size();
  // The library's output routine stops at a NUL, as it works on C strings.
  const std::size_t stop = std::min(end, expanded.find('\0'));
  while (at < stop) {
    char c = expanded[at];
    if (c != '$') {
      out.push_back(c);
      ++at;
      continue;
    }
    ++at;
    // Put out early, so that a '$' at the very end is kept; it is taken back once a '<' follows.
    out.push_back('$');
    if (at == stop) break;
    if (expanded[at] != '<') {
      // The byte after a lone '$' is sent as it is, even another '$'.
      out.push_back(expanded[at++]);
      continue;
    }
    out.pop_back();
    ++at;
    // A delay starts with a digit or a point and needs a '>' somewhere
    // after it; otherwise "$<" is sent as text.
    bool starts = at < stop && (is_digit(expanded[at]) || expanded[at] == '.');
    // The search ends at stop, so a '>' behind a NUL does not complete a delay.
    if (!starts || expanded.substr(at, stop - at).find('>') == std::string_view::npos) {
      out.append("$<");
      continue;
    }
    while (at < stop && is_digit(expanded[at])) ++at;
    if (at < stop && expanded[at] == '.') {
      ++at;
      while (at < stop && is_digit(expanded[at])) ++at;
    }
    while (at < stop && (expanded[at] == '*' || expanded[at] == '/')) ++at;
    // Whatever follows is taken for the closing '>' and dropped with it.
    if (at < stop) ++at;
  }
  return out;
}

}  // namespace harness
