// POSIX only: runs the whole-process comparisons side by side. Within a
// group every case runs once per round, the starting case rotating from
// round to round, so that drift of the machine (other load, frequency,
// caches) falls on all cases alike. Each run is timed from just before the
// spawn to the return of wait4, whose resource usage also gives the CPU
// time and the peak resident memory of the process and its waited-for
// children. Standard output and error go to /dev/null.
//
//   bench_driver --bin DIR [--reps N] [--tsv FILE] [--before DIR]
//                [--wine LOADER --winbin DIR [--winbefore DIR]] [GROUP...]
//
// Groups: run serial startup many memory large fast failing, and with --wine
// the Windows build's groups win-run win-serial win-startup (all when none is
// named). A Windows group runs every program through the Wine loader under
// the persistent wineserver the caller started; its rounds hold several runs
// of each case, and a ratio is taken per round (median over median), so that
// the slow drift of a loaded machine stays within a round.
//
// --before (and --winbefore) name the bin directory of another build, for
// instance of the code before a change: its checker and limit then run in
// the same rounds of the whole-run groups, beside this build's, so that a
// change is measured under the same load.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Case {
  std::string label;
  std::vector<std::string> argv;
  std::vector<std::string> env;  // NAME=value, laid over the inherited environment
  // The case this one is divided by; empty for a yardstick.
  std::string versus;
  double goal = 0;  // the ratio not to exceed; 0 for none
  // Bytes the process must keep, for the peak-memory ratio; 0 for none.
  double retained_bytes = 0;
  // The median wall time not to exceed, in milliseconds; 0 for none.
  double goal_ms = 0;
  // The peak memory over the bytes retained not to exceed; 0 for 1.2 when
  // the case has a time goal, else none.
  double memory_goal = 0;
  // The exit status the run must end with.
  int exit_status = 0;
};

double memory_goal_of(const Case& c) {
  if (c.memory_goal > 0) return c.memory_goal;
  return c.goal > 0 ? 1.2 : 0;
}

struct Group {
  std::string name;
  std::string title;
  int rounds = 0;
  std::vector<Case> cases;
  // Runs of every case in a round; above 1, ratios are taken per round.
  int runs_per_round = 1;
  // The case whose time is Wine's own (a program that only starts and
  // exits); each case's time beyond it is printed too.
  std::string floor{};
  // Times a failed run is run again before the group gives up. Wine under
  // load fails a process creation now and then (os error 1359); such runs
  // are counted and shown, never timed.
  int retries = 0;
};

struct Sample {
  double wall_ms = 0;
  double cpu_ms = 0;
  double maxrss_kib = 0;
  int round = 0;
};

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  double cpu_median = 0;
  double rss_max_kib = 0;
};

double now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double tv_ms(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool overridden = false;
    for (const std::string& x : extra) {
      if (x.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
    }
    if (!overridden) out.push_back(var);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// One timed run; false when it could not start or did not exit with 0.
bool run_once(const Case& c, Sample& sample) {
  std::vector<std::string> argv_strings = c.argv;
  std::vector<std::string> env_strings = environment_with(c.env);
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<char*> envp = pointers(env_strings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  const double start = now_ms();
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "bench_driver: cannot start %s: %s\n", argv[0], std::strerror(rc));
    return false;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  sample.wall_ms = now_ms() - start;
  sample.cpu_ms = tv_ms(usage.ru_utime) + tv_ms(usage.ru_stime);
  sample.maxrss_kib = static_cast<double>(usage.ru_maxrss);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != c.exit_status) {
    std::fprintf(stderr, "bench_driver: %s (%s) ended with status %d\n", c.label.c_str(), argv[0],
                 status);
    return false;
  }
  return true;
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Summary summarise(const std::vector<Sample>& samples) {
  std::vector<double> wall;
  std::vector<double> cpu;
  Summary s;
  for (const Sample& x : samples) {
    wall.push_back(x.wall_ms);
    cpu.push_back(x.cpu_ms);
    s.rss_max_kib = std::max(s.rss_max_kib, x.maxrss_kib);
  }
  s.median = median_of(wall);
  s.cpu_median = median_of(cpu);
  s.min = *std::min_element(wall.begin(), wall.end());
  s.max = *std::max_element(wall.begin(), wall.end());
  return s;
}

std::string fixed3(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

struct RoundRatios {
  double median = 0;
  double min = 0;
  double max = 0;
};

// The ratio of `of` over `to` in each round (median over median).
RoundRatios round_ratios(const std::vector<Sample>& of, const std::vector<Sample>& to, int rounds) {
  std::vector<double> ratios;
  for (int r = 0; r < rounds; ++r) {
    std::vector<double> a;
    std::vector<double> b;
    for (const Sample& s : of) {
      if (s.round == r) a.push_back(s.wall_ms);
    }
    for (const Sample& s : to) {
      if (s.round == r) b.push_back(s.wall_ms);
    }
    if (!a.empty() && !b.empty()) ratios.push_back(median_of(a) / median_of(b));
  }
  if (ratios.empty()) return {};
  return {median_of(ratios), *std::min_element(ratios.begin(), ratios.end()),
          *std::max_element(ratios.begin(), ratios.end())};
}

// The table of a group with ratios per round: each case's times, the
// share of them that is Wine's own (per round, Wine's own median over the
// case's), and the median and range of its per-round ratios with the goal
// and whether it was met.
bool report_per_round(const Group& g, const std::vector<std::vector<Sample>>& samples,
                      const std::vector<Summary>& sums, std::size_t floor, std::FILE* tsv) {
  const std::size_t n = g.cases.size();
  std::printf("%-44s %10s %9s %9s %11s %24s\n", "case", "median ms", "min ms", "max ms",
              "Wine's own", "ratio per round [range]");
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = g.cases[i];
    const Summary& s = sums[i];
    std::string share = "-";
    if (floor < n && floor != i) {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f %%",
                    100 * round_ratios(samples[floor], samples[i], g.rounds).median);
      share = text;
    }
    std::string ratio_text = "-";
    std::string verdict;
    RoundRatios ratio;
    std::size_t versus = n;
    for (std::size_t k = 0; k < n; ++k) {
      if (g.cases[k].label == c.versus) versus = k;
    }
    if (versus < n) {
      ratio = round_ratios(samples[i], samples[versus], g.rounds);
      ratio_text = fixed3(ratio.median) + " [" + fixed3(ratio.min) + "-" + fixed3(ratio.max) + "]";
      if (c.goal > 0) {
        verdict = "  goal <= " + fixed3(c.goal) + (ratio.median <= c.goal ? ": met" : ": MISSED");
      }
      verdict += " (vs " + c.versus + ")";
    }
    std::printf("%-44s %10.2f %9.2f %9.2f %11s %24s%s\n", c.label.c_str(), s.median, s.min, s.max,
                share.c_str(), ratio_text.c_str(), verdict.c_str());
    if (tsv != nullptr) {
      std::fprintf(tsv, "%s\t%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.1f\t%.4f\t%.2f\t%s\t%.4f\n",
                   g.name.c_str(), c.label.c_str(), s.median, s.min, s.max, s.cpu_median,
                   s.rss_max_kib / 1024, ratio.median, c.goal,
                   c.versus.empty() ? "-" : c.versus.c_str(), 0.0);
    }
  }
  if (floor < n) {
    std::printf("Wine's own: a program that only starts and exits, %.2f ms (min %.2f)\n",
                sums[floor].median, sums[floor].min);
  }
  std::fflush(stdout);
  return true;
}

bool run_group(const Group& g, std::FILE* tsv) {
  const int per_round = std::max(1, g.runs_per_round);
  if (per_round > 1) {
    std::printf("\n== %s (%d rounds of %d runs, cases alternating)\n", g.title.c_str(), g.rounds,
                per_round);
  } else {
    std::printf("\n== %s (%d rounds, cases alternating)\n", g.title.c_str(), g.rounds);
  }
  std::fflush(stdout);
  const std::size_t n = g.cases.size();
  std::vector<std::vector<Sample>> samples(n);
  std::vector<int> failures(n, 0);
  // One warm-up round, not counted: page cache, dynamic loader, CPU caches.
  for (const Case& c : g.cases) {
    Sample ignored;
    if (!run_once(c, ignored)) return false;
  }
  for (int round = 0; round < g.rounds; ++round) {
    for (int run = 0; run < per_round; ++run) {
      const auto turn = static_cast<std::size_t>(round * per_round + run);
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (k + turn) % n;
        Sample s;
        bool ok = run_once(g.cases[i], s);
        for (int again = 0; !ok && again < g.retries; ++again) {
          ++failures[i];
          ok = run_once(g.cases[i], s);
        }
        if (!ok) return false;
        s.round = round;
        samples[i].push_back(s);
      }
    }
  }
  std::vector<Summary> sums;
  for (const auto& s : samples) sums.push_back(summarise(s));
  auto index_of = [&](const std::string& label) -> std::size_t {
    for (std::size_t i = 0; i < n; ++i) {
      if (g.cases[i].label == label) return i;
    }
    return n;
  };
  auto summary_of = [&](const std::string& label) -> const Summary* {
    const std::size_t i = index_of(label);
    return i < n ? &sums[i] : nullptr;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (failures[i] > 0) {
      std::printf("%s: %d failed run(s), run again and not timed\n", g.cases[i].label.c_str(),
                  failures[i]);
    }
  }
  if (per_round > 1) return report_per_round(g, samples, sums, index_of(g.floor), tsv);

  std::printf("%-42s %10s %10s %10s %9s %10s %8s\n", "case", "median ms", "min ms", "max ms",
              "cpu ms", "peak MiB", "ratio");
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = g.cases[i];
    const Summary& s = sums[i];
    std::string ratio_text = "-";
    std::string verdict;
    double ratio = 0;
    if (const Summary* ref = summary_of(c.versus); ref != nullptr) {
      ratio = s.median / ref->median;
      ratio_text = fixed3(ratio);
      if (c.goal > 0) verdict = ratio <= c.goal ? "  (goal <= " : "  MISSED (goal <= ";
      if (c.goal > 0) verdict += fixed3(c.goal) + ")";
      verdict += " vs " + c.versus;
    }
    const double rss_mib = s.rss_max_kib / 1024;
    std::printf("%-42s %10.3f %10.3f %10.3f %9.3f %10.1f %8s%s\n", c.label.c_str(), s.median, s.min,
                s.max, s.cpu_median, rss_mib, ratio_text.c_str(), verdict.c_str());
    double memory_ratio = 0;
    if (c.retained_bytes > 0) {
      memory_ratio = s.rss_max_kib * 1024 / c.retained_bytes;
      // A case without a goal is there for comparison: no verdict.
      const double memory_goal = memory_goal_of(c);
      std::string memory_verdict;
      if (memory_goal > 0) {
        memory_verdict = memory_ratio <= memory_goal ? "  (goal <= " : "  MISSED (goal <= ";
        memory_verdict += fixed3(memory_goal) + ")";
      }
      std::printf("%-42s peak memory / bytes retained = %.3f%s\n", "", memory_ratio,
                  memory_verdict.c_str());
    }
    if (c.goal_ms > 0) {
      std::printf("%-42s median %s ms%s\n", "", fixed3(s.median).c_str(),
                  s.median < c.goal_ms ? "  (goal < 2 ms)" : "  MISSED (goal < 2 ms)");
    }
    if (tsv != nullptr) {
      std::fprintf(tsv, "%s\t%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.1f\t%.4f\t%.2f\t%s\t%.4f\n",
                   g.name.c_str(), c.label.c_str(), s.median, s.min, s.max, s.cpu_median, rss_mib,
                   ratio, c.goal, c.versus.empty() ? "-" : c.versus.c_str(), memory_ratio);
    }
  }
  // Memory per check: the growth from the smallest to the largest count.
  if (g.name == "memory") {
    for (const char* kind : {"raw loop, ", "harness, "}) {
      const Summary* small =
          summary_of(std::string(kind) + "1000" + (kind[0] == 'h' ? " checks" : ""));
      const Summary* large =
          summary_of(std::string(kind) + "50000" + (kind[0] == 'h' ? " checks" : ""));
      if (small != nullptr && large != nullptr) {
        const double per_check = (large->rss_max_kib - small->rss_max_kib) * 1024 / 49000;
        std::printf("%-42s %.0f bytes of peak memory per added check\n", kind, per_check);
      }
    }
  }
  std::fflush(stdout);
  return true;
}

// The other build's cases in the whole-run groups: its limit, and its
// checker against that limit (the whole-run ratio as it was).
void add_before(std::vector<Group>& groups, const std::string& before, bool wine_groups) {
  if (before.empty()) return;
  for (Group& g : groups) {
    std::vector<Case> extra;
    for (const Case& c : g.cases) {
      // A Windows group's programs come after the loader.
      const std::size_t program = wine_groups ? 1 : 0;
      if (c.argv.size() <= program) continue;
      const std::string& path = c.argv[program];
      const std::string name = path.substr(path.find_last_of('/') + 1);
      const bool limit = c.versus.empty() && name.starts_with("bench_limit");
      const bool checker = name.starts_with("new_alarm_intake") && c.goal > 0;
      if (!limit && !checker) continue;
      Case b = c;
      b.label += ", before";
      b.argv[program] = before + (name.starts_with("bench_") ? "/bench/" : "/") + name;
      // Under Wine the yardstick is the raw Win32 limit, the same for both.
      if (checker && !wine_groups) b.versus += ", before";
      extra.push_back(b);
    }
    for (Case& c : extra) g.cases.push_back(std::move(c));
  }
}

std::vector<Group> make_groups(const std::string& bin, int reps) {
  const std::string checker = bin + "/new_alarm_intake";
  const std::string jov = bin + "/jov";
  const std::string limit = bin + "/bench/bench_limit";
  const std::string direct = bin + "/bench/bench_checks_direct";
  // The limit linked the way the checker ships (statically), when the build
  // links it so: the checker is set beside it too, so that the ratio of the
  // code alone shows apart from the gain of the linking.
  const std::string limit_alike = bin + "/bench/bench_limit_static";
  const bool have_alike = ::access(limit_alike.c_str(), X_OK) == 0;
  const std::string json_env = "CHECK_BOOTSTRAP=1";
  // The checks called without the harness find the tool through the
  // variable, since they do not lie beside it.
  const std::string tool_env = "CHECK_TOOL_EXE_jov=" + jov;
  std::vector<Group> groups;

  groups.push_back(
      {"run",
       "Whole run, parallel: the checker against the limit",
       reps,
       {
           {"limit", {limit, jov}, {}, "", 0, 0},
           {"limit, reader threads", {limit, "--reader-threads", jov}, {}, "limit", 0, 0},
           {"checks without the harness", {direct}, {tool_env}, "limit", 0, 0},
           {"checker (pretty)", {checker}, {}, "limit", 1.05, 0},
           {"checker --format terse", {checker, "--format", "terse"}, {}, "limit", 1.05, 0},
           {"checker --format json",
            {checker, "-Z", "unstable-options", "--format", "json"},
            {json_env},
            "limit",
            1.05,
            0},
       }});
  if (have_alike) {
    groups.back().cases.push_back(
        {"limit, linked like the checker", {limit_alike, jov}, {}, "limit", 0, 0});
    groups.back().cases.push_back({"checker (pretty) vs limit linked alike",
                                   {checker},
                                   {},
                                   "limit, linked like the checker",
                                   0,
                                   0});
  }
  groups.push_back({"serial",
                    "Whole run, serial: the checker against the limit",
                    reps,
                    {
                        {"limit --serial", {limit, "--serial", jov}, {}, "", 0, 0},
                        {"limit --serial, reader threads",
                         {limit, "--serial", "--reader-threads", jov},
                         {},
                         "limit --serial",
                         0,
                         0},
                        {"limit --serial, a thread per check",
                         {limit, "--serial", "--check-threads", jov},
                         {},
                         "limit --serial",
                         0,
                         0},
                        {"limit --serial, all threads",
                         {limit, "--serial", "--check-threads", "--reader-threads", jov},
                         {},
                         "limit --serial",
                         0,
                         0},
                        {"checks without the harness, serial",
                         {direct, "--serial"},
                         {tool_env},
                         "limit --serial",
                         0,
                         0},
                        {"checker --test-threads 1",
                         {checker, "--test-threads", "1"},
                         {},
                         "limit --serial",
                         1.05,
                         0},
                    }});
  if (have_alike) {
    groups.back().cases.push_back({"limit --serial, linked like the checker",
                                   {limit_alike, "--serial", jov},
                                   {},
                                   "limit --serial",
                                   0,
                                   0});
    groups.back().cases.push_back({"checker --test-threads 1 vs linked alike",
                                   {checker, "--test-threads", "1"},
                                   {},
                                   "limit --serial, linked like the checker",
                                   0,
                                   0});
  }
  groups.push_back({"startup",
                    "Start-up: listing and help, whole process",
                    reps,
                    {
                        {"limit --startup", {limit, "--startup"}, {}, "", 0, 0},
                        {"checker --list", {checker, "--list"}, {}, "limit --startup", 1.0, 0, 2.0},
                        {"checker --help", {checker, "--help"}, {}, "limit --startup", 1.0, 0, 2.0},
                    }});
  if (have_alike) {
    groups.back().cases.push_back({"limit --startup, linked like the checker",
                                   {limit_alike, "--startup"},
                                   {},
                                   "limit --startup",
                                   0,
                                   0});
    groups.back().cases.push_back({"checker --list vs limit linked alike",
                                   {checker, "--list"},
                                   {},
                                   "limit --startup, linked like the checker",
                                   0,
                                   0});
  }

  const std::string many = bin + "/bench/bench_many_checks";
  const std::string loop = bin + "/bench/bench_thread_loop";
  const int many_rounds = std::max(3, reps / 10);
  Group m{"many",
          "Many checks: 10,000 trivial checks, the harness against a raw thread loop",
          many_rounds,
          {}};
  for (const char* w : {"1", "16"}) {
    const std::string ws = w;
    const std::string raw = "raw loop, " + ws + " alive";
    m.cases.push_back({raw, {loop, "--workers", ws, "10000"}, {}, "", 0, 0});
    m.cases.push_back({"platform threads, " + ws + " alive",
                       {loop, "--platform", "--workers", ws, "10000"},
                       {},
                       raw,
                       0,
                       0});
    m.cases.push_back(
        {"harness pretty, " + ws + " workers", {many, "--test-threads", ws}, {}, raw, 1.5, 0});
    m.cases.push_back({"harness terse, " + ws + " workers",
                       {many, "--test-threads", ws, "--format", "terse"},
                       {},
                       raw,
                       1.5,
                       0});
    m.cases.push_back({"harness json, " + ws + " workers",
                       {many, "--test-threads", ws, "-Z", "unstable-options", "--format", "json"},
                       {json_env},
                       raw,
                       1.5,
                       0});
  }
  groups.push_back(m);

  Group mem{"memory",
            "Memory: peak resident size by number of checks (terse, 16 workers)",
            std::max(2, reps / 50),
            {}};
  for (const char* count : {"1000", "10000", "50000"}) {
    const std::string cs = count;
    mem.cases.push_back({"raw loop, " + cs, {loop, "--workers", "16", cs}, {}, "", 0, 0});
    mem.cases.push_back({"harness, " + cs + " checks",
                         {many, "--test-threads", "16", "--format", "terse"},
                         {"BENCH_CHECK_COUNT=" + cs},
                         "",
                         0,
                         0});
  }
  groups.push_back(mem);

  const std::string fake = bin + "/fixtures/fake_jov";
  const std::string size = std::to_string(std::size_t{256} << 20);
  const std::vector<std::string> fake_env = {
      "FAKE_JOV_READ_STDIN=none", "FAKE_JOV_STDOUT_BYTES=" + size, "FAKE_JOV_STDERR_BYTES=" + size};
  const std::string drain = bin + "/bench/bench_drain_limit";
  const std::string large = bin + "/bench/bench_large_output";
  const double retained = 2.0 * static_cast<double>(std::size_t{256} << 20);
  groups.push_back({"large",
                    "Large output: 256 MiB on each stream through the launch layer",
                    std::max(3, reps / 40),
                    {
                        {"plain drain, kept", {drain, size, size, fake}, fake_env, "", 0, retained},
                        {"plain drain, discarded",
                         {drain, "--discard", size, size, fake},
                         fake_env,
                         "plain drain, kept",
                         0,
                         0},
                        {"launch layer",
                         {large, "--decode", "none", size, size, fake},
                         fake_env,
                         "plain drain, kept",
                         1.15,
                         retained},
                        {"launch + decode of a copy (for comparison)",
                         {large, "--decode", "view", size, size, fake},
                         fake_env,
                         "plain drain, kept",
                         0,
                         retained},
                        {"launch + decode by move",
                         {large, "--decode", "move", size, size, fake},
                         fake_env,
                         "plain drain, kept",
                         1.15,
                         retained},
                    }});

  // The same through a writer that outpaces its reader, and at a size that
  // is not a power of two, where a doubling buffer overshoots.
  const std::string producer = bin + "/bench/bench_producer";
  const std::string odd = std::to_string(std::size_t{160} << 20);
  const double odd_retained = 2.0 * static_cast<double>(std::size_t{160} << 20);
  groups.push_back(
      {"fast",
       "Large output from a fast writer: 160 MiB on each stream",
       std::max(3, reps / 20),
       {
           {"plain drain, kept", {drain, odd, odd, producer, odd}, {}, "", 0, odd_retained},
           {"launch layer",
            {large, "--decode", "none", odd, odd, producer, odd},
            {},
            "plain drain, kept",
            1.15,
            odd_retained},
           {"launch + decode of a copy (for comparison)",
            {large, "--decode", "view", odd, odd, producer, odd},
            {},
            "plain drain, kept",
            0,
            odd_retained},
           {"launch + decode by move",
            {large, "--decode", "move", odd, odd, producer, odd},
            {},
            "plain drain, kept",
            1.15,
            odd_retained},
       }});

  // A check that fails with the tool's whole output in its message: the
  // message, the captured output that holds it and the report each hand the
  // bytes on, so the peak stays near twice the bytes captured.
  Group failing{"failing",
                "A failing check quoting large output: the checker against a plain drain",
                std::max(2, reps / 100),
                {}};
  for (const std::size_t mib : {std::size_t{64}, std::size_t{256}}) {
    const std::string bytes = std::to_string(mib << 20);
    const std::string label = std::to_string(mib) + " MiB";
    const double captured = 2.0 * static_cast<double>(mib << 20);
    const std::vector<std::string> tool = {"FAKE_JOV_READ_STDIN=none",
                                           "FAKE_JOV_STDOUT_BYTES=" + bytes,
                                           "FAKE_JOV_STDERR_BYTES=" + bytes};
    std::vector<std::string> failing_env = tool;
    failing_env.insert(failing_env.end(),
                       {"FAKE_JOV_EXIT=1", "CHECK_TOOL_EXE_jov=" + fake, json_env});
    const std::string drained = "plain drain, " + label;
    failing.cases.push_back({drained, {drain, bytes, bytes, fake}, tool, "", 0, captured});
    // The filler's kinds of bytes (at the smaller size only): printable
    // text, and bytes the reports escape or replace by more bytes than they
    // are (a control byte, 0xFF that is no UTF-8, the quote). Their text is
    // written a piece at a time, so the peak is the same for all.
    struct Kind {
      const char* name;
      const char* filler;  // FAKE_JOV_FILLER, empty for the printable default
    };
    const std::vector<Kind> kinds =
        mib == 64
            ? std::vector<Kind>{{"", ""}, {"0x01 ", "\\x01"}, {"0xFF ", "\\xff"}, {"quote ", "\""}}
            : std::vector<Kind>{{"", ""}};
    for (const Kind& kind : kinds) {
      std::vector<std::string> kind_env = failing_env;
      if (*kind.filler != '\0') kind_env.push_back(std::string("FAKE_JOV_FILLER=") + kind.filler);
      for (const char* format : {"pretty", "json", "junit"}) {
        std::vector<std::string> argv = {checker, "stdin_body_accepted", "--exact"};
        if (std::string(format) != "pretty") {
          argv.insert(argv.end(), {"-Z", "unstable-options", "--format", format});
        }
        failing.cases.push_back({"checker " + std::string(format) + ", " + kind.name + label, argv,
                                 kind_env, drained, 0, captured, 0, 2.5, 101});
      }
    }
  }
  groups.push_back(failing);
  return groups;
}

// The Windows build's groups: every program runs through the Wine loader.
// The limits are the Win32 one (no platform layer, nothing locked around
// process creation) with the threads the checker must have: a writer and two
// readers per launch, and in the serial run a thread per check as well.
std::vector<Group> make_wine_groups(const std::string& wine, const std::string& winbin, int reps) {
  const std::string checker = winbin + "/new_alarm_intake.exe";
  const std::string w32 = winbin + "/bench/bench_win32_limit.exe";
  const std::string limit = winbin + "/bench/bench_limit.exe";
  // jov.exe as the Windows programs see it: on the drive Wine maps to /.
  std::string jov = "Z:" + winbin + "/jov.exe";
  std::replace(jov.begin(), jov.end(), '/', '\\');
  const int rounds = std::max(4, reps / 20);
  const int runs = 10;
  const std::string floor = "win32 start and exit (Wine's own)";
  const Case own{floor, {wine, w32, "--exit"}, {}, "", 0, 0};
  std::vector<Group> groups;

  const std::string par = "win32 limit, reader threads";
  groups.push_back(
      {"win-run",
       "Windows, whole run, parallel: the checker against the Win32 limit",
       rounds,
       {
           {par, {wine, w32, "--reader-threads", jov}, {}, "", 0, 0},
           {"win32 limit, drained inline", {wine, w32, jov}, {}, par, 0, 0},
           {"bench_limit, reader threads", {wine, limit, "--reader-threads", jov}, {}, par, 0, 0},
           {"checker (pretty)", {wine, checker}, {}, par, 1.10, 0},
           own,
       },
       runs,
       floor,
       2});
  const std::string ser = "win32 limit --serial, all threads";
  groups.push_back(
      {"win-serial",
       "Windows, whole run, serial: the checker against the Win32 limit",
       rounds,
       {
           {ser, {wine, w32, "--serial", "--check-threads", "--reader-threads", jov}, {}, "", 0, 0},
           {"win32 limit --serial, inline", {wine, w32, "--serial", jov}, {}, ser, 0, 0},
           {"bench_limit --serial, all threads",
            {wine, limit, "--serial", "--check-threads", "--reader-threads", jov},
            {},
            ser,
            0,
            0},
           {"checker --test-threads 1", {wine, checker, "--test-threads", "1"}, {}, ser, 1.10, 0},
           own,
       },
       runs,
       floor,
       2});
  const std::string trivial = "win32 trivial: three lines";
  groups.push_back({"win-startup",
                    "Windows, start-up: listing against a program that prints three lines",
                    rounds,
                    {
                        {trivial, {wine, w32, "--startup"}, {}, "", 0, 0},
                        {"bench_limit --startup", {wine, limit, "--startup"}, {}, trivial, 0, 0},
                        {"checker --list", {wine, checker, "--list"}, {}, trivial, 1.25, 0},
                        {"checker --help", {wine, checker, "--help"}, {}, trivial, 0, 0},
                        own,
                    },
                    runs,
                    floor,
                    2});
  return groups;
}

int usage() {
  std::fputs(
      "usage: bench_driver --bin DIR [--reps N] [--tsv FILE] [--before DIR] [--wine LOADER "
      "--winbin DIR [--winbefore DIR]] [GROUP...]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin;
  std::string tsv_path;
  std::string wine;
  std::string winbin;
  std::string before;
  std::string winbefore;
  int reps = 200;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bin" && i + 1 < argc) {
      bin = argv[++i];
    } else if (a == "--reps" && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
      if (reps <= 0) return usage();
    } else if (a == "--tsv" && i + 1 < argc) {
      tsv_path = argv[++i];
    } else if (a == "--wine" && i + 1 < argc) {
      wine = argv[++i];
    } else if (a == "--winbin" && i + 1 < argc) {
      winbin = argv[++i];
    } else if (a == "--before" && i + 1 < argc) {
      before = argv[++i];
    } else if (a == "--winbefore" && i + 1 < argc) {
      winbefore = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      wanted.push_back(a);
    } else {
      return usage();
    }
  }
  if (bin.empty() || wine.empty() != winbin.empty()) return usage();
  std::FILE* tsv = nullptr;
  if (!tsv_path.empty()) {
    tsv = std::fopen(tsv_path.c_str(), "w");
    if (tsv == nullptr) {
      std::fprintf(stderr, "bench_driver: cannot write %s\n", tsv_path.c_str());
      return 2;
    }
    std::fputs(
        "group\tcase\tmedian_ms\tmin_ms\tmax_ms\tcpu_ms\tpeak_mib\tratio\tgoal\tversus\t"
        "memory_ratio\n",
        tsv);
  }
  int status = 0;
  std::vector<Group> groups = make_groups(bin, reps);
  add_before(groups, before, false);
  if (!wine.empty()) {
    std::vector<Group> wine_groups = make_wine_groups(wine, winbin, reps);
    add_before(wine_groups, winbefore, true);
    for (Group& g : wine_groups) groups.push_back(std::move(g));
  }
  for (const std::string& name : wanted) {
    if (std::none_of(groups.begin(), groups.end(),
                     [&](const Group& g) { return g.name == name; })) {
      std::fprintf(
          stderr, "bench_driver: no group %s%s\n", name.c_str(),
          name.starts_with("win-") && wine.empty() ? " (it needs --wine and --winbin)" : "");
      status = 2;
    }
  }
  if (status != 0) return status;
  for (const Group& g : groups) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), g.name) == wanted.end()) {
      continue;
    }
    if (!run_group(g, tsv)) status = 1;
  }
  if (tsv != nullptr) std::fclose(tsv);
  return status;
}
