// The least work one run of the three intake checks can be: for each check
// make the scratch home and its files, start jov with three pipes, feed and
// drain them, wait, test the exit status and the markers, remove the home.
// No options, no reports, no capture, no failure texts: what the checker
// costs beyond this program is its own overhead.
//
//   bench_limit [--serial [--check-threads]] [--reader-threads] [--only NAME] JOV
//   bench_limit --startup
//
// By default the three checks run at once, one thread each; --serial runs
// them one after another on the main thread, or with --check-threads each
// on a thread of its own that is joined before the next starts, as a
// harness with one worker must. The streams are drained on
// the check's own thread, stdout then stderr: the reference jov writes a
// few bytes, so neither pipe can fill. --reader-threads drains the way the
// launch layer must for a tool whose output is unbounded: a writer thread
// and two reader threads per launch. --startup only starts and lists the
// three names, as a listing does. --only runs the one check of that name
// (the others pass untried), so that a check's own cost can be set beside
// the checker running that check alone.
//
// Everything goes through the platform layer, like the checker itself.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/program_entry.h"
#include "platform/stdio.h"
#include "platform/thread.h"

namespace {

struct CheckPlan {
  std::string_view name;
  std::vector<std::string> extra_args;
  std::optional<std::string_view> input;
  bool message_file = false;
  bool expect_success = true;
};

std::array<CheckPlan, 3> make_plans() {
  return {{
      {"message_file_body_accepted", {"--message-file"}, std::nullopt, true, true},
      {"positional_mangled_body_rejected",
       {"--", "C:/Program Files/Git/gsd-plan-phase 19"},
       std::nullopt,
       false,
       false},
      {"stdin_body_accepted", {}, "stdin reminder body", false, true},
  }};
}

struct Options {
  bool serial = false;
  bool check_threads = false;
  bool reader_threads = false;
  std::string only;
  std::string jov;
};

std::string settings_for(std::string_view jov) {
  std::string p(jov);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  return R"({"env":{"JOV":")" + p + R"(","LIVE":")" + p + R"( live"},"hooks":{}})";
}

constexpr std::size_t thread_stack = 512 * 1024;

// Drains both output pipes; true when both ended cleanly.
bool drain(platform::ChildProcess& child, std::optional<std::string_view> input, bool threads,
           std::string& out, std::string& err) {
  if (!threads) {
    if (input) (void)child.stdin_pipe.write_all(*input);
    child.stdin_pipe.close();
    const bool out_ok = child.stdout_pipe.read_to_end(out).ok();
    const bool err_ok = child.stderr_pipe.read_to_end(err).ok();
    return out_ok && err_ok;
  }
  platform::Thread writer;
  if (input) {
    auto made = platform::spawn_thread("target-stdin", thread_stack, [&] {
      (void)child.stdin_pipe.write_all(*input);
      child.stdin_pipe.close();
    });
    if (!made.ok()) return false;
    writer = std::move(made).value();
  }
  bool out_ok = false;
  bool err_ok = false;
  auto out_reader = platform::spawn_thread(
      "target-stdout", thread_stack, [&] { out_ok = child.stdout_pipe.read_to_end(out).ok(); });
  auto err_reader = platform::spawn_thread(
      "target-stderr", thread_stack, [&] { err_ok = child.stderr_pipe.read_to_end(err).ok(); });
  if (writer.joinable()) writer.join();
  child.stdin_pipe.close();
  if (out_reader.ok()) out_reader->join();
  if (err_reader.ok()) err_reader->join();
  return out_reader.ok() && err_reader.ok() && out_ok && err_ok;
}

bool run_check(const CheckPlan& plan, const Options& options, const std::string& base,
               std::size_t index) {
  const std::string home = platform::join_path(
      base, ".limit" + std::to_string(platform::current_thread_id()) + "_" + std::to_string(index));
  if (!platform::create_directory(home).ok()) return false;

  bool passed = false;
  [&] {
    std::vector<std::string> args = {"new-alarm", "test-id", "+1h"};
    args.insert(args.end(), plan.extra_args.begin(), plan.extra_args.end());
    if (plan.message_file) {
      std::string message = platform::join_path(home, "msg.txt");
      if (!platform::write_file(message, "reminder from file\n").ok()) return;
      args.push_back(std::move(message));
    }
    const std::string claude = platform::join_path(home, ".claude");
    if (!platform::create_directory(claude).ok()) return;
    if (!platform::write_file(platform::join_path(claude, "settings.json"),
                              settings_for(options.jov))
             .ok()) {
      return;
    }
    if (!platform::write_file(platform::join_path(claude, "LIVE_AGENT_IDS.json"),
                              R"({"ids":[],"last_used":""})")
             .ok()) {
      return;
    }
    const std::string hux = platform::join_path(home, "hux");
    if (!platform::create_directory(hux).ok()) return;

    platform::ProcessSpec spec;
    spec.program = options.jov;
    spec.arguments = std::move(args);
    spec.environment = {{"HOME", home}, {"USERPROFILE", home}, {"HUX_HOME", hux}};
    auto started = platform::spawn_piped(spec);
    if (!started.ok()) return;
    platform::ChildProcess child = std::move(started).value();
    std::string out;
    std::string err;
    const bool drained = drain(child, plan.input, options.reader_threads, out, err);
    auto code = child.wait();
    if (!drained || !code.ok()) return;

    if (plan.expect_success) {
      passed = *code == 0 && err.find("NEW-ALARM-SCHEDULED") != std::string::npos;
    } else {
      passed = *code != 0 && (err.find("MSYS-mangled") != std::string::npos ||
                              err.find("NEW-ALARM-INVALID") != std::string::npos);
    }
  }();
  platform::remove_tree(home);
  return passed;
}

int run(const Options& options) {
  auto base = platform::temp_directory();
  if (!base.ok()) return 2;
  const std::array<CheckPlan, 3> plans = make_plans();
  std::array<bool, 3> passed{};
  const auto skipped = [&](std::size_t i) {
    passed[i] = !options.only.empty() && plans[i].name != options.only;
    return passed[i];
  };
  if (options.serial && !options.check_threads) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (!skipped(i)) passed[i] = run_check(plans[i], options, *base, i);
    }
  } else if (options.serial) {
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (skipped(i)) continue;
      auto made = platform::spawn_thread(std::string(plans[i].name), std::size_t{2} << 20, [&, i] {
        passed[i] = run_check(plans[i], options, *base, i);
      });
      if (!made.ok()) return 2;
      made->join();
    }
  } else {
    std::array<platform::Thread, 3> threads;
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (skipped(i)) continue;
      auto made = platform::spawn_thread(std::string(plans[i].name), std::size_t{2} << 20, [&, i] {
        passed[i] = run_check(plans[i], options, *base, i);
      });
      if (!made.ok()) return 2;
      threads[i] = std::move(made).value();
    }
    for (platform::Thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
  for (bool p : passed) {
    if (!p) return 1;
  }
  return 0;
}

int usage() {
  (void)platform::write_stderr(
      "usage: bench_limit [--serial [--check-threads]] [--reader-threads] [--only NAME] JOV\n"
      "       bench_limit --startup\n");
  return 2;
}

int program(const std::vector<std::string>& arguments) {
  Options options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--startup") {
      std::string listing;
      for (const CheckPlan& plan : make_plans()) {
        listing += plan.name;
        listing += ": test\n";
      }
      listing += "\n3 tests, 0 benchmarks\n";
      return platform::write_stdout(listing).ok() ? 0 : 1;
    }
    if (a == "--serial") {
      options.serial = true;
    } else if (a == "--check-threads") {
      options.check_threads = true;
    } else if (a == "--reader-threads") {
      options.reader_threads = true;
    } else if (a == "--only" && i + 1 < arguments.size()) {
      options.only = arguments[++i];
    } else if (options.jov.empty() && !a.starts_with("--")) {
      options.jov = a;
    } else {
      return usage();
    }
  }
  if (options.jov.empty()) return usage();
  return run(options);
}

}  // namespace

INTAKE_PROGRAM_ENTRY(program)
