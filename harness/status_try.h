#pragma once
// The one early return of the harness's I/O steps: each step gives a
// platform::Status, and the first that fails ends the enclosing function
// with its error (returned as a Status, or as the error of a Result).

#include <utility>

#include "platform/error.h"

#define INTAKE_TRY(expr)                                                \
  do {                                                                  \
    platform::Status intake_status_ = (expr);                           \
    if (!intake_status_.ok()) return std::move(intake_status_).error(); \
  } while (false)
