// Compares, for every entry of the installed terminfo database, the bytes
// this program sends for "setaf" 0-15 and for its reset capability with
// what ncurses' tput prints for the same entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/terminal/sequence_terminal.h"
#include "harness/terminal/terminfo_description.h"
#include "harness/terminal/terminfo_expand.h"

namespace harness {
namespace {

namespace fs = std::filesystem;

// Holds two tests that treat tput as the reference for terminfo expansion. Both parse compiled
// entries, have tput write its bytes to files in a randomly named scratch directory, read those
// back and compare them with what capability_bytes returns. The first takes its entries from the
// installed database and runs tput from eight threads before a single-threaded comparison; the
// second compiles its own entries with tic from a table of capability strings. Mismatches are
// collected and reported together at the end, after the scratch directory is removed, so one
// difference doesn't hide the next.
struct Entry {
  std::string directory;  // the database directory, for TERMINFO
  std::string name;
  std::string bytes;
};

// Reads in binary so that no byte is translated. A file that can't be opened gives an empty
// string, so a tput output that was never written compares like an empty one.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<Entry> database_entries() {
  std::vector<Entry> entries;
  for (const char* directory : {"/usr/share/terminfo", "/lib/terminfo"}) {
    std::error_code error;
    // A directory this system lacks is skipped. A name found in both directories gives two
    // entries, told apart by their directory.
    if (!fs::is_directory(directory, error)) continue;
    for (const auto& item : fs::recursive_directory_iterator(directory, error)) {
      if (!item.is_regular_file(error)) continue;
      entries.push_back({directory, item.path().filename().string(), read_all(item.path())});
    }
  }
  // Directory iteration has no fixed order; sorting keeps the indexes, and so the scratch
  // directory numbers and the report, the same from run to run.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.directory, a.name) < std::tie(b.directory, b.name);
  });
  return entries;
}

// Inside single quotes the shell takes every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. The result
// can be quoted again, as run_tput does when it wraps a script that already holds quoted names.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Makes terminal sequences readable in a report without the terminal acting on them: ESC [ m
// becomes \x1b[m. A backslash is written as \x5c, so an escape in the output can't be confused
// with literal text.
std::string printable(const std::string& bytes) {
  std::string out;
  for (char byte : bytes) {
    // Where char is signed, a byte such as 0x9B would otherwise be negative and print as a
    // sign-extended int instead of two digits.
    auto c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += byte;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

// Runs tput for each capability of one entry, leaving its output in files.
void run_tput(const Entry& entry, const std::string& reset, const fs::path& out) {
  fs::create_directories(out);
  // TERMINFO is searched first, so tput reads the entry from the directory it was listed under
  // even when another directory has the same name.
  std::string prefix = "TERMINFO=" + shell_quoted(entry.directory) + " TERMINFO_DIRS= tput -T " +
                       shell_quoted(entry.name) + " ";
  // One shell runs all sixteen colors, each into a file named after its number. The redirection
  // creates the file even when tput fails, which then reads back as no output.
  std::string script = "cd " + shell_quoted(out.string()) +
                       " && for n in 0 1 2 3 4 5 6 7 8 9 10 11 "
                       "12 13 14 15; do " +
                       prefix + "setaf $n > $n 2>/dev/null; done";
  if (!reset.empty()) script += "; " + prefix + reset + " > reset 2>/dev/null";
  std::string command = "sh -c " + shell_quoted(script);
  (void)std::system(command.c_str());
}

TEST(TerminfoDatabaseTest, SetafAndResetMatchTput) {
  if (std::system("tput -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tput is not installed";
  std::vector<Entry> entries = database_entries();
  // Fails instead of skipping, since a comparison over a few entries would pass while proving
  // little.
  ASSERT_GT(entries.size(), 100u) << "the terminfo database is not installed";

  // Entries, descriptions, resets and the numbered scratch directories all share one index, so
  // entries must not be reordered from here on.
  std::vector<TerminalDescription> descriptions(entries.size());
  std::vector<std::string> resets(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto parsed = parse_compiled_entry(entries[i].bytes);
    ASSERT_TRUE(parsed.ok()) << entries[i].directory << "/" << entries[i].name << ": "
                             << parsed.error().describe();
    descriptions[i] = std::move(*parsed);
    // The first name present is the one tput is asked for. The order has to lead to the same
    // capability that reset_capability picks, because the two results are compared below. An entry
    // with none of them keeps an empty name, and run_tput leaves its reset out.
    for (const char* name : {"sgr0", "sgr", "op"}) {
      if (descriptions[i].string_capability(name) != nullptr) {
        resets[i] = name;
        break;
      }
    }
  }

  fs::path scratch =
      fs::temp_directory_path() / ("terminfo-compare-" + std::to_string(std::random_device{}()));
  // Each fetch-and-increment hands an index to exactly one worker, and a worker stops at its first
  // index past the end. Workers only read the shared vectors and write to their own entry's
  // directory, so they need no lock.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < entries.size(); i = next++) {
        run_tput(entries[i], resets[i], scratch / std::to_string(i));
      }
    });
  }
  // The output files are complete only once every worker has ended.
  for (std::thread& worker : workers) worker.join();

  std::size_t compared = 0;
  std::vector<std::string> mismatches;
  std::vector<std::string> unexpanded_resets;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string label = entries[i].directory + "/" + entries[i].name;
    fs::path out = scratch / std::to_string(i);
    // Made anew for each entry, so nothing stored by one terminal's capabilities reaches
    // another's.
    ExpansionVariables variables;
    if (const std::string* setaf = descriptions[i].string_capability("setaf")) {
      for (int n = 0; n < 16; ++n) {
        const CapabilityParameter parameter = n;
        auto ours = capability_bytes(*setaf, std::span(&parameter, 1), variables);
        std::string theirs = read_all(out / std::to_string(n));
        ++compared;
        std::string shown = ours.ok() ? printable(*ours) : "error " + ours.error().message;
        // A failed expansion counts as a mismatch even when tput printed nothing; testing ok()
        // first also keeps the result from being read on an error.
        if (!ours.ok() || *ours != theirs) {
          mismatches.push_back(label + " setaf " + std::to_string(n) + ": ours " + shown +
                               ", tput " + printable(theirs));
        }
      }
    }
    if (const std::string* reset = reset_capability(descriptions[i])) {
      auto ours = capability_bytes(*reset, {}, variables);
      std::string theirs = read_all(out / "reset");
      ++compared;
      std::string shown = ours.ok() ? printable(*ours) : "error " + ours.error().message;
      // Given no parameters, tput sends a capability unexpanded (its padding
      // removed all the same); we expand every capability we send. Where
      // the capability holds a '%' the two may differ, and tput must then
      // have sent the unexpanded text.
      bool unexpanded = reset->find('%') != std::string::npos && theirs == strip_padding(*reset);
      if (ours.ok() && *ours == theirs) continue;
      // For a capability a%%b, tput sends a%%b and the expansion gives a%b: that goes to the list
      // that is only printed. Other differences fail the test.
      std::string line =
          label + " " + resets[i] + ": ours " + shown + ", tput " + printable(theirs);
      (unexpanded ? unexpanded_resets : mismatches).push_back(line);
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  std::ostringstream report;
  for (const std::string& line : mismatches) report << line << "\n";
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " of " << compared
                                  << " sequences differ:\n"
                                  << report.str();
  std::printf("compared %zu sequences of %zu entries\n", compared, entries.size());
  std::printf("%zu resets that tput sends unexpanded differ from their expansion:\n",
              unexpanded_resets.size());
  for (const std::string& line : unexpanded_resets) std::printf("  %s\n", line.c_str());
}

}  // namespace
}  // namespace harness

namespace harness {
namespace {

// Capability strings that exercise the parameter language and the odd
// padding forms, each compiled by tic and expanded by tput.
const char* const oracle_strings[] = {
    // padding
    "A$<5>B",
    "A$<.5>B",
    "A$<5x>B",
    "A$<5*/>B",
    "A$<5/*>B",
    "A$<>B",
    "A$<x>B",
    "A$$<5>B",
    "A$<5B",
    "A$",
    "A$<",
    "$<5>",
    "A$<1.25*>B",
    "A$<5>>B",
    "A$<5.x>B",
    "$<3a>bc>",
    "$5<",
    "%p1%d$<%p1%d>Z",
    "%'$'%c<3>x",
    "%p1%d$<%p1%d.%p1%d*>Z",
    // numbers and flags
    "%p1%d",
    "%p1%02d",
    "%p1%:-3d|",
    "%p1%#x",
    "%p1%#o",
    "%p1%o",
    "%p1%x",
    "%p1%X",
    "%p1%#X",
    "%p1%5.3d|",
    "%p1%.0d|",
    "%p1% d",
    "%p1%3d",
    "%p1%:-5x|",
    "%p1%03o",
    "%p1%.2x",
    // arithmetic, logic, comparison
    "%p1%{10}%/%d",
    "%p1%{3}%m%d",
    "%p1%{2}%*%d",
    "%p1%{0}%/%d",
    "%p1%{0}%m%d",
    "%p1%{100}%-%d",
    "%p1%{100}%+%d",
    "%p1%!%d",
    "%p1%~%d",
    "%p1%{6}%&%d",
    "%p1%{6}%|%d",
    "%p1%{6}%^%d",
    "%p1%{6}%<%d",
    "%p1%{6}%>%d",
    "%p1%{7}%=%d",
    "%p1%{1}%A%d",
    "%{0}%p1%O%d",
    "%p1%'a'%+%c",
    "%p1%'0'%+%c",
    "%p1%c|",
    "%i%p1%d",
    "%p1%{2147483647}%+%d",
    // variables and conditionals
    "%p1%PA%gA%gA%+%d",
    "%p1%Pz%gz%d",
    "%ga%d",
    "%?%p1%{5}%>%tbig%esmall%;",
    "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{7}%=%tseven%eother%;",
    "%?%p1%t%?%p1%{8}%<%tlow%ehigh%;%ezero%;!",
    "%?%p1%tyes%;",
    "x%%y",
    "%?%p1%{3}%>%t%p1%d%;",
    "\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
};

// In terminfo source a comma ends a capability and a caret starts a control character, so both are
// escaped: %^ becomes %\^. Backslashes pass through unchanged, which lets the table write \E for
// tic to turn into the escape byte.
std::string terminfo_source_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ',' || c == '^') out += '\\';
    out += c;
  }
  return out;
}

TEST(TerminfoOracleTest, ExpansionAndPaddingMatchTput) {
  if (std::system("tput -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tput is not installed";
  fs::path scratch =
      fs::temp_directory_path() / ("terminfo-oracle-" + std::to_string(std::random_device{}()));
  fs::create_directories(scratch);
  std::string source;
  const std::size_t count = std::size(oracle_strings);
  for (std::size_t i = 0; i < count; ++i) {
    // Every string is stored as setaf, a capability tput accepts with a numeric parameter,
    // whatever the string really does.
    source += "oracle" + std::to_string(i) +
              "|oracle entry,\n\tsetaf=" + terminfo_source_text(oracle_strings[i]) + ",\n";
  }
  {
    // The inner scope closes the file, and so flushes it, before tic reads it.
    std::ofstream file(scratch / "oracle.ti", std::ios::binary);
    file << source;
  }
  std::string db = (scratch / "db").string();
  std::string tic = "tic -o " + shell_quoted(db) + " " +
                    shell_quoted((scratch / "oracle.ti").string()) + " 2>/dev/null";
  ASSERT_EQ(std::system(tic.c_str()), 0);

  std::vector<std::string> mismatches;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "oracle" + std::to_string(i);
    // tic files an entry under the first letter of its name, here always o.
    auto parsed = parse_compiled_entry(read_all(fs::path(db) / "o" / name));
    ASSERT_TRUE(parsed.ok()) << name;
    // Taken from the compiled entry and not from the table, so both sides expand the bytes tic
    // produced.
    const std::string* setaf = parsed->string_capability("setaf");
    ASSERT_NE(setaf, nullptr) << name;
    // The values reach different branches and widths. In the last table string, 7 gives \E[37m, 12
    // gives \E[94m (12 - 8 = 4) and 300 gives \E[38;5;300m; 0 takes the false branch of a plain %t
    // test.
    for (int n : {0, 1, 7, 12, 300}) {
      fs::path out = scratch / (name + "-" + std::to_string(n));
      std::string command = "TERMINFO=" + shell_quoted(db) + " tput -T " + name + " setaf " +
                            std::to_string(n) + " > " + shell_quoted(out.string()) + " 2>/dev/null";
      (void)std::system(command.c_str());
      const CapabilityParameter parameter = n;
      // Fresh for each value, as each tput is a new process that remembers nothing from the
      // previous one.
      ExpansionVariables variables;
      auto ours = capability_bytes(*setaf, std::span(&parameter, 1), variables);
      std::string theirs = read_all(out);
      if (!ours.ok() || *ours != theirs) {
        mismatches.push_back(std::string(oracle_strings[i]) + " with " + std::to_string(n) +
                             ": ours " +
                             (ours.ok() ? printable(*ours) : "error " + ours.error().message) +
                             ", tput " + printable(theirs));
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  std::ostringstream report;
  for (const std::string& line : mismatches) report << line << "\n";
  EXPECT_TRUE(mismatches.empty()) << report.str();
}

}  // namespace
}  // namespace harness
