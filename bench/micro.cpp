// Micro-benchmarks of the hot text routines: lossy UTF-8 decoding of
// captured output, the escapers of the machine-readable reports, the run
// order shuffle and capability expansion.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"

#include "harness/options.h"
#include "harness/report/json_report.h"
#include "harness/report/junit_report.h"
#include "harness/run/selection.h"
#include "harness/run/shuffle.h"
#include "harness/terminal/terminfo_expand.h"

namespace {

// Prepares each input first and then times calls to one library routine in the benchmark library's
// iteration loop. The decoding benchmarks and one JSON benchmark share corpora of about 1 MiB kept
// in function-local statics, while the other escaping benchmarks build a text of about 64 KiB per
// call. Random choices come from fixed seeds, so successive runs see the same input. Byte rates
// are taken from the size of the input, not of the result, and results pass through DoNotOptimize
// so that the compiler cannot drop the work.
constexpr std::size_t corpus_size = std::size_t{1} << 20;

// Build output as a tool writes it: lines of ASCII.
std::string ascii_corpus() {
  const std::string_view line =
      "[2026-12-20T05:46:27Z] NEW-ALARM-SCHEDULED id=test-id when=+1h store=hux/alarms\n";
  std::string out;
  while (out.size() < corpus_size) out += line;
  // The line is 80 bytes, so 13,108 copies overshoot and the last is cut to 16 bytes. A cut
  // anywhere is harmless in pure ASCII.
  out.resize(corpus_size);
  return out;
}

// Valid UTF-8 with one to four byte sequences mixed into ASCII words.
std::string mixed_corpus() {
  const std::string_view pieces[] = {
      "reminder ",         "Erinnerung ", "\xD0\xBD\xD0\xB0\xD0\xBF ", "\xE6\x8F\x90\xE9\x86\x92 ",
      "\xF0\x9F\x94\x94 ", "caf\xC3\xA9 "};
  // The standard fixes the sequence of mt19937 for a given seed, so the mix is the same on every
  // platform.
  std::mt19937 rng(7);
  std::string out;
  while (out.size() < corpus_size) out += pieces[rng() % 6];
  // Cut at a character boundary.
  out.resize(util::valid_utf8_prefix(std::string_view(out).substr(0, corpus_size)));
  // May be slightly shorter than corpus_size, which is why the rates use input.size() and not the
  // constant.
  return out;
}

// Arbitrary bytes: mostly ill-formed, the worst case for the decoder.
std::string hostile_corpus() {
  std::mt19937 rng(11);
  std::string out(corpus_size, '\0');
  // Keeps the low eight bits of each draw, so any byte value can occur, NUL included.
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

void decode_view(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    // The view overload builds a new string each round, so allocating and freeing it belong to the
    // measured time.
    std::string text = util::decode_lossy(std::string_view(input));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

// The buffer goes in and comes back each round; valid input is only
// validated, never copied.
void decode_moved(benchmark::State& state, const std::string& input) {
  // Copied once outside the loop, because the shared corpus must stay unchanged for the other
  // benchmarks.
  std::string buffer = input;
  for (auto _ : state) {
    // Each round decodes the result of the previous one. This needs valid input: ill-formed bytes
    // would be replaced in the first round, and later rounds would measure a different text from
    // the one counted below.
    buffer = util::decode_lossy(std::move(buffer));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}

// Built on first use and kept until exit. Callers fetch the corpus before their timed loop starts,
// so building it is never measured, and a corpus that no selected benchmark asks for is not built.
const std::string& ascii() {
  static const std::string s = ascii_corpus();
  return s;
}
const std::string& mixed() {
  static const std::string s = mixed_corpus();
  return s;
}
const std::string& hostile() {
  static const std::string s = hostile_corpus();
  return s;
}

void BM_decode_lossy_ascii(benchmark::State& state) {
  decode_view(state, ascii());
}
void BM_decode_lossy_mixed(benchmark::State& state) {
  decode_view(state, mixed());
}
void BM_decode_lossy_hostile(benchmark::State& state) {
  decode_view(state, hostile());
}
void BM_decode_lossy_moved_ascii(benchmark::State& state) {
  decode_moved(state, ascii());
}
void BM_decode_lossy_moved_mixed(benchmark::State& state) {
  decode_moved(state, mixed());
}
BENCHMARK(BM_decode_lossy_ascii);
BENCHMARK(BM_decode_lossy_mixed);
BENCHMARK(BM_decode_lossy_hostile);
BENCHMARK(BM_decode_lossy_moved_ascii);
BENCHMARK(BM_decode_lossy_moved_mixed);

// A captured output with what the escapers must handle: quotes,
// backslashes, line breaks, tabs, and now and then a CDATA terminator.
std::string report_text() {
  const std::string_view pieces[] = {
      "thread 'stdin_body_accepted' (4242) panicked at tests\\new_alarm_intake.rs:52:5:\n",
      "expected success; status=ExitStatus(ExitStatus(2)) stdout= stderr=\"err\"\t\n",
      "caf\xC3\xA9 \xE6\x8F\x90\xE9\x86\x92 note: ]]> inside\n",
      "plain words of a failure message that need no escaping at all\n"};
  std::string out;
  std::size_t i = 0;
  while (out.size() < 64 * 1024) out += pieces[i++ % 4];
  // Only whole pieces are appended, so the text ends slightly past 64 KiB and no multi-byte
  // character is split.
  return out;
}

void BM_json_escape(benchmark::State& state) {
  const std::string input = report_text();
  for (auto _ : state) {
    std::string escaped = harness::json_escape(input);
    benchmark::DoNotOptimize(escaped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_json_escape);

void BM_json_escape_ascii(benchmark::State& state) {
  // The line break, one byte in 80, is all that JSON requires to be escaped here, so this shows
  // the cost of long plain stretches.
  const std::string& input = ascii();
  for (auto _ : state) {
    std::string escaped = harness::json_escape(input);
    benchmark::DoNotOptimize(escaped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_json_escape_ascii);

void BM_cdata_wrap(benchmark::State& state) {
  // One piece in four holds "]]>", which cannot stand inside a CDATA section and so exercises the
  // wrapper's special case.
  const std::string input = report_text();
  for (auto _ : state) {
    std::string wrapped = harness::cdata_wrap(input);
    benchmark::DoNotOptimize(wrapped.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_cdata_wrap);

harness::CheckResult trivial_check() {
  return harness::CheckResult::success();
}

void BM_shuffle_10000(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("synthetic::check_" + std::to_string(i));
  // All names exist before the first entry is made, so an entry that merely refers to its name
  // cannot be upset by the vector growing.
  std::vector<harness::CheckEntry> entries;
  for (const std::string& name : names) {
    harness::CheckEntry entry;
    entry.name = name;
    entry.kind = harness::CheckKind::unit;
    entry.body = &trivial_check;
    entries.push_back(entry);
  }
  const harness::HarnessOptions options;
  const harness::RunPlan plan = harness::plan_run(options, entries);
  // A new seed each round gives varied permutations, yet the series starts at 1 on every call and
  // stays repeatable.
  std::uint64_t seed = 1;
  for (auto _ : state) {
    // The copy is kept out of the timing. It makes every round shuffle the plan's own order and
    // not the previous result.
    state.PauseTiming();
    std::vector<harness::PlannedEntry> checks = plan.checks;
    state.ResumeTiming();
    harness::shuffle_checks(seed++, checks);
    benchmark::DoNotOptimize(checks.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_shuffle_10000);

// The foreground colour of a 256-colour terminal, as its description
// spells it, for each colour the reports use.
void BM_expand_setaf(benchmark::State& state) {
  // Below 8 the colour follows a 3, below 16 the colour less 8 follows a 9, and otherwise it
  // follows 38;5;. So 1 gives ESC[31m and 9 gives ESC[91m.
  const std::string_view setaf =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  // Three values take the first branch and three the second; the 38;5; branch is not reached.
  const std::int32_t colours[] = {1, 2, 3, 9, 10, 11};
  std::size_t i = 0;
  for (auto _ : state) {
    const harness::CapabilityParameter parameter = colours[i++ % 6];
    auto expanded = harness::expand_capability(setaf, {&parameter, 1});
    benchmark::DoNotOptimize(expanded.ok());
  }
}
BENCHMARK(BM_expand_setaf);

void BM_expand_sgr0(benchmark::State& state) {
  // Holds no percent sign, so there is nothing to substitute and the time is that of passing
  // literal text through.
  const std::string_view sgr0 = "\x1b(B\x1b[m";
  for (auto _ : state) {
    auto expanded = harness::expand_capability(sgr0, {});
    benchmark::DoNotOptimize(expanded.ok());
  }
}
BENCHMARK(BM_expand_sgr0);

}  // namespace

BENCHMARK_MAIN();
