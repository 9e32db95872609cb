/*
 * Holds the JUnit writer and its text helpers to their exact output. The writer sends the prolog
 * when a run begins, stores the results and writes the suite only when the run ends, because the
 * counts stand in the suite's opening tag. Captured output goes through cdata_wrap, or piece by
 * piece through CdataWriter, and names and messages through xml_attribute_text. Where xmllint can
 * be run, XmlChecker also parses the documents and reads the text back, so the tests do not rest
 * on the expected strings alone.
 */
#include "harness/report/junit_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/report_driver.h"
#include "tests/support/xml_checker.h"
#include "util/utf8.h"

namespace harness {
namespace {

using namespace std::chrono_literals;
using testing::Completion;
using testing::expect_broken_pipe;
using testing::RecordedRun;
using testing::RunDriver;
using testing::SinkRecord;
using testing::XmlChecker;

// Has no line feed at its end: the only one in a document is the last byte of tail.
const std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string tail = "<system-out/><system-err/></testsuite></testsuites>\n";

// Three ints in a row, which the compiler cannot tell apart if swapped: failures, tests, skipped,
// in the order of the attributes. errors stays 0, since every kind of failure counts under
// failures. The space before ">" belongs to the expected text.
std::string suite_start(int failures, int tests, int skipped) {
  return "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
         std::to_string(failures) + "\" tests=\"" + std::to_string(tests) + "\" skipped=\"" +
         std::to_string(skipped) + "\" >";
}

// A whole document must be well formed and stand on one line.
void expect_valid_document(const std::string& document) {
  // The first line feed must be the last byte, so line feeds from captured output may appear only
  // as references.
  EXPECT_EQ(document.find('\n'), document.size() - 1) << document;
  // Returns without a word, so that tests which also compare text still count where xmllint is
  // missing. Tests that live by the parser use REQUIRE_XMLLINT and show up as skipped.
  if (!XmlChecker::available()) return;
  XmlChecker checker;
  EXPECT_EQ(checker.problems(document), "") << document;
}

// The document of a whole run: the prolog, then the suite in one write.
void expect_document(const SinkRecord& record, const std::string& suite) {
  // Holds for small outputs only; a large one is written in more pieces, and its test compares
  // record.all() instead.
  ASSERT_EQ(record.writes.size(), 2u);
  EXPECT_EQ(record.writes[0], prolog);
  EXPECT_EQ(record.writes[1], suite);
  expect_valid_document(record.all());
}

#define REQUIRE_XMLLINT() \
  if (!XmlChecker::available()) GTEST_SKIP() << "xmllint cannot be run here"

TEST(CdataWrap, WorkedExamples) {
  struct Case {
    std::string output;
    std::string wrapped;
  };
  // A line feed closes the section, goes out as &#xA; and a new section opens, with no empty
  // section between two line feeds in a row, though one at the very start or end stays. "]]>" is
  // cut before its ">", so neither half ends the section early, and "<?" is cut in the middle.
  // "<?<?" thus gives three sections: "<", "?<" and "?".
  const Case cases[] = {
      {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
      {"\n\n", "<![CDATA[]]>&#xA;&#xA;<![CDATA[]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml", "<![CDATA[<]]><![CDATA[?xml]]>"},
      {"", "<![CDATA[]]>"},
      {"plain", "<![CDATA[plain]]>"},
      {"\na", "<![CDATA[]]>&#xA;<![CDATA[a]]>"},
      {"a\n\nb", "<![CDATA[a]]>&#xA;&#xA;<![CDATA[b]]>"},
      {"\n]]>", "<![CDATA[]]>&#xA;<![CDATA[]]]]><![CDATA[>]]>"},
      {"]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
      {"<<??", "<![CDATA[<<]]><![CDATA[??]]>"},
      {"<?<?", "<![CDATA[<]]><![CDATA[?<]]><![CDATA[?]]>"},
      {"tab\there & <b>", "<![CDATA[tab\there & <b>]]>"},
  };
  for (const Case& c : cases) EXPECT_EQ(cdata_wrap(c.output), c.wrapped) << c.output;
}

TEST(CdataWrap, CarriesWhatXmlCannotHoldInCdata) {
  struct Case {
    std::string output;
    std::string wrapped;
  };
  const Case cases[] = {
      // A literal carriage return would be turned into a line feed by any
      // parser; it goes out as a reference, like a line feed.
      {"a\r\nb", "<![CDATA[a]]>&#xD;&#xA;<![CDATA[b]]>"},
      {"\r", "<![CDATA[]]>&#xD;<![CDATA[]]>"},
      {"\x1b[31mred\x1b[0m", "<![CDATA[\\u{1b}[31mred\\u{1b}[0m]]>"},
      {std::string("nul\0", 4), "<![CDATA[nul\\u{0}]]>"},
      {"\x7f", "<![CDATA[\x7f]]>"},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "<![CDATA[\\u{fffe}\\u{ffff}\xef\xbf\xbd]]>"},
      // The output's own text is never taken for an empty section.
      {"<![CDATA[\n", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[]]>"},
  };
  for (const Case& c : cases) EXPECT_EQ(cdata_wrap(c.output), c.wrapped) << c.output;
}

TEST(JunitClassAndName, ByKind) {
  struct Case {
    CheckKind kind;
    std::string name;
    std::string classname;
    std::string test_name;
  };
  // A unit name is split at its last "::", and without one the class is "root". A doc name is
  // split only if it has a single separator, with both sides trimmed; with none or with two, the
  // class is "doc" and the whole trimmed name is kept. Integration and unknown names are not
  // split, whatever they contain.
  const Case cases[] = {
      {CheckKind::integration, "stdin_body_accepted", "integration", "stdin_body_accepted"},
      {CheckKind::integration, "a::b", "integration", "a::b"},
      {CheckKind::unit, "parse_number", "root", "parse_number"},
      {CheckKind::unit, "cli::parse::empty", "cli::parse", "empty"},
      {CheckKind::unit, "cli::", "cli", ""},
      {CheckKind::doc, "src/lib.cpp - render (line 12)", "src/lib.cpp", "render (line 12)"},
      {CheckKind::doc, "  a  -  b  ", "a", "b"},
      {CheckKind::doc, "no separator here", "doc", "no separator here"},
      {CheckKind::doc, " a - b - c ", "doc", "a - b - c"},
      {CheckKind::unknown, "odd::name - x", "unknown", "odd::name - x"},
  };
  for (const Case& c : cases) {
    const JunitNames names = junit_class_and_name(c.kind, c.name);
    EXPECT_EQ(names.classname, c.classname) << c.name;
    EXPECT_EQ(names.name, c.test_name) << c.name;
  }
}

TEST(XmlAttributeText, MendsWhatWouldBreakTheDocument) {
  EXPECT_EQ(xml_attribute_text("plain_name"), "plain_name");
  // The apostrophe may stay as it is because the attributes are written in double quotes.
  EXPECT_EQ(xml_attribute_text("\"<>&'"), "&quot;&lt;&gt;&amp;'");
  // Written literally, these three would be read back as spaces, since a parser normalizes white
  // space in attribute values. References keep them.
  EXPECT_EQ(xml_attribute_text("a\tb\nc\rd"), "a&#x9;b&#xA;c&#xD;d");
  EXPECT_EQ(xml_attribute_text("esc\x1b del\x7f"), "esc\\u{1b} del\x7f");
  // Ill-formed UTF-8 is mended here as well, so a name can be passed in as raw bytes.
  EXPECT_EQ(xml_attribute_text("bad\xff"), "bad\xef\xbf\xbd");
  EXPECT_EQ(xml_attribute_text("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(JunitReport, DefaultRunOfTheThreeChecks) {
  RecordedRun<JunitReportWriter> run;
  run.driver.plan(3);
  for (const CheckDesc& desc : testing::intake_checks()) {
    run.driver.run({desc, CheckOutcome::passed(), std::nullopt, ""});
    // The one write is the prolog. The ASSERT stops at the first check whose result goes out too
    // early.
    ASSERT_EQ(run.record.writes.size(), 1u) << "results are held back until the run ends";
  }
  EXPECT_TRUE(run.driver.end(1s));

  // Without a duration the time attribute is still there, as "0", whereas the JSON report leaves
  // its key out.
  expect_document(
      run.record,
      suite_start(0, 3, 0) +
          "<testcase classname=\"integration\" name=\"message_file_body_accepted\" "
          "time=\"0\"/>"
          "<testcase classname=\"integration\" name=\"positional_mangled_body_rejected\" "
          "time=\"0\"/>"
          "<testcase classname=\"integration\" name=\"stdin_body_accepted\" time=\"0\"/>" +
          tail);
}

const std::string failure_text =
    "thread 'stdin_body_accepted' (4711) panicked at checks\\intake_checks.cpp:58:5:\n"
    "jov exited with 1, expected 0\n";

TEST(JunitReport, EveryOutcome) {
  CheckDesc ignored = testing::integration_check("later");
  ignored.ignore = true;
  ignored.ignore_message = "not yet";
  CheckDesc bench = testing::integration_check("parse_bodies");
  bench.benchmark = true;
  BenchSummary summary;
  // Median and sum differ on purpose: the element's time is the sum, 1234.5, and a median used by
  // mistake would show as 10.
  summary.median = 10;
  summary.sum = 1234.5;

  RecordedRun<JunitReportWriter> run(testing::output_shown(false));
  run.driver.plan(7);
  run.driver.run(
      {testing::integration_check("fails"), CheckOutcome::failed(), 1500ms, failure_text});
  run.driver.run({testing::integration_check("fails_quietly"), CheckOutcome::failed(), 2s, ""});
  run.driver.run({testing::integration_check("joined"),
                  CheckOutcome::failed_with("panicked after reporting success"), 412ms, "x"});
  // The output of a check past its time limit does not appear in the document; its element holds
  // only the failure of type "timeout".
  run.driver.run({testing::integration_check("slow"), CheckOutcome::time_limit_exceeded(), 1001ms,
                  "left out\n"});
  // An ignored check gets no element. It shows only in the skipped count and in the number of
  // tests.
  run.driver.run({ignored, CheckOutcome::ignored(), std::nullopt, ""});
  // Has output, but with show-output off a passing check is a bare element.
  run.driver.run({testing::integration_check("passes"), CheckOutcome::passed(), 1ms, "not shown"});
  run.driver.run({bench, CheckOutcome::measured(summary), std::nullopt, ""});
  EXPECT_FALSE(run.driver.end(5s));

  // The 4 failures are "fails", "fails_quietly", "joined" and "slow"; the ignored check is the 1
  // skipped, and with the passing check and the benchmark that makes 7 tests. A benchmark's class
  // gets the prefix "benchmark::", and its element has a space before "/>".
  expect_document(
      run.record,
      suite_start(4, 7, 1) +
          "<testcase classname=\"integration\" name=\"fails\" time=\"1.5\">"
          "<failure type=\"assert\"/><system-out><![CDATA[thread 'stdin_body_accepted' "
          "(4711) panicked at checks\\intake_checks.cpp:58:5:]]>&#xA;<![CDATA[jov exited "
          "with 1, expected 0]]>&#xA;<![CDATA[]]></system-out></testcase>"
          "<testcase classname=\"integration\" name=\"fails_quietly\" time=\"2\">"
          "<failure type=\"assert\"/></testcase>"
          "<testcase classname=\"integration\" name=\"joined\" time=\"0.412\">"
          "<failure message=\"panicked after reporting success\" type=\"assert\"/>"
          "<system-out><![CDATA[x]]></system-out></testcase>"
          "<testcase classname=\"integration\" name=\"slow\" time=\"1.001\">"
          "<failure type=\"timeout\"/></testcase>"
          "<testcase classname=\"integration\" name=\"passes\" time=\"0.001\"/>"
          "<testcase classname=\"benchmark::integration\" name=\"parse_bodies\" "
          "time=\"1234.5\" />" +
          tail);
}

// A run stopped early selected more checks than it reported: the suite
// counts the reported ones, so tests - failures - skipped is the number of
// passing elements. A run that reported every check keeps its selected count.
TEST(JunitReport, TestsCountWhatARunStoppedEarlyReported) {
  CheckDesc ignored = testing::integration_check("ignored_first");
  ignored.ignore = true;
  const Completion pass{testing::integration_check("passes"), CheckOutcome::passed(), std::nullopt,
                        ""};
  const Completion fail{testing::integration_check("fails"), CheckOutcome::failed(), std::nullopt,
                        ""};
  const Completion slow{testing::integration_check("slow"), CheckOutcome::time_limit_exceeded(),
                        std::nullopt, ""};
  const Completion skip{ignored, CheckOutcome::ignored(), std::nullopt, ""};
  struct Case {
    const char* what;
    std::size_t selected;
    std::vector<Completion> reported;
    int failures, tests, skipped;
  };
  // The second case selects 5 checks and reports 3: one passes, one is ignored, one fails. It
  // expects tests="3", and 3 - 1 - 1 leaves the one that passed. The last case makes sure that a
  // run of nothing still gives a whole document.
  const Case cases[] = {
      {"stopped at the first check", 3, {fail}, 1, 1, 0},
      {"stopped after a pass and an ignored check", 5, {pass, skip, fail}, 1, 3, 1},
      {"stopped by a check past its time limit", 4, {pass, slow}, 1, 2, 0},
      {"every check reported", 3, {pass, skip, fail}, 1, 3, 1},
      {"nothing selected", 0, {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RecordedRun<JunitReportWriter> run;
    run.driver.plan(c.selected);
    for (const Completion& completion : c.reported) run.driver.run(completion);
    EXPECT_EQ(run.driver.end(1s), c.failures == 0) << c.what;
    ASSERT_EQ(run.record.writes.size(), 2u) << c.what;
    const std::string& body = run.record.writes[1];
    EXPECT_TRUE(body.starts_with(suite_start(c.failures, c.tests, c.skipped)))
        << c.what << ": " << body;
    int elements = 0;
    // The space in the pattern keeps closing tags out. The completions have no output, so no
    // captured text can add a match. Going on from at + 1 finds the next element.
    for (std::size_t at = body.find("<testcase "); at != std::string::npos;
         at = body.find("<testcase ", at + 1)) {
      ++elements;
    }
    // Ignored checks have no element, so adding them gives the number of tests: 2 + 1 = 3 in the
    // second case.
    EXPECT_EQ(elements + c.skipped, c.tests) << c.what;
    expect_valid_document(run.record.all());
  }
}

TEST(JunitReport, PassingOutputOnlyWithShowOutput) {
  for (const bool show : {false, true}) {
    RecordedRun<JunitReportWriter> run(testing::output_shown(show));
    run.driver.plan(2);
    run.driver.run(
        {testing::integration_check("talks"), CheckOutcome::passed(), std::nullopt, "said\n"});
    run.driver.run(
        {testing::integration_check("silent"), CheckOutcome::passed(), std::nullopt, ""});
    EXPECT_TRUE(run.driver.end(1s));
    // Output that ends in a line feed leaves an empty section behind the reference. The silent
    // check stays a bare element in both rounds: no output means no system-out, even when output
    // is shown.
    const std::string talks =
        show ? "<testcase classname=\"integration\" name=\"talks\" time=\"0\"><system-out>"
               "<![CDATA[said]]>&#xA;<![CDATA[]]></system-out></testcase>"
             : "<testcase classname=\"integration\" name=\"talks\" time=\"0\"/>";
    expect_document(run.record,
                    suite_start(0, 2, 0) + talks +
                        "<testcase classname=\"integration\" name=\"silent\" time=\"0\"/>" + tail);
  }
}

TEST(JunitReport, EndRunEmptiesTheStoredResults) {
  SinkRecord record;
  JunitReportWriter writer(ReportSettings{}, record.sink());
  RunDriver first(writer);
  first.plan(1);
  first.run({testing::integration_check("once"), CheckOutcome::failed(), std::nullopt, ""});
  EXPECT_FALSE(first.end(1s));

  // A new driver on the same writer, so that anything left from the first run can come only from
  // the writer's own store.
  RunDriver second(writer);
  second.plan(0);
  EXPECT_TRUE(second.end(1s));
  // Two runs of two writes each: the second prolog is write 2 and the second suite write 3. That
  // suite has zero counts and no element for "once".
  ASSERT_EQ(record.writes.size(), 4u);
  EXPECT_EQ(record.writes[3], suite_start(0, 0, 0) + tail);
}

TEST(JunitReport, WriteErrorsAreReturned) {
  JunitReportWriter writer(ReportSettings{}, testing::broken_sink());
  // The prolog is written at once, so the broken sink already shows here.
  expect_broken_pipe(writer.begin_run(1, std::nullopt));
  RunTally tally;
  // The results wait for the end of the run, and so does the error.
  EXPECT_TRUE(writer
                  .check_finished(testing::integration_check("a"), CheckOutcome::passed(),
                                  std::nullopt, "", tally)
                  .ok());
  expect_broken_pipe(writer.end_run(tally));
}

TEST(JunitReport, ListingAndNoticesWriteNothing) {
  SinkRecord record;
  const std::unique_ptr<ReportWriter> writer = make_junit_writer(ReportSettings{}, record.sink());
  const CheckDesc desc = testing::integration_check("a");
  EXPECT_TRUE(writer->begin_listing().ok());
  EXPECT_TRUE(writer->list_entry(desc, "test").ok());
  EXPECT_TRUE(writer->end_listing(ListingTally{}).ok());
  EXPECT_TRUE(writer->check_starting(desc).ok());
  EXPECT_TRUE(writer->check_running_long(desc).ok());
  // Not even the prolog is written, since that waits for begin_run.
  EXPECT_TRUE(record.writes.empty());
}

// Captured output a check may leave, and the text a parser must read back
// from the document.
struct HostileOutput {
  // Names the case in the check names and in failure traces.
  const char* what;
  std::string output;
  std::string read_back;
};

std::vector<HostileOutput> hostile_outputs() {
  // In the ill-formed case each bad byte gives one U+FFFD, so the encoded surrogate ED A0 80 gives
  // three and the cut-off C3 one. The string of controls is built with its length, 33, for 0x00 to
  // 0x1F and 0x7F, because it starts with a NUL. U+10FFFF, F4 8F BF BF, is a noncharacter too, but
  // XML allows it and it stays.
  return {
      {"failure text", failure_text, failure_text},
      {"colour escapes", "\x1b[31mred\x1b[0m\n", "\\u{1b}[31mred\\u{1b}[0m\n"},
      {"section ends", "a]]>b ]]]]> ]]>]]>", "a]]>b ]]]]> ]]>]]>"},
      {"processing instructions", "<?xml version='1.0'?><x/><??", "<?xml version='1.0'?><x/><??"},
      {"section starts", "<![CDATA[\n<![CDATA[]]>\r", "<![CDATA[\n<![CDATA[]]>\r"},
      {"CR LF", "line\r\nnext\r\n\r\r\n\n", "line\r\nnext\r\n\r\r\n\n"},
      {"markup as text", "a & b <c attr=\"1\"> &amp; &#x0; </c>",
       "a & b <c attr=\"1\"> &amp; &#x0; </c>"},
      {"ill-formed UTF-8", "bad\xff\xfe end \xed\xa0\x80 \xc3",
       "bad\xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd"},
      {"every C0 control and DEL",
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                   "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f",
                   33),
       "\\u{0}\\u{1}\\u{2}\\u{3}\\u{4}\\u{5}\\u{6}\\u{7}\\u{8}\t\n\\u{b}\\u{c}\r\\u{e}\\u{f}"
       "\\u{10}\\u{11}\\u{12}\\u{13}\\u{14}\\u{15}\\u{16}\\u{17}\\u{18}\\u{19}\\u{1a}\\u{1b}"
       "\\u{1c}\\u{1d}\\u{1e}\\u{1f}\x7f"},
      {"noncharacters", "\xef\xbf\xbe\xef\xbf\xbf \xf4\x8f\xbf\xbf \xef\xbf\xbd",
       "\\u{fffe}\\u{ffff} \xf4\x8f\xbf\xbf \xef\xbf\xbd"},
      {"only line feeds", "\n\n\n", "\n\n\n"},
  };
}

TEST(JunitReport, HostileOutputStaysWellFormedAndReadsBack) {
  REQUIRE_XMLLINT();
  const std::vector<HostileOutput> cases = hostile_outputs();
  // Output must be shown here, or the passing half of the checks would have no system-out to read
  // back.
  RecordedRun<JunitReportWriter> run(testing::output_shown(true));
  run.driver.plan(cases.size() * 2);
  for (const HostileOutput& c : cases) {
    run.driver.run({testing::integration_check(std::string("fails with ") + c.what),
                    CheckOutcome::failed(), std::nullopt, c.output});
    run.driver.run({testing::integration_check(std::string("passes with ") + c.what),
                    CheckOutcome::passed(), std::nullopt, c.output});
  }
  run.driver.end(1s);
  const std::string document = run.record.all();
  expect_valid_document(document);

  XmlChecker checker;
  for (std::size_t i = 0; i < cases.size() * 2; ++i) {
    SCOPED_TRACE(cases[i / 2].what);
    // XPath counts from 1 and each case has two elements, failing then passing: i = 5 reads
    // testcase[6], the passing one of cases[2].
    const std::string xpath =
        "/testsuites/testsuite/testcase[" + std::to_string(i + 1) + "]/system-out";
    EXPECT_EQ(checker.read_back(document, xpath), cases[i / 2].read_back);
  }
}

// Written in pieces, cut at every place (also within a character, between
// the bytes of "]]>" or of U+FFFE), the sections are what the whole gives.
TEST(CdataWrap, InPiecesCutAnywhereAsWhole) {
  // The last text is U+FFFE, U+FFFF, U+FFFD and U+FF01. All begin with the byte EF, and the first
  // three with EF BF, so a writer that has seen only the start of one cannot yet know whether to
  // keep or replace it.
  std::vector<std::string> texts = {
      "x]]>y", "]]]>", "<?<?", "a\n\nb",
      "\n]]>", "]]",   "<",    "\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd\xef\xbc\x81"};
  // Decoded first, as the expected text elsewhere in these tests is: neither cdata_wrap nor
  // CdataWriter is asked to mend ill-formed input here. A cut may still fall inside a character.
  for (const HostileOutput& c : hostile_outputs()) texts.push_back(util::decode_lossy(c.output));
  for (const std::string& text : texts) {
    const std::string whole = cdata_wrap(text);
    // Both places run from 0 to the full size, so empty pieces at the front, in the middle and at
    // the end are covered too. A text of 2 bytes gives 6 pairs, one of 5 bytes 21.
    for (std::size_t first = 0; first <= text.size(); ++first) {
      for (std::size_t second = first; second <= text.size(); ++second) {
        std::string pieces;
        CdataWriter writer;
        // One writer per pair of cuts, used in the order begin, add, end. It has to remember
        // across add calls what came before: "x]]>y" cut at 2 and 3 arrives as "x]", "]" and ">y",
        // and the ">" must still start a new section.
        writer.begin(pieces);
        writer.add(pieces, std::string_view(text).substr(0, first));
        writer.add(pieces, std::string_view(text).substr(first, second - first));
        writer.add(pieces, std::string_view(text).substr(second));
        writer.end(pieces);
        // ASSERT, so that the first bad cut ends the test and not thousands of them are printed.
        ASSERT_EQ(pieces, whole) << ::testing::PrintToString(text) << " cut at " << first << ", "
                                 << second;
      }
    }
  }
}

// An output far larger than the writer's pieces, of every awkward kind, and
// ill-formed UTF-8 across the places where a piece would end: the document
// holds exactly the sections of its whole decoded text.
TEST(JunitReport, LargeOutputWrittenInPiecesAsWhole) {
  std::string output;
  for (const HostileOutput& c : hostile_outputs()) {
    while (output.size() < (std::size_t{300} << 10)) output += c.output + "\xf0\x9f\x98";
  }
  output.append(std::size_t{70} << 10, '\xff');
  output.append(std::size_t{70} << 10, '\x01');
  RecordedRun<JunitReportWriter> run;
  run.driver.run_one(
      {testing::integration_check("floods"), CheckOutcome::failed(), std::nullopt, output});
  // Compares the joined writes, because where the pieces end is up to the writer. The expected
  // text decodes the whole output before wrapping it.
  EXPECT_EQ(run.record.all(), prolog + suite_start(1, 1, 0) +
                                  "<testcase classname=\"integration\" name=\"floods\" time=\"0\">"
                                  "<failure type=\"assert\"/><system-out>" +
                                  cdata_wrap(util::decode_lossy(output)) +
                                  "</system-out></testcase>" + tail);
  // A small run makes two writes, so more than three shows that the suite was split.
  EXPECT_GT(run.record.writes.size(), 3u) << "a large output is written in pieces";
}

// Each output on its own, so that one fault cannot hide behind another.
TEST(JunitReport, EachHostileOutputAloneIsWellFormed) {
  REQUIRE_XMLLINT();
  XmlChecker checker;
  for (const HostileOutput& c : hostile_outputs()) {
    SCOPED_TRACE(c.what);
    RecordedRun<JunitReportWriter> run;
    run.driver.run_one(
        {testing::integration_check("a"), CheckOutcome::failed(), std::nullopt, c.output});
    const std::string document = run.record.all();
    EXPECT_EQ(checker.problems(document), "");
    // The path goes through testcase because the suite has an empty system-out of its own, from
    // tail.
    EXPECT_EQ(checker.read_back(document, "//testcase/system-out"), c.read_back);
  }
}

TEST(JunitReport, HostileNamesAndMessagesReadBack) {
  REQUIRE_XMLLINT();
  CheckDesc unit = testing::integration_check("we\"ird::na<m>e & \tx\ny\rz\x1b\xff");
  // integration_check names are not split, so the kind is changed to unit to have "::" part the
  // name: `we"ird` becomes the class and the rest the test's name.
  unit.kind = CheckKind::unit;
  // "]]>" needs no cutting in an attribute, only its ">" replaced. The lone C3 at the end is
  // ill-formed and has to read back as U+FFFD.
  const std::string message = "line one\nline \"two\" & <three>\r\x01 ]]> \xc3";

  RecordedRun<JunitReportWriter> run;
  run.driver.plan(2);
  run.driver.run({unit, CheckOutcome::failed_with(message), std::nullopt, ""});
  run.driver.run({unit, CheckOutcome::time_limit_exceeded(), std::nullopt, ""});
  run.driver.end(1s);
  const std::string document = run.record.all();
  expect_valid_document(document);

  XmlChecker checker;
  EXPECT_EQ(checker.read_back(document, "/testsuites/testsuite/testcase[1]/@classname"), "we\"ird");
  // Tab, line feed and carriage return come back as themselves only because they were written as
  // references.
  EXPECT_EQ(checker.read_back(document, "/testsuites/testsuite/testcase[1]/@name"),
            "na<m>e & \tx\ny\rz\\u{1b}\xef\xbf\xbd");
  EXPECT_EQ(checker.read_back(document, "/testsuites/testsuite/testcase[1]/failure/@message"),
            "line one\nline \"two\" & <three>\r\\u{1} ]]> \xef\xbf\xbd");
  EXPECT_EQ(checker.read_back(document, "/testsuites/testsuite/testcase[2]/failure/@type"),
            "timeout");
  // A check past its time limit counts as a failure, beside the one that failed with a message.
  EXPECT_EQ(checker.read_back(document, "/testsuites/testsuite/@failures"), "2");
}

}  // namespace
}  // namespace harness
