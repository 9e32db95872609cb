#include "harness/cli/parse_error.h"

#include "harness/check_contract.h"
#include "platform/stdio.h"

namespace harness {

void write_parse_error(const ParseError& error) {
  switch (error.form()) {
    case ParseError::Form::error_line:
      // The write may fail as well; the exit status still tells.
      (void)platform::write_stderr("error: " + error.message() + "\n");
      return;
    case ParseError::Form::failure_text:
      write_failure_text(error.message(), SourcePosition::from(error.where()));
      return;
  }
}

}  // namespace harness
