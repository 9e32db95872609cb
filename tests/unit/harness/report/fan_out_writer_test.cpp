/*
 * Checks that the writer made by make_fan_out_writer passes events on to its writers in the order
 * they were given. drive sends a fixed series of nine events, and a Journaling writer turns an
 * event into one line of a journal it shares with the others, so the order of the lines is the
 * order of the calls. The tests compare that journal with one kept by a single writer, then let a
 * chosen writer fail at a chosen event, and last look at whose verdict comes back. The journal
 * must outlive the writers, which hold only a reference to it.
 */
#include "harness/report/fan_out_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/status_try.h"

namespace harness {
namespace {

using namespace std::chrono_literals;
using Journal = std::vector<std::string>;

// Writes "<its name> <event>" into a journal shared with the other writers,
// so that the journal shows who was told what, and in which order. An
// event whose line starts with `fail_at` fails; end_run gives `verdict`.
class Journaling final : public ReportWriter {
 public:
  Journaling(std::string name, Journal& journal, std::optional<std::string> fail_at = {},
             bool verdict = true)
      : name_(std::move(name)),
        journal_(journal),
        fail_at_(std::move(fail_at)),
        verdict_(verdict) {}

  platform::Status begin_listing() override { return note("begin_listing"); }
  platform::Status list_entry(const CheckDesc& desc, std::string_view type_word) override {
    return note("list " + desc.name + " " + std::string(type_word));
  }
  platform::Status end_listing(const ListingTally& tally) override {
    return note("end_listing " + std::to_string(tally.checks));
  }
  platform::Status begin_run(std::size_t count, std::optional<std::uint64_t> seed) override {
    return note("begin_run " + std::to_string(count) + " " + std::to_string(seed.value_or(0)));
  }
  platform::Status check_starting(const CheckDesc& desc) override {
    return note("starting " + desc.name);
  }
  platform::Status check_running_long(const CheckDesc& desc) override {
    return note("long " + desc.name);
  }
  platform::Status check_finished(const CheckDesc& desc, const CheckOutcome& outcome,
                                  std::optional<Duration> duration, std::string_view output,
                                  const RunTally& tally) override {
    // The kind goes in as its number, a missing duration as 0, and of the tally only the passed
    // count, so the line for drive's finished check ends with "5 said 1".
    return note("finished " + desc.name + " " + std::to_string(static_cast<int>(outcome.kind)) +
                " " + std::to_string(duration.value_or(0ns).count()) + " " + std::string(output) +
                " " + std::to_string(tally.passed));
  }
  platform::Result<bool> end_run(const RunTally& tally) override {
    platform::Status s = note("end_run " + std::to_string(tally.failed));
    // The error is handed on before the verdict is looked at, so a failing end_run never gives
    // verdict_.
    if (!s.ok()) return std::move(s).error();
    return verdict_;
  }

 private:
  platform::Status note(const std::string& line) {
    // rfind with start 0 can match only at the front, which makes this a prefix test: "list b"
    // hits "list b benchmark" but not "list a test". The writer's name is not part of the matched
    // text. A failing event returns before the push and so leaves no line.
    if (fail_at_ && line.rfind(*fail_at_, 0) == 0) {
      return platform::make_error(platform::ErrorKind::broken_pipe, name_ + " failed");
    }
    journal_.push_back(name_ + " " + line);
    return {};
  }

  std::string name_;
  Journal& journal_;
  std::optional<std::string> fail_at_;
  bool verdict_;
};

CheckDesc named(std::string name) {
  CheckDesc desc;
  desc.name = std::move(name);
  return desc;
}

std::unique_ptr<ReportWriter> fan_out(std::vector<std::unique_ptr<ReportWriter>> writers) {
  return make_fan_out_writer(std::move(writers));
}

// A listing and a run, every kind of event with its arguments.
platform::Status drive(ReportWriter& writer) {
  // The counts show up again in the journal: "end_listing 2", the passed count at the end of the
  // finished line, and "end_run 1" for the failed count.
  ListingTally listed;
  listed.checks = 2;
  RunTally tally;
  tally.passed = 1;
  tally.failed = 1;
  // INTAKE_TRY leaves drive with the error as soon as an event fails. No later event can then add
  // a line, which is what lets a test judge by the last line of the journal.
  INTAKE_TRY(writer.begin_listing());
  INTAKE_TRY(writer.list_entry(named("a"), "test"));
  INTAKE_TRY(writer.list_entry(named("b"), "benchmark"));
  INTAKE_TRY(writer.end_listing(listed));
  INTAKE_TRY(writer.begin_run(2, 7));
  INTAKE_TRY(writer.check_starting(named("a")));
  INTAKE_TRY(writer.check_running_long(named("a")));
  INTAKE_TRY(writer.check_finished(named("a"), CheckOutcome::failed(), 5ns, "said", tally));
  // end_run gives a Result instead of a Status, so its error is taken out by hand. The verdict is
  // dropped: drive tells only whether all events went through.
  platform::Result<bool> verdict = writer.end_run(tally);
  if (!verdict.ok()) return std::move(verdict).error();
  return {};
}

TEST(FanOut, EveryEventReachesEachWriterInTheirOrder) {
  Journal journal;
  std::vector<std::unique_ptr<ReportWriter>> writers;
  writers.push_back(std::make_unique<Journaling>("first", journal));
  writers.push_back(std::make_unique<Journaling>("second", journal));
  ASSERT_TRUE(drive(*fan_out(std::move(writers))).ok());

  Journal alone;
  Journaling single("first", alone);
  ASSERT_TRUE(drive(single).ok());
  // Nine calls in drive make nine lines. Without the count, two empty journals would also compare
  // equal below.
  ASSERT_EQ(alone.size(), 9u);

  // Each event goes to the first, then the second, before the next event.
  Journal expected;
  for (const std::string& line : alone) {
    expected.push_back(line);
    // Puts "second" in place of the leading "first": "first begin_run 2 7" becomes "second
    // begin_run 2 7".
    expected.push_back("second" + line.substr(std::string("first").size()));
  }
  EXPECT_EQ(journal, expected);
}

TEST(FanOut, AnErrorEndsTheEventThereAndIsReturned) {
  // Each string is the start of one line that drive causes. "list b" picks the second entry, so
  // that this failure follows a list_entry that went well.
  for (const std::string at : {"begin_listing", "list b", "end_listing", "begin_run", "starting",
                               "long", "finished", "end_run"}) {
    for (const std::size_t failing : {0u, 1u}) {
      Journal journal;
      std::vector<std::unique_ptr<ReportWriter>> writers;
      // A typed empty optional, because the two arms of the ?: below need a common type, and
      // std::string and std::nullopt have none.
      const std::optional<std::string> none;
      writers.push_back(std::make_unique<Journaling>("first", journal, failing == 0 ? at : none));
      writers.push_back(std::make_unique<Journaling>("second", journal, failing == 1 ? at : none));
      const platform::Status s = drive(*fan_out(std::move(writers)));
      ASSERT_FALSE(s.ok()) << at;
      EXPECT_EQ(s.error().message, failing == 0 ? "first failed" : "second failed") << at;
      // The first writer failing: the second never hears of the event, the
      // journal ends with the event before. The second failing: the first
      // had the event already.
      if (failing == 0 && at == "begin_listing") {
        EXPECT_TRUE(journal.empty());
        continue;
      }
      ASSERT_FALSE(journal.empty()) << at;
      const std::string& last = journal.back();
      if (failing == 0) {
        EXPECT_EQ(last.rfind("second ", 0), 0u) << at << ": " << last;
        // With "list b" the last line is "second list a test": both writers had finished the event
        // before.
        EXPECT_EQ(last.find(" " + at), std::string::npos) << at << ": " << last;
      } else {
        EXPECT_EQ(last.rfind("first " + at, 0), 0u) << at << ": " << last;
      }
    }
  }
}

TEST(FanOut, VerdictIsTheFirstWritersAndEveryoneEndsTheRun) {
  for (const bool verdict : {false, true}) {
    Journal journal;
    std::vector<std::unique_ptr<ReportWriter>> writers;
    // The two writers give opposite verdicts, in both combinations. A result joined with "or"
    // would fail the round with false first, one joined with "and" the round with true first.
    writers.push_back(std::make_unique<Journaling>("first", journal, std::nullopt, verdict));
    writers.push_back(std::make_unique<Journaling>("second", journal, std::nullopt, !verdict));
    RunTally tally;
    const platform::Result<bool> given = fan_out(std::move(writers))->end_run(tally);
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(*given, verdict);
    // A false verdict is not an error, so the second writer is still told in both rounds. The 0 is
    // the failed count of an untouched tally.
    EXPECT_EQ(journal, (Journal{"first end_run 0", "second end_run 0"}));
  }
}

}  // namespace
}  // namespace harness
