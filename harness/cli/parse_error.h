#pragma once
// Why a command line yields no options: the message, how it is framed on
// standard error, and the status the process then ends with. The parser
// only returns it; the harness entry writes it and ends the process.

#include <source_location>
#include <string>
#include <utility>

namespace harness {

class ParseError {
 public:
  enum class Form {
    // "error: " + message + "\n": a command line that is not acceptable,
    // or help that could not be written.
    error_line,
    // The calling thread's failure text for the message, raised at where():
    // a malformed environment setting.
    failure_text,
  };

  static ParseError command_line(std::string message) {
    return ParseError(Form::error_line, std::move(message), {});
  }
  // `where` defaults to the caller's position: create the error at the
  // place that detected the fault, so that the failure text names it.
  static ParseError setting(std::string message,
                            std::source_location where = std::source_location::current()) {
    return ParseError(Form::failure_text, std::move(message), where);
  }

  Form form() const noexcept { return form_; }
  const std::string& message() const noexcept { return message_; }
  // Meaningful for failure_text only.
  const std::source_location& where() const noexcept { return where_; }
  // The status the process ends with; the same for every parse error.
  int exit_status() const noexcept { return 101; }

 private:
  ParseError(Form form, std::string message, std::source_location where)
      : form_(form), message_(std::move(message)), where_(where) {}

  Form form_;
  std::string message_;
  std::source_location where_;
};

// Writes the error to standard error in its form; does not end the process.
void write_parse_error(const ParseError& error);

}  // namespace harness
