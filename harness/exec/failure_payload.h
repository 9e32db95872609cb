#pragma once
// How a check body ended when it did not end normally: a text (a raised
// CheckFailure, a thrown string, a returned failure) or a value of some
// other type, known only by its type's name.

#include <string>

namespace harness {

struct FailurePayload {
  enum class Kind { text, other };
  Kind kind = Kind::text;
  // The failure text, or the readable name of the thrown value's type.
  std::string value;
  // For a standard exception of some other type: its what().
  std::string detail;

  static FailurePayload text(std::string t) { return {Kind::text, std::move(t), {}}; }
  static FailurePayload of_type(std::string type_name, std::string what = {}) {
    return {Kind::other, std::move(type_name), std::move(what)};
  }
  bool is_text() const noexcept { return kind == Kind::text; }
};

// Only inside a catch block: the payload of the exception being handled.
FailurePayload current_exception_payload();

// The readable name of the type of the exception being handled (also from a
// terminate handler); empty when there is none or it cannot be known.
std::string current_exception_type_name();

}  // namespace harness
