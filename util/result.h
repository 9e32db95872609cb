#pragma once
// A value or the reason there is none. Every layer says "succeeded, or why
// not" with it; `Result<void, E>` is the form with nothing to hand back.
//
// A result is made from its value or its error where it is returned.
// Reading the side it does not hold throws std::bad_variant_access, so a
// caller that skipped ok() fails loudly instead of reading a blank.

#include <type_traits>
#include <utility>
#include <variant>

namespace util {

template <class T, class E>
class [[nodiscard]] Result {
  // Either side is made implicitly from its own type, which would be
  // ambiguous if the two were one.
  static_assert(!std::is_same_v<std::remove_cv_t<T>, std::remove_cv_t<E>>,
                "a result's value and error must be of different types");

 public:
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // Success; `success()` says so where a bare `{}` would not read.
  Result() = default;
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
  static Result success() { return {}; }

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<std::monostate, E> v_;
};

}  // namespace util
