/*
 * Pins down the exact text the JSON report writer sends to its sink. Whole runs go through
 * RecordedRun, whose driver feeds the writer and whose record keeps the writes apart; tests of
 * single events call a writer directly on the sink of a SinkRecord. The text comparisons need no
 * parser and come first. Where a JSON parser is compiled in, lines are then parsed as well, to
 * check the order of their keys and that values read back unchanged; elsewhere a test that reaches
 * REQUIRE_JSON_PARSER ends there as skipped.
 */
#include "harness/report/json_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/support/report_driver.h"
#include "util/utf8.h"

#if INTAKE_HAVE_JSON_PARSER
#include <nlohmann/json.hpp>
#endif

namespace harness {
namespace {

using namespace std::chrono_literals;
using testing::expect_broken_pipe;
using testing::RecordedRun;
using testing::SinkRecord;

// Every write is one whole line: exactly one line feed, at its end.
void expect_one_line_per_write(const SinkRecord& record) {
  for (const std::string& write : record.writes) {
    // Must come before the next check: for an empty write size() - 1 wraps round to npos, which is
    // also what find gives when there is no line feed, so the comparison would pass.
    ASSERT_FALSE(write.empty());
    EXPECT_EQ(write.find('\n'), write.size() - 1) << write;
  }
}

#if INTAKE_HAVE_JSON_PARSER
using Json = nlohmann::ordered_json;

// Parses one written line with a real JSON parser and checks that its keys
// stand in the given order.
Json parse_line(const std::string& line, const std::vector<std::string>& keys) {
  Json value = Json::parse(line);  // throws on malformed input, failing the test
  // EXPECT and not ASSERT, since the ASSERT macros return without a value and do not compile in a
  // function that returns Json.
  EXPECT_TRUE(value.is_object()) << line;
  std::vector<std::string> seen;
  // Json is ordered_json, which keeps the keys in the order of the text. The plain nlohmann::json
  // sorts them, and the comparison would then say nothing about the writer.
  for (const auto& item : value.items()) seen.push_back(item.key());
  EXPECT_EQ(seen, keys) << line;
  return value;
}
// An expression that does nothing, so that the macro is used as a statement with its semicolon in
// both builds.
#define REQUIRE_JSON_PARSER() static_cast<void>(0)
#else
// An empty type that lets plain calls of parse_line compile without the parser. Code that indexes
// the result or calls get on it has to stand inside #if INTAKE_HAVE_JSON_PARSER.
struct Json {};
Json parse_line(const std::string&, const std::vector<std::string>&) {
  return {};
}
// GTEST_SKIP returns from the function it stands in, so it belongs in a test body, after the
// checks that need no parser. A failure recorded before it still fails the test.
#define REQUIRE_JSON_PARSER() GTEST_SKIP() << "built without a JSON parser for tests"
#endif

// The writes at the given places among `count` writes; the places left
// out are checked elsewhere. A wrong count is a fatal failure.
void expect_writes_at(const SinkRecord& record, std::size_t count,
                      const std::map<std::size_t, std::string>& at) {
  // Guards the indexing below. ASSERT leaves only this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE; otherwise they would go on and index writes that may not be there.
  ASSERT_EQ(record.writes.size(), count);
  for (const auto& [place, line] : at) EXPECT_EQ(record.writes[place], line) << "write " << place;
}

// The name comes last here but before the event in result_keys: the two kinds of line differ in
// key order, and the tests hold the writer to that. The notice for a long-running check shares
// this order.
const std::vector<std::string> started_keys = {"type", "event", "name"};
const std::vector<std::string> result_keys = {"type", "name", "event"};
// Takes both lists by value and appends, so the shared constants stay as they are. The optional
// keys of a line follow its fixed ones, as in with(result_keys, {"exec_time"}).
std::vector<std::string> with(std::vector<std::string> keys, std::vector<std::string> more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}
const std::vector<std::string> summary_keys = {"type",    "event",    "passed",      "failed",
                                               "ignored", "measured", "filtered_out"};

TEST(JsonEscape, WritesTheListedBytesEscaped) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain name", "plain name"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\x00\x01\x07\x0b\x0e\x1b\x1f", 7),
       "\\u0000\\u0001\\u0007\\u000b\\u000e\\u001b\\u001f"},
      {"del\x7f", "del\\u007f"},
      // Bytes above 0x7F pass through; a signed comparison would take them
      // for control bytes.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x80\xff\xfe", "\x80\xff\xfe"},
      {"", ""},
      {"\"", "\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_escape(c.text), c.escaped) << c.text;
}

TEST(JsonEscape, EveryAsciiByteReadsBack) {
  // Stands first in this test because reading back is all it does; without a parser nothing is
  // left to check.
  REQUIRE_JSON_PARSER();
#if INTAKE_HAVE_JSON_PARSER
  std::string all;
  // Stops below 0x80, since higher bytes taken one by one are not valid UTF-8 and the parser would
  // reject them.
  for (int b = 0; b < 0x80; ++b) all.push_back(static_cast<char>(b));
  const Json value = Json::parse("\"" + json_escape(all) + "\"");
  EXPECT_EQ(value.get<std::string>(), all);
#endif
}

TEST(JsonReport, DefaultRunOfTheThreeChecks) {
  RecordedRun<JsonReportWriter> run;
  run.driver.plan(3);
  for (const CheckDesc& desc : testing::intake_checks()) {
    // No duration is given, and so the result lines below have no exec_time key at all.
    run.driver.run({desc, CheckOutcome::passed(), std::nullopt, ""});
  }
  // The 1250 ms appear only in the closing line, as 1.25 seconds.
  EXPECT_TRUE(run.driver.end(1250ms));

  const std::vector<std::string> expected = {
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n",
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"message_file_body_accepted\" }\n",
      "{ \"type\": \"test\", \"name\": \"message_file_body_accepted\", \"event\": \"ok\" }\n",
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": "
      "\"positional_mangled_body_rejected\" }\n",
      "{ \"type\": \"test\", \"name\": \"positional_mangled_body_rejected\", \"event\": \"ok\" }\n",
      "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"stdin_body_accepted\" }\n",
      "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"ok\" }\n",
      "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 3, \"failed\": 0, \"ignored\": 0, "
      "\"measured\": 0, \"filtered_out\": 0, \"exec_time\": 1.25 }\n",
  };
  EXPECT_EQ(run.record.writes, expected);
  expect_one_line_per_write(run.record);

  REQUIRE_JSON_PARSER();
  parse_line(run.record.writes[0], {"type", "event", "test_count"});
  // Write 0 opens the suite. Then each check has a pair, started at 1, 3 and 5 and its result at
  // 2, 4 and 6, and write 7 is the summary.
  for (std::size_t i = 1; i < 7; i += 2) {
    parse_line(run.record.writes[i], started_keys);
    parse_line(run.record.writes[i + 1], result_keys);
  }
  parse_line(run.record.writes[7], with(summary_keys, {"exec_time"}));
}

TEST(JsonReport, ReportTimeGivesEveryResultItsDuration) {
  RecordedRun<JsonReportWriter> run;
  // The third argument is the number of checks filtered out; it comes back as "filtered_out": 2 in
  // the summary.
  run.driver.plan(3, std::nullopt, 2);
  const std::vector<CheckDesc> checks = testing::intake_checks();
  run.driver.run({checks[0], CheckOutcome::passed(), 412ms, ""});
  run.driver.run({checks[1], CheckOutcome::passed(), 2s, ""});
  // A duration of zero is still a duration: the line says "exec_time": 0, where std::nullopt would
  // leave the key out.
  run.driver.run({checks[2], CheckOutcome::passed(), 0ns, ""});
  // One nanosecond over three seconds has to come out as 3.000000001, so the time may not be
  // rounded to milliseconds or pass through a float.
  EXPECT_TRUE(run.driver.end(std::chrono::nanoseconds(3'000'000'001)));

  ASSERT_NO_FATAL_FAILURE(expect_writes_at(
      run.record, 8,
      {{2,
        "{ \"type\": \"test\", \"name\": \"message_file_body_accepted\", \"event\": \"ok\", "
        "\"exec_time\": 0.412 }\n"},
       {4,
        "{ \"type\": \"test\", \"name\": \"positional_mangled_body_rejected\", \"event\": "
        "\"ok\", \"exec_time\": 2 }\n"},
       {6,
        "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"ok\", "
        "\"exec_time\": 0 }\n"},
       {7,
        "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 3, \"failed\": 0, \"ignored\": 0, "
        "\"measured\": 0, \"filtered_out\": 2, \"exec_time\": 3.000000001 }\n"}}));

  REQUIRE_JSON_PARSER();
#if INTAKE_HAVE_JSON_PARSER
  const Json first = parse_line(run.record.writes[2], with(result_keys, {"exec_time"}));
  // An exact comparison is fine here: the text 0.412 and the literal both become the double
  // nearest to 0.412.
  EXPECT_EQ(first["exec_time"].get<double>(), 0.412);
  parse_line(run.record.writes[7], with(summary_keys, {"exec_time"}));
#endif
}

// The failure text a failing check leaves in its captured output.
const std::string failure_text =
    "thread 'stdin_body_accepted' (4711) panicked at checks\\intake_checks.cpp:58:5:\n"
    "jov exited with 1, expected 0\n"
    "stderr:\n\tNEW-ALARM-INVALID \"body\"\n";

TEST(JsonReport, FailingCheckCarriesItsOutput) {
  RecordedRun<JsonReportWriter> run;
  // run_one makes a whole run of one check, hence four writes: suite start, check start, result,
  // summary. The settings are the default ones, so a failing check carries its output without
  // show-output being asked for.
  EXPECT_FALSE(run.driver.run_one({testing::integration_check("stdin_body_accepted"),
                                   CheckOutcome::failed(), std::nullopt, failure_text}));

  ASSERT_NO_FATAL_FAILURE(expect_writes_at(
      run.record, 4,
      {{2,
        "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"failed\", "
        "\"stdout\": \"thread 'stdin_body_accepted' (4711) panicked at "
        "checks\\\\intake_checks.cpp:58:5:\\njov exited with 1, expected "
        "0\\nstderr:\\n\\tNEW-ALARM-INVALID \\\"body\\\"\\n\" }\n"},
       {3,
        "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1, "
        "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": 1 }\n"}}));
  expect_one_line_per_write(run.record);

  REQUIRE_JSON_PARSER();
#if INTAKE_HAVE_JSON_PARSER
  const Json line = parse_line(run.record.writes[2], with(result_keys, {"stdout"}));
  // The text has a quote, a backslash, a tab and line feeds, so reading it back shows that each
  // was escaped once and not twice.
  EXPECT_EQ(line["stdout"].get<std::string>(), failure_text);
#endif
}

// An output far larger than the writer's pieces, of bytes that escape to
// several times their size and of ill-formed UTF-8 across the places
// where a piece would end: the line holds exactly the escaped whole text.
TEST(JsonReport, LargeOutputWrittenInPiecesAsWhole) {
  std::string output;
  // Fills up to at least 300 KiB with text that mixes escaped bytes, stray bytes, a cut-off
  // four-byte character and a whole two-byte one.
  while (output.size() < (std::size_t{300} << 10)) {
    output += "quote \" back \\ \x01\x1f\x7f tab\t \xff\xfe \xf0\x9f\x98 \xc3\xa9\n";
  }
  // Each 0xFF becomes U+FFFD, three bytes in UTF-8, so these 71680 bytes grow to 215040.
  output.append(std::size_t{70} << 10, '\xff');
  RecordedRun<JsonReportWriter> run;
  run.driver.run_one(
      {testing::integration_check("floods"), CheckOutcome::failed(), std::nullopt, output});
  // A small failing run makes exactly four writes, as in the test before; more than four means
  // that the result line itself was split.
  ASSERT_GT(run.record.writes.size(), 4u) << "a large output is written in pieces";
  std::string line;
  // Leaves out the two start lines at the front and the summary at the end; what is between them
  // is the result line in pieces. Where the cuts fall is not checked. The bound is written as i +
  // 1 to keep the unsigned subtraction out.
  for (std::size_t i = 2; i + 1 < run.record.writes.size(); ++i) line += run.record.writes[i];
  // The expected text decodes the whole output first and escapes it afterwards. A writer that
  // decoded each piece by itself would turn a good character cut by a boundary, such as C3 A9,
  // into replacement characters.
  EXPECT_EQ(line,
            "{ \"type\": \"test\", \"name\": \"floods\", \"event\": \"failed\", "
            "\"stdout\": \"" +
                json_escape(util::decode_lossy(output)) + "\" }\n");
}

TEST(JsonReport, PassingOutputOnlyWithShowOutput) {
  for (const bool show : {false, true}) {
    RecordedRun<JsonReportWriter> run(testing::output_shown(show));
    EXPECT_TRUE(
        run.driver.run_one({testing::integration_check("stdin_body_accepted"),
                            CheckOutcome::passed(), std::nullopt, "printed by the check\n"}));
    ASSERT_EQ(run.record.writes.size(), 4u);
    // Begins with the comma, so that the line without output is the same text with this part
    // simply missing.
    const std::string stdout_part = ", \"stdout\": \"printed by the check\\n\"";
    EXPECT_EQ(run.record.writes[2],
              "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"ok\"" +
                  std::string(show ? stdout_part : "") + " }\n");
  }
}

TEST(JsonReport, ResultLinesByOutcome) {
  struct Case {
    const char* what;
    CheckDesc desc;
    CheckOutcome outcome;
    std::optional<Duration> duration;
    std::string output;
    std::string line;
    std::vector<std::string> keys;
  };
  CheckDesc ignored_with_message = testing::integration_check("slow_one");
  ignored_with_message.ignore = true;
  ignored_with_message.ignore_message = "needs a \"real\" console";
  CheckDesc ignored_plain = testing::integration_check("later");
  ignored_plain.ignore = true;

  // The optional keys keep one order: exec_time, stdout, then message or reason. Empty output
  // gives no stdout key. A check past its time limit is a "failed" event told apart by its reason,
  // and an ignored check shows its message only if it has one. The hostile name is split into two
  // literals because a hex escape takes in every hex digit that follows, and the "d" would become
  // part of \x1b.
  const std::vector<Case> cases = {
      {"failed with message", testing::integration_check("stdin_body_accepted"),
       CheckOutcome::failed_with("panicked after reporting success"), std::nullopt, "",
       "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"failed\", "
       "\"message\": \"panicked after reporting success\" }\n",
       with(result_keys, {"message"})},
      {"failed with message and output", testing::integration_check("a"),
       CheckOutcome::failed_with("line one\nline\ttwo"), 1500ms, "out\n",
       "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"exec_time\": 1.5, "
       "\"stdout\": \"out\\n\", \"message\": \"line one\\nline\\ttwo\" }\n",
       with(result_keys, {"exec_time", "stdout", "message"})},
      {"time limit exceeded", testing::integration_check("stdin_body_accepted"),
       CheckOutcome::time_limit_exceeded(), 1001ms, "",
       "{ \"type\": \"test\", \"name\": \"stdin_body_accepted\", \"event\": \"failed\", "
       "\"exec_time\": 1.001, \"reason\": \"time limit exceeded\" }\n",
       with(result_keys, {"exec_time", "reason"})},
      {"ignored with message", ignored_with_message, CheckOutcome::ignored(), std::nullopt, "",
       "{ \"type\": \"test\", \"name\": \"slow_one\", \"event\": \"ignored\", \"message\": "
       "\"needs a \\\"real\\\" console\" }\n",
       with(result_keys, {"message"})},
      {"ignored", ignored_plain, CheckOutcome::ignored(), std::nullopt, "",
       "{ \"type\": \"test\", \"name\": \"later\", \"event\": \"ignored\" }\n", result_keys},
      {"hostile name",
       testing::integration_check("q\"b\\e\x1b"
                                  "d\x7f"),
       CheckOutcome::failed(), std::nullopt, "",
       "{ \"type\": \"test\", \"name\": \"q\\\"b\\\\e\\u001bd\\u007f\", \"event\": \"failed\" }\n",
       result_keys},
      {"ill-formed output", testing::integration_check("a"), CheckOutcome::failed(), std::nullopt,
       "bad \xff byte",
       "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"stdout\": \"bad "
       "\xef\xbf\xbd byte\" }\n",
       with(result_keys, {"stdout"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SinkRecord record;
    // A fresh writer and record for each case, called without begin_run: a result line does not
    // depend on what came before it.
    JsonReportWriter writer(ReportSettings{}, record.sink());
    RunTally tally;
    ASSERT_TRUE(writer.check_finished(c.desc, c.outcome, c.duration, c.output, tally).ok());
    ASSERT_EQ(record.writes.size(), 1u);
    EXPECT_EQ(record.writes[0], c.line);
#if INTAKE_HAVE_JSON_PARSER
    // Under #if and not behind REQUIRE_JSON_PARSER, which would return from the test in the first
    // round and leave the text of the other cases unchecked.
    const Json line = parse_line(record.writes[0], c.keys);
    EXPECT_EQ(line["name"].get<std::string>(), c.desc.name);
#endif
  }
}

TEST(JsonReport, RunningLongNotice) {
  SinkRecord record;
  JsonReportWriter writer(ReportSettings{}, record.sink());
  // The event is called "timeout", yet it is only a notice that the check is still running. A
  // check that went past its limit gets a "failed" result instead.
  ASSERT_TRUE(writer.check_running_long(testing::integration_check("stdin_body_accepted")).ok());
  ASSERT_EQ(record.writes.size(), 1u);
  EXPECT_EQ(record.writes[0],
            "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"stdin_body_accepted\" }\n");
  REQUIRE_JSON_PARSER();
  parse_line(record.writes[0], started_keys);
}

TEST(JsonReport, MeasuredBenchmark) {
  CheckDesc bench = testing::integration_check("parse_bodies");
  bench.benchmark = true;
  // The line shows the median and, as deviation, max minus min: 1500.25 - 1000 = 500.25. The sum
  // is set but does not appear in it.
  BenchSummary with_throughput;
  with_throughput.median = 1234.5;
  with_throughput.min = 1000;
  with_throughput.max = 1500.25;
  with_throughput.sum = 123450;
  with_throughput.mb_per_second = 42;
  BenchSummary without_throughput = with_throughput;
  // A throughput of 0 counts as none, and the mib_per_second key is left out.
  without_throughput.mb_per_second = 0;

  RecordedRun<JsonReportWriter> run;
  run.driver.plan(2);
  run.driver.run({bench, CheckOutcome::measured(with_throughput), std::nullopt, ""});
  run.driver.run({bench, CheckOutcome::measured(without_throughput), std::nullopt, ""});
  EXPECT_TRUE(run.driver.end(2s));

  // Two checks with a start and a result each, between suite start and summary, make six writes. A
  // benchmark's result has the type "bench" and no event key, and it counts as measured, not as
  // passed.
  ASSERT_NO_FATAL_FAILURE(expect_writes_at(
      run.record, 6,
      {{2,
        "{ \"type\": \"bench\", \"name\": \"parse_bodies\", \"median\": 1234.5, "
        "\"deviation\": 500.25, \"mib_per_second\": 42 }\n"},
       {4,
        "{ \"type\": \"bench\", \"name\": \"parse_bodies\", \"median\": 1234.5, "
        "\"deviation\": 500.25 }\n"},
       {5,
        "{ \"type\": \"suite\", \"event\": \"ok\", \"passed\": 0, \"failed\": 0, \"ignored\": 0, "
        "\"measured\": 2, \"filtered_out\": 0, \"exec_time\": 2 }\n"}}));
  REQUIRE_JSON_PARSER();
  parse_line(run.record.writes[2], {"type", "name", "median", "deviation", "mib_per_second"});
  parse_line(run.record.writes[4], {"type", "name", "median", "deviation"});
}

TEST(JsonReport, ShuffledRunShowsItsSeed) {
  SinkRecord record;
  JsonReportWriter writer(ReportSettings{}, record.sink());
  // The largest 64-bit seed, 2^64 - 1. A double cannot hold it exactly, so it must be written as
  // an integer for the run to be repeatable from the report.
  ASSERT_TRUE(writer.begin_run(3, 18446744073709551615ull).ok());
  // Seed 0 is still shown: the key depends on whether a seed is given, not on its value.
  ASSERT_TRUE(writer.begin_run(0, 0).ok());
  ASSERT_NO_FATAL_FAILURE(expect_writes_at(
      record, 2,
      {{0,
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3, \"shuffle_seed\": "
        "18446744073709551615 }\n"},
       {1,
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 0, \"shuffle_seed\": 0 "
        "}\n"}}));
  REQUIRE_JSON_PARSER();
#if INTAKE_HAVE_JSON_PARSER
  const Json line = parse_line(record.writes[0], {"type", "event", "test_count", "shuffle_seed"});
  EXPECT_EQ(line["shuffle_seed"].get<std::uint64_t>(), 18446744073709551615ull);
#endif
}

TEST(JsonReport, Listing) {
  SinkRecord record;
  JsonReportWriter writer(ReportSettings{}, record.sink());
  ListingTally tally;
  ASSERT_TRUE(writer.begin_listing().ok());
  for (const CheckDesc& desc : testing::intake_checks()) {
    ASSERT_TRUE(writer.list_entry(desc, "test").ok());
    // The test keeps the tally itself, as the caller of the writer would; nothing here sets a
    // total, which end_listing gives as 3 checks + 1 benchmark = 4.
    ++tally.checks;
  }
  CheckDesc ignored_bench = testing::integration_check("parse_bodies");
  ignored_bench.ignore = true;
  ignored_bench.ignore_message = "slow";
  // A path unlike that of the other entries, so that the loop below can tell that every entry
  // shows its own.
  ignored_bench.source_path = "bench/parse.cpp";
  ASSERT_TRUE(writer.list_entry(ignored_bench, "benchmark").ok());
  tally.benchmarks = 1;
  tally.ignored = 1;
  ASSERT_TRUE(writer.end_listing(tally).ok());

  // An entry has all its keys in every case: one that is not ignored still gets "ignore": false
  // and an empty ignore_message. Writes 2 and 3 are left to the key check below.
  ASSERT_NO_FATAL_FAILURE(expect_writes_at(
      record, 6,
      {{0, "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"},
       {1,
        "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": "
        "\"message_file_body_accepted\", \"ignore\": false, \"ignore_message\": \"\", "
        "\"source_path\": \"checks\\\\intake_checks.cpp\", \"start_line\": 12, \"start_col\": "
        "1, \"end_line\": 12, \"end_col\": 40 }\n"},
       {4,
        "{ \"type\": \"benchmark\", \"event\": \"discovered\", \"name\": \"parse_bodies\", "
        "\"ignore\": true, \"ignore_message\": \"slow\", \"source_path\": \"bench/parse.cpp\", "
        "\"start_line\": 12, \"start_col\": 1, \"end_line\": 12, \"end_col\": 40 }\n"},
       {5,
        "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 3, \"benchmarks\": 1, "
        "\"total\": 4, \"ignored\": 1 }\n"}}));
  expect_one_line_per_write(record);

  REQUIRE_JSON_PARSER();
#if INTAKE_HAVE_JSON_PARSER
  parse_line(record.writes[0], {"type", "event"});
  const std::vector<std::string> entry_keys = {
      "type",        "event",      "name",      "ignore",   "ignore_message",
      "source_path", "start_line", "start_col", "end_line", "end_col"};
  // Entries 1 to 3 are the checks and 4 is the benchmark. The backslash in the first path is
  // doubled in the text and single again once parsed.
  for (std::size_t i = 1; i <= 4; ++i) {
    const Json entry = parse_line(record.writes[i], entry_keys);
    EXPECT_EQ(entry["source_path"].get<std::string>(),
              i < 4 ? "checks\\intake_checks.cpp" : "bench/parse.cpp");
  }
  parse_line(record.writes[5], {"type", "event", "tests", "benchmarks", "total", "ignored"});
#endif
}

TEST(JsonReport, WriteErrorsAreReturned) {
  JsonReportWriter writer(ReportSettings{}, testing::broken_sink());
  const CheckDesc desc = testing::integration_check("stdin_body_accepted");
  RunTally tally;
  // One writer goes through all the events, so each call has to return the sink's error itself;
  // reporting only the first failure would not do.
  expect_broken_pipe(writer.begin_listing());
  expect_broken_pipe(writer.list_entry(desc, "test"));
  expect_broken_pipe(writer.end_listing(ListingTally{}));
  expect_broken_pipe(writer.begin_run(1, std::nullopt));
  expect_broken_pipe(writer.check_starting(desc));
  expect_broken_pipe(writer.check_running_long(desc));
  expect_broken_pipe(writer.check_finished(desc, CheckOutcome::passed(), std::nullopt, "", tally));
  expect_broken_pipe(writer.end_run(tally));
}

TEST(JsonReport, FactoryMakesTheJsonWriter) {
  SinkRecord record;
  // Called through the base class, as a user of the factory would. The listing line shows that the
  // JSON writer is behind it.
  const std::unique_ptr<ReportWriter> writer = make_json_writer(ReportSettings{}, record.sink());
  ASSERT_TRUE(writer->begin_listing().ok());
  EXPECT_EQ(record.all(), "{ \"type\": \"suite\", \"event\": \"discovery\" }\n");
}

}  // namespace
}  // namespace harness
