#pragma once
// The three checks of how `jov new-alarm` takes in an alarm body. Each
// returns when the tool behaved and raises a harness::CheckFailure when not.

namespace checks {

// A body on standard input is accepted.
void stdin_body_accepted();

// A body in the file named by --message-file is accepted.
void message_file_body_accepted();

// A body that arrives as a positional argument already rewritten into a
// Windows path (what a POSIX-emulation shell does to an argument starting
// with a slash) is rejected with a diagnostic.
void positional_mangled_body_rejected();

}  // namespace checks
