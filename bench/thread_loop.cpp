// The yardstick for many checks: one thread per check, created, named and
// joined one after another (workers 1), or with up to W of them alive at
// once, each doing nothing.
//
//   bench_thread_loop [--workers W] [--platform] COUNT
//
// By default the threads are the standard library's, named through the OS
// (POSIX only); --platform makes them with platform::spawn_thread, as the
// harness does, with the harness's stack size.
#include <cstddef>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/stdio.h"
#include "platform/thread.h"
#include "util/number.h"

namespace {

constexpr std::size_t check_stack = std::size_t{2} << 20;

std::string name_of(std::size_t i) {
  return "synthetic::check_" + std::to_string(i);
}

int usage() {
  (void)platform::write_stderr("usage: bench_thread_loop [--workers W] [--platform] COUNT\n");
  return 2;
}

int program(const std::vector<std::string>& arguments) {
  std::size_t workers = 1;
  bool use_platform = false;
  std::size_t count = 0;
  bool have_count = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--platform") {
      use_platform = true;
    } else if (arguments[i] == "--workers" && i + 1 < arguments.size()) {
      const util::NumberResult n = util::parse_number(arguments[++i]);
      if (!n.ok || n.value == 0) return usage();
      workers = static_cast<std::size_t>(n.value);
    } else {
      const util::NumberResult n = util::parse_number(arguments[i]);
      if (!n.ok) return usage();
      count = static_cast<std::size_t>(n.value);
      have_count = true;
    }
  }
  if (!have_count) return usage();
#ifdef _WIN32
  use_platform = true;
#endif

  if (use_platform) {
    std::deque<platform::Thread> alive;
    for (std::size_t i = 0; i < count; ++i) {
      if (alive.size() == workers) {
        alive.front().join();
        alive.pop_front();
      }
      auto made = platform::spawn_thread(name_of(i), check_stack, [] {});
      if (!made.ok()) return 1;
      alive.push_back(std::move(made).value());
    }
    for (platform::Thread& t : alive) t.join();
    return 0;
  }
#ifndef _WIN32
  std::deque<std::thread> alive;
  for (std::size_t i = 0; i < count; ++i) {
    if (alive.size() == workers) {
      alive.front().join();
      alive.pop_front();
    }
    // Named from inside, as a thread of the harness is.
    alive.emplace_back([name = name_of(i)] {
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    });
  }
  for (std::thread& t : alive) t.join();
#endif
  return 0;
}

}  // namespace

INTAKE_PROGRAM_ENTRY(program)
