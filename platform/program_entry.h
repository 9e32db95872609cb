#pragma once
// The entry of a program: wmain on Windows, so that the arguments are the
// ones the C runtime parsed, in UTF-16; main elsewhere. Either way the
// arguments reach `run` as UTF-8 (WTF-8 on Windows), the program first.
//
//   INTAKE_PROGRAM_ENTRY(run)  sets the process up first (init_process) and
//                              ends it through end_of_main;
//   INTAKE_PLAIN_ENTRY(run)    leaves the process as the system made it,
//                              for programs that stand in for an outside tool.

#include "platform/process_info.h"

#ifdef _WIN32
#define INTAKE_ENTRY_SIGNATURE int wmain(int argc, wchar_t** argv)
#else
#define INTAKE_ENTRY_SIGNATURE int main(int argc, char** argv)
#endif

#define INTAKE_PROGRAM_ENTRY(run)                                                \
  INTAKE_ENTRY_SIGNATURE {                                                       \
    ::platform::init_process();                                                  \
    return ::platform::end_of_main(run(::platform::arguments_from(argc, argv))); \
  }

#define INTAKE_PLAIN_ENTRY(run)                         \
  INTAKE_ENTRY_SIGNATURE {                              \
    return run(::platform::arguments_from(argc, argv)); \
  }
