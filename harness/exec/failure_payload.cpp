/*
 * Turns the exception being handled into a FailurePayload by rethrowing it and letting a ladder of
 * catch clauses sort it by type. Values that carry their own text become text payloads; the rest
 * go through the type-name query, which asks the C++ ABI where it can and falls back to typeid
 * elsewhere.
 */
#include "harness/exec/failure_payload.h"

#include <exception>
#include <string_view>
#include <typeinfo>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

#include "harness/check_contract.h"

namespace harness {

std::string current_exception_type_name() {
#if defined(__GNUC__) || defined(__clang__)
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return {};
  int status = 0;
  // __cxa_demangle returns malloc'ed storage, so the owner must release it with std::free.
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  if (status == 0 && readable) return readable.get();
  return type->name();
#else
  // Without the C++ ABI's query only a standard exception's type is known.
  if (!std::current_exception()) return {};
  try {
    throw;
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return {};
  }
#endif
}

FailurePayload current_exception_payload() {
  try {
    // With no exception being handled, a bare throw calls std::terminate, hence the need for an
    // enclosing catch block.
    throw;
  } catch (const CheckFailure& failure) {
    return FailurePayload::text(failure.message());
  } catch (const std::string& text) {
    return FailurePayload::text(text);
    // A view is thrown by value and caught so.
    // NOLINTNEXTLINE(misc-throw-by-value-catch-by-reference)
  } catch (std::string_view text) {
    return FailurePayload::text(std::string(text));
  } catch (const char* text) {
    // A null pointer can be thrown too, and building a std::string from it would be undefined.
    return FailurePayload::text(text != nullptr ? text : "");
  } catch (const std::exception& e) {
    std::string name = current_exception_type_name();
    return FailurePayload::of_type(name.empty() ? "unknown type" : std::move(name), e.what());
  } catch (...) {
    std::string name = current_exception_type_name();
    return FailurePayload::of_type(name.empty() ? "unknown type" : std::move(name));
  }
}

}  // namespace harness
