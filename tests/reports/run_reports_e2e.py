#!/usr/bin/env python3
"""The reports of the real checker and of the harness probe, end to end.

usage: run_reports_e2e.py [--windows [--launcher WINE]] --bin DIR --scratch DIR
                          [unittest arguments, such as ReportsTest.test_json]
       run_reports_e2e.py --names [--windows]

DIR is the build's bin directory (new_alarm_intake, jov, fixtures/...).
With --windows the .exe programs run under Wine and every path handed to
them is written the way they see it (Z: and backslashes). The scratch
directory belongs to this test: it holds the temporary directory of the
checks, the compiled terminal description and the run logs.

Everything is judged from the outside: the exact bytes on standard output
and standard error (figures that vary matched by pattern), exit statuses,
the run log, JSON lines read back by Python's parser, JUnit documents
checked by xmllint and read back by ElementTree.

--names prints the cases of ReportsTest that apply to the build (--windows:
the Windows one), one a line, for CTest to register one test each; those
that take a minute of waiting are labelled slow.
"""
import argparse
import json
import os
import re
import select
import shutil
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

# The seeded order comes from the reference written apart from the C++ one,
# which also gives the unit tests their shuffle tables. No bytecode cache is
# written beside it: the source tree is not this test's to change.
sys.dont_write_bytecode = True
from intake_tests import checks, runner, shuffle_reference, wine

NAMES = ["message_file_body_accepted", "positional_mangled_body_rejected", "stdin_body_accepted"]
BACKTRACE_NOTE = "note: run with `CHECK_BACKTRACE=1` environment variable to display a backtrace\n"
ESC = "\x1b"

ARGS = argparse.Namespace()


def exe(name):
    suffix = ".exe" if ARGS.windows else ""
    return os.path.join(ARGS.bin, name + suffix)


def seen(path):
    """A host path as the program under test sees it."""
    if ARGS.windows:
        return wine.windows_path(path)
    return os.path.abspath(path)


def source_path(relative):
    return relative.replace("/", "\\") if ARGS.windows else relative


def command(program, *arguments):
    launcher = [ARGS.launcher] if ARGS.windows else []
    return launcher + [exe(program)] + list(arguments)


def environment(tool="jov", **extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CHECK_", "FAKE_JOV_", "TERM", "MSYSCON", "NO_COLOR"))}
    env["TMPDIR"] = TMP
    env["CHECK_BOOTSTRAP"] = "1"
    if ARGS.windows:
        env["WINEDEBUG"] = "-all"
    if tool == "jov":
        env["CHECK_TOOL_EXE_jov"] = seen(exe("jov"))
    elif tool == "fake":
        env["CHECK_TOOL_EXE_jov"] = seen(exe("fixtures/fake_jov"))
    for key, value in extra.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


class Done:
    def __init__(self, completed):
        self.status = completed.returncode
        self.raw = completed.stdout
        self.out = completed.stdout.decode("utf-8", errors="replace")
        self.err = completed.stderr.decode("utf-8", errors="replace")


def run(program, *arguments, env=None, stdout=subprocess.PIPE):
    completed = subprocess.run(command(program, *arguments), stdout=stdout,
                               stderr=subprocess.PIPE, env=env or environment(), timeout=120)
    if completed.stdout is None:
        completed.stdout = b""
    return Done(completed)


def intake(*arguments, **env):
    tool = env.pop("tool", "jov")
    return run("new_alarm_intake", *arguments, env=environment(tool, **env))


SUMMARY = (r"\ntest result: {verdict}\. {p} passed; {f} failed; {i} ignored; 0 measured; "
           r"{fo} filtered out; finished in \d+\.\d\ds\n\n")


def summary(verdict="ok", p=3, f=0, i=0, fo=0):
    return SUMMARY.format(verdict=verdict, p=p, f=f, i=i, fo=fo)


# A fake tool that schedules every body: the positional check, which needs
# a rejection, fails with a one-line message; the other two pass.
ONE_FAILS = {"tool": "fake", "FAKE_JOV_STDERR": "NEW-ALARM-SCHEDULED"}
# A fake tool that says nothing and exits 0: every check fails.
ALL_FAIL = {"tool": "fake"}


def failure_text_pattern(name, message, note):
    return (r"\nthread '" + re.escape(name) + r"' \(\d+\) panicked at " +
            re.escape(source_path("checks/intake_checks.cpp")) + r":\d+:\d+:\n" +
            re.escape(message) + r"\n" + (re.escape(BACKTRACE_NOTE) if note else ""))


# ---- console transcripts ----


def read_until(stream, needle, deadline):
    got = b""
    while needle not in got:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return got, False
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            return got, False
        got += chunk
    return got, True


def unsorted_seed(extra_args, **env):
    """A shuffle seed whose order of the three checks is not sorted."""
    for seed in range(1, 40):
        done = intake("-Zunstable-options", "--shuffle-seed", str(seed), "--test-threads", "1",
                      *extra_args, **env)
        order = re.findall(r"^test (\w+) \.\.\. ", done.out, re.M)
        if sorted(order) == NAMES and order != NAMES:
            return seed, order, done
    raise AssertionError("no seed gives an unsorted order")


# ---- colour ----

def compile_terminal():
    source = os.path.join(SCRATCH, "audit.src")
    with open(source, "w") as f:
        f.write("audit-term|terminal of the report tests,\n"
                "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"
                "audit-mono|terminal without colours,\n"
                "\tsgr0=\\E[0m,\n"
                # The usual entry of that name: no colours and no reset.
                "dumb|80-column dumb tty,\n"
                "\tam, cols#80, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n")
    directory = os.path.join(SCRATCH, "terminfo")
    subprocess.run(["tic", "-o", directory, source], check=True)
    return directory


def coloured(text, number):
    return f"{ESC}[3{number}m{text}{ESC}[0m"


def on_terminal(*args, **env):
    """Runs the checker with standard output on a pseudo-terminal."""
    import pty
    import tty
    master, slave = pty.openpty()
    tty.setraw(slave)  # no line-feed translation: the bytes as written
    tool = env.pop("tool", "jov")
    proc = subprocess.Popen(command("new_alarm_intake", *args), stdout=slave,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                            env=environment(tool, **env))
    os.close(slave)
    got = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if not select.select([master], [], [], 1)[0]:
            if proc.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal is gone once the program has ended
            break
        if not chunk:
            break
        got += chunk
    os.close(master)
    proc.wait(timeout=60)
    return proc.returncode, got.decode("utf-8", errors="replace")


# ---- write errors ----

FORMATS = [[], ["-q"], ["-Zunstable-options", "--format", "json"],
           ["-Zunstable-options", "--format", "junit"], ["--list"]]


def write_error_run(args, stdout):
    completed = subprocess.run(command("new_alarm_intake", *args), stdout=stdout,
                               stderr=subprocess.PIPE, env=environment(), timeout=120)
    return completed.returncode, completed.stderr.decode("utf-8", errors="replace")


# ---- JSON ----

JSON_KEYS = {
    ("suite", "discovery"): ["type", "event"],
    ("test", "discovered"): ["type", "event", "name", "ignore", "ignore_message", "source_path",
                             "start_line", "start_col", "end_line", "end_col"],
    ("suite", "completed"): ["type", "event", "tests", "benchmarks", "total", "ignored"],
    ("suite", "started"): ["type", "event", "test_count"],
    ("test", "started"): ["type", "event", "name"],
    ("test", "timeout"): ["type", "event", "name"],
    ("suite", "ok"): ["type", "event", "passed", "failed", "ignored", "measured", "filtered_out",
                      "exec_time"],
    ("suite", "failed"): ["type", "event", "passed", "failed", "ignored", "measured",
                          "filtered_out", "exec_time"],
}


# ---- a failure text with bytes every format must treat with care ----

HOSTILE = 'a "quote" \\ back <tag> & ]]> <?xml \x1b[31m \x7f\ttab\r\nCRLF'
# The same in the fake tool's escapes.
HOSTILE_ESCAPED = 'a "quote" \\\\ back <tag> & ]]> <?xml \\x1b[31m \\x7f\\ttab\\r\\nCRLF'


class ReportsTest(checks.Case):
    def matches(self, pattern, text, what):
        # A report spans lines: a dot matches a line feed in every pattern.
        return super().matches(pattern, text, what, re.S)

    def clean_run(self, done, status, what):
        self.equal(done.status, status, f"{what}: exit status")
        self.equal(done.err, "", f"{what}: standard error")
        self.expect("\r" not in done.out, f"{what}: a carriage return reached standard output")

    def machine_report_counts(self, done, fmt, what):
        """Parses a whole report strictly; gives (selected, reported, failed,
        ignored, result elements) as the document states them."""
        if fmt == "junit":
            self.xmllint(done.raw, what)
            try:
                suite = ET.fromstring(done.raw).find("testsuite")
            except ET.ParseError as e:
                self.expect(False, f"{what}: {e}: {done.out[:120]!r}")
                return None
            cases = suite.findall("testcase")
            return (int(suite.get("tests")), int(suite.get("failures")), int(suite.get("skipped")),
                    len(cases))
        lines = self.json_lines(done.out, what)
        if not lines:
            return None
        values = [dict(p) for p in lines]
        results = [v for v in values if v.get("type") == "test" and
                   v.get("event") in ("ok", "failed", "ignored")]
        last = values[-1]
        reported = sum(int(last.get(k, "0")) for k in ("passed", "failed", "ignored", "measured"))
        return (reported, int(last.get("failed", "0")), int(last.get("ignored", "0")),
                len([r for r in results if r["event"] != "ignored"]))

    # ---- console transcripts ----
    def test_parallel_pass(self):
        done = intake("--test-threads", "3")
        self.clean_run(done, 0, "parallel run")
        lines = r"".join(r"test (\w+) \.\.\. ok\n" for _ in NAMES)
        if self.matches(r"\nrunning 3 tests\n" + lines + summary(), done.out,
                        "parallel transcript"):
            found = re.findall(r"test (\w+) \.\.\. ok", done.out)
            self.equal(sorted(found), NAMES, "each check reported once")
        if not ARGS.windows:
            self.equal(os.listdir(TMP), [], "scratch homes left in the temporary directory")

    def test_serial_pass(self):
        done = intake("--test-threads", "1")
        self.clean_run(done, 0, "serial run")
        lines = "".join(f"test {re.escape(n)} \\.\\.\\. ok\\n" for n in NAMES)
        self.matches(r"\nrunning 3 tests\n" + lines + summary(), done.out, "serial transcript")

    def test_serial_label_at_start(self):
        # The fake tool takes 1.5 s; the label must be readable before the
        # result, through a pipe that is read as the bytes come.
        env = environment("fake", FAKE_JOV_STDERR="NEW-ALARM-SCHEDULED", FAKE_JOV_SLEEP_MS="1500")
        proc = subprocess.Popen(command("new_alarm_intake", "--test-threads", "1", "stdin"),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        try:
            start = time.monotonic()
            label = b"\nrunning 1 test\ntest stdin_body_accepted ... "
            got, ok = read_until(proc.stdout, label, start + 60)
            label_at = time.monotonic()
            self.expect(ok, f"label not seen: {got!r}")
            self.expect(b"ok" not in got[len(label):], f"result came with the label: {got!r}")
            rest, ok = read_until(proc.stdout, b"ok\n", label_at + 60)
            self.expect(ok, f"result not seen: {rest!r}")
            self.expect(time.monotonic() - label_at >= 1.0,
                        "the label came no earlier than the result")
            proc.stdout.read()
        finally:
            proc.wait(timeout=60)
        self.equal(proc.returncode, 0, "serial label run: exit status")

    def test_terse(self):
        for args in (["-q"], ["--format", "terse"], ["-q", "--test-threads", "1"]):
            done = intake(*args)
            self.clean_run(done, 0, f"terse {args}")
            self.matches(r"\nrunning 3 tests\n\.\.\." + summary(), done.out,
                         f"terse transcript {args}")
        # Durations never appear in the terse format.
        done = intake("-q", "-Zunstable-options", "--report-time")
        self.matches(r"\nrunning 3 tests\n\.\.\." + summary(), done.out, "terse with --report-time")
        # One failure after two dots: the progress ends their line first.
        done = intake("-q", "--test-threads", "1", **ONE_FAILS)
        self.equal(done.status, 101, "terse failing run: exit status")
        self.matches(r"\nrunning 3 tests\n\. 1/3\npositional_mangled_body_rejected --- FAILED\n\."
                     r"\nfailures:\n\n.*\nfailures:\n    positional_mangled_body_rejected\n" +
                     summary("FAILED", p=2, f=1), done.out, "terse failing transcript")

    def test_failing_pretty(self):
        message = "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED"
        done = intake("--test-threads", "1", **ONE_FAILS)
        self.equal(done.status, 101, "failing run: exit status")
        self.equal(done.err, "", "failing run: standard error")
        pattern = (r"\nrunning 3 tests\n"
                   r"test message_file_body_accepted \.\.\. ok\n"
                   r"test positional_mangled_body_rejected \.\.\. FAILED\n"
                   r"test stdin_body_accepted \.\.\. ok\n"
                   r"\nfailures:\n\n---- positional_mangled_body_rejected stdout ----\n" +
                   failure_text_pattern("positional_mangled_body_rejected", message, True) +
                   r"\n\nfailures:\n    positional_mangled_body_rejected\n" +
                   summary("FAILED", p=2, f=1))
        self.matches(pattern, done.out, "failing transcript")

    def test_shuffle_order(self):
        # The seeded order, worked out by the reference from the permutation's
        # definition, for the whole registry and for a selection of two.
        for selection in ([], ["accepted"]):
            selected = [n for n in NAMES if not selection or selection[0] in n]
            for seed in (0, 1, 2, 3, 7, 42, 2**63 + 5, 2**64 - 1):
                done = intake("-Zunstable-options", "--shuffle-seed", str(seed),
                              "--test-threads", "1", *selection)
                order = re.findall(r"^test (\w+) \.\.\. ", done.out, re.M)
                self.equal(order, shuffle_reference.shuffle(seed, selected),
                           f"order for seed {seed}, filter {selection}")

    def test_failures_section_order(self):
        # Every check fails; the run order is shuffled so that arrival order is
        # not name order. The outputs stand in arrival order, the names sorted,
        # and only the first failure of the process carries the backtrace note.
        seed, order, done = unsorted_seed([], **ALL_FAIL)
        self.equal(done.status, 101, "all failing: exit status")
        header = rf"\nrunning 3 tests \(shuffle seed: {seed}\)\n"
        lines = "".join(f"test {n} \\.\\.\\. FAILED\\n" for n in order)
        sections = ""
        for i, name in enumerate(order):
            message = ("expected non-zero exit; stderr=" if name.startswith("positional")
                       else "expected scheduled status; stderr=")
            sections += (f"---- {name} stdout ----\\n" +
                         failure_text_pattern(name, message, i == 0) + r"\n")
        names = "".join(f"    {n}\\n" for n in NAMES)
        self.matches(header + lines + r"\nfailures:\n\n" + sections + r"\nfailures:\n" + names +
                     summary("FAILED", p=0, f=3), done.out, f"all-failing transcript (seed {seed})")
        # The seed repeats the order.
        again = intake("-Zunstable-options", "--shuffle-seed", str(seed), "--test-threads", "1",
                       **ALL_FAIL)
        self.equal(re.findall(r"^test (\w+) \.\.\. ", again.out, re.M), order,
                   "seed repeats the order")

    def test_report_time(self):
        for threads in ("1", "3"):
            done = intake("-Zunstable-options", "--report-time", "--test-threads", threads)
            self.clean_run(done, 0, f"report-time, {threads} threads")
            lines = r"".join(r"test \w+ \.\.\. ok <\d+\.\d{3}s>\n" for _ in NAMES)
            self.matches(r"\nrunning 3 tests\n" + lines + summary(), done.out,
                         f"report-time transcript, {threads} threads")
        done = intake("-Zunstable-options", "--report-time", "--test-threads", "1", **ONE_FAILS)
        self.matches(r".*test positional_mangled_body_rejected \.\.\. FAILED <\d+\.\d{3}s>\n.*",
                     done.out, "report-time on a failure")

    def test_listing(self):
        listing = "".join(f"{n}: test\n" for n in NAMES)
        for args in (["--list"], ["--list", "-Zunstable-options", "--format", "junit"],
                     ["--list", "--test-threads", "1", "--color", "always"]):
            done = intake(*args, TERM="xterm")
            self.clean_run(done, 0, f"listing {args}")
            self.equal(done.out, listing + "\n3 tests, 0 benchmarks\n", f"listing {args}")
        done = intake("--list", "-q")
        self.clean_run(done, 0, "quiet listing")
        self.equal(done.out, listing, "quiet listing")
        done = intake("--list", "stdin")
        self.equal(done.out, "stdin_body_accepted: test\n\n1 test, 0 benchmarks\n",
                   "filtered listing")
        done = intake("--list", "nothing-matches")
        self.equal(done.out, "0 tests, 0 benchmarks\n", "empty listing")
        # A listing never reads the worker count.
        done = intake("--list", CHECK_THREADS="0")
        self.clean_run(done, 0, "listing with a bad CHECK_THREADS")

    def test_logfile(self):
        log = os.path.join(SCRATCH, "run.log")
        warning = "warning: `--logfile` is deprecated"
        with open(log, "w") as f:
            f.write("old content that must go\n" * 10)
        done = intake("--logfile", seen(log), "--test-threads", "1", "-Zunstable-options",
                      "--report-time")
        self.clean_run(done, 0, "logfile run")
        self.matches(re.escape(warning) + r"\nrunning 3 tests\n.*", done.out,
                     "warning then the header")
        with open(log, "rb") as f:
            lines = f.read().decode()
        self.matches("".join(f"ok {n} <\\d+\\.\\d{{3}}s>\\n" for n in NAMES), lines,
                     "run log with times")

        done = intake("--logfile", seen(log), "--test-threads", "1", **ONE_FAILS)
        with open(log, "rb") as f:
            self.equal(f.read().decode(), "ok message_file_body_accepted\n"
                       "failed positional_mangled_body_rejected\nok stdin_body_accepted\n",
                       "run log of a failing run")

        # A machine-readable report keeps standard output to itself: the warning
        # goes to standard error, on a line of its own.
        for args, start in ((["--format", "json"], '{ "type": "suite", "event": "started"'),
                            (["--format", "junit"], '<?xml version="1.0"'),
                            (["--format", "json", "--list"],
                             '{ "type": "suite", "event": "discovery"')):
            done = intake("--logfile", seen(log), "-Zunstable-options", *args)
            self.equal((done.status, done.err), (0, warning + "\n"),
                       f"logfile {args}: status, stderr")
            self.expect(done.out.startswith(start),
                        f"logfile {args}: report first: {done.out[:80]!r}")

        # Text for people keeps it in front of the report on standard output;
        # a JUnit listing is the pretty one.
        listing = "".join(f"{n}: test\n" for n in NAMES)
        for args in (["--list"], ["--list", "-Zunstable-options", "--format", "junit"]):
            done = intake(*args, "--logfile", seen(log))
            self.clean_run(done, 0, f"listing with a log file {args}")
            self.equal(done.out, warning + listing + "\n3 tests, 0 benchmarks\n",
                       f"listing with a log file {args}")
            with open(log, "rb") as f:
                self.equal(f.read().decode(), "".join(f"test {n}\n" for n in NAMES), "listing log")
        done = intake("--list", "-q", "--logfile", seen(log))
        self.clean_run(done, 0, "terse listing with a log file")
        self.equal(done.out, warning + listing, "terse listing with a log file")
        done = intake("-q", "--logfile", seen(log))
        self.clean_run(done, 0, "terse run with a log file")
        self.matches(re.escape(warning) + r"\nrunning 3 tests\n\.\.\." + summary(), done.out,
                     "terse run with a log file")

        # A log that cannot be written ends the run at its first line: the
        # result whose line failed is not reported, and no summary follows.
        done = intake("--logfile", seen("/dev/full"), "--test-threads", "1")
        self.equal(done.status, 101, "run log write error: exit status")
        self.equal(done.out, warning + "\nrunning 3 tests\ntest message_file_body_accepted ... ",
                   "run log write error: standard output")
        self.matches(r"error: io error when running tests: .+\n", done.err, "run log write error")
        done = intake("--list", "--logfile", seen("/dev/full"))
        self.equal(done.status, 101, "listing log write error: exit status")
        self.equal(done.out, warning + "message_file_body_accepted: test\n",
                   "listing log write error: standard output")
        self.matches(r"error: io error when listing tests: .+\n", done.err,
                     "listing log write error")

        missing = seen(os.path.join(SCRATCH, "no-such-dir", "run.log"))
        done = intake("--list", "--logfile", missing)
        self.equal(done.status, 101, "listing, log not creatable: exit status")
        self.matches(r"error: io error when listing tests: .+\n", done.err, "listing log error")
        self.equal(done.out, warning, "listing log error: standard output")
        done = intake("--logfile", missing)
        self.equal(done.status, 101, "run, log not creatable: exit status")
        self.matches(r"error: .+\n", done.err, "run log error")
        self.equal(done.out, warning, "run log error: no report output")

    def test_machine_reports_with_logfile_and_fail_fast(self):
        # Every combination: each document reads back whole, and its counts are
        # its result elements plus the ignored checks, also when fail-fast
        # stopped the run before every selected check finished.
        log = os.path.join(SCRATCH, "combo.log")
        warning = "warning: `--logfile` is deprecated\n"
        # A stopped run leaves the checks that still ran behind, their tools
        # with it. A fake tool that never reads its standard input ends on its
        # own; under Wine one that waits for the end of its input was seen to
        # wait for ever once the checker had gone, holding the checker's
        # standard error open (Wine hands a child its parent's own). Under Wine
        # a tool still being started when the checker ends was also seen never
        # to finish starting, so there a stopped run has one worker only.
        own_end = {"FAKE_JOV_READ_STDIN": "none"}
        tools = {"passing": {}, "one fails": dict(ONE_FAILS, **own_end),
                 "all fail": dict(ALL_FAIL, **own_end)}
        for fmt in ("json", "junit"):
            for logfile in (False, True):
                for fail_fast in (False, True):
                    if not logfile and not fail_fast:
                        continue  # the plain runs: test_json and test_junit
                    for threads in ("1", "3"):
                        for tool, env in tools.items():
                            if ARGS.windows and fail_fast and threads != "1" and tool != "passing":
                                continue
                            args = ["-Zunstable-options", "--format", fmt, "--test-threads",
                                    threads]
                            args += ["--logfile", seen(log)] if logfile else []
                            args += ["--fail-fast"] if fail_fast else []
                            what = f"{fmt}, {tool}, {threads} threads" + (
                                ", logfile" if logfile else "") + (", fail-fast" if fail_fast else "")
                            done = intake(*args, **dict(env))
                            self.equal(done.err, warning if logfile else "",
                                       f"{what}: standard error")
                            self.equal(done.status, 0 if tool == "passing" else 101,
                                       f"{what}: status")
                            counts = self.machine_report_counts(done, fmt, what)
                            if counts is None:
                                continue
                            tests, failed, ignored, elements = counts
                            self.equal(tests, elements + ignored,
                                       f"{what}: count against the elements")
                            stopped = fail_fast and tool != "passing"
                            if fmt == "junit" and not stopped:
                                self.equal(tests, 3, f"{what}: tests of a run that was not stopped")
                            if stopped:
                                # The first failure ends the run.
                                self.equal(failed, 1, f"{what}: failures of a stopped run")
                            if fmt == "junit" and tool == "all fail" and stopped:
                                self.equal(tests, 1, f"{what}: only the failed check counts")
        # An ignored check counts without an element of its own.
        for fmt in ("json", "junit"):
            for fail_fast in ([], ["--fail-fast"]):
                what = f"probe {fmt} {fail_fast}"
                done = run("fixtures/harness_probe", "basic", "-Zunstable-options", "--format", fmt,
                           "--logfile", seen(log), "--test-threads", "1", *fail_fast)
                self.equal((done.status, done.err), (0, warning), f"{what}: status and stderr")
                counts = self.machine_report_counts(done, fmt, what)
                if counts is not None:
                    self.equal(counts, (3, 0, 1, 2), f"{what}: tests, failures, skipped, elements")

    # ---- colour ----
    def test_colour(self):
        terminfo = compile_terminal()
        term = {"TERM": "audit-term", "TERMINFO": seen(terminfo)}
        done = intake("--color", "always", "--test-threads", "1", **term, **ONE_FAILS)
        self.equal(done.status, 101, "coloured failing run: exit status")
        ok, failed = coloured("ok", 2), coloured("FAILED", 1)
        self.expect(f"test message_file_body_accepted ... {ok}\n" in done.out, "green ok")
        self.expect(f"test positional_mangled_body_rejected ... {failed}\n" in done.out,
                    "red FAILED")
        self.expect(f"\ntest result: {failed}. 2 passed;" in done.out, "red FAILED in the summary")
        self.equal(done.out.count(ESC), 8, "escape sequences: three results and the summary")

        done = intake("--color", "always", "-q", **term)
        self.matches(r"\nrunning 3 tests\n" + re.escape(coloured(".", 2) * 3) +
                     r"\ntest result: " + re.escape(coloured("ok", 2)) + r"\. 3 passed.*", done.out,
                     "coloured terse dots")

        # A time suffix past the critical time is red, past the warning time yellow.
        for limits, number in (("0,0", 1), ("0,3600000", 3)):
            done = intake("--color", "always", "-Zunstable-options", "--report-time",
                          "--test-threads", "1", "stdin", CHECK_TIME_INTEGRATION=limits, **term)
            self.matches(r".*" + re.escape(coloured("ok", 2)) + re.escape(f"{ESC}[3{number}m") +
                         r" <\d+\.\d{3}s>" + re.escape(f"{ESC}[0m") + r"\n.*", done.out,
                         f"time suffix colour for {limits}")

        # No colours, but a reset: every coloured word is still followed by it.
        done = intake("--color", "always", "--test-threads", "1", TERM="audit-mono",
                      TERMINFO=seen(terminfo), **ONE_FAILS)
        self.expect(f"test message_file_body_accepted ... ok{ESC}[0m\n" in done.out and
                    f"test positional_mangled_body_rejected ... FAILED{ESC}[0m\n" in done.out,
                    f"colourless terminal: {done.out!r}")
        self.equal(done.out.count(ESC), 4, "colourless terminal: only the resets")

        # No description found, but the mintty console: its built-in sequences.
        mintty = {"TERM": "no-such-terminal-anywhere", "MSYSCON": "mintty.exe",
                  "TERMINFO_DIRS": seen(os.path.join(SCRATCH, "no-such-dir"))}
        done = intake("--color", "always", "--test-threads", "1", **mintty, **ONE_FAILS)
        self.expect(f"test positional_mangled_body_rejected ... {failed}\n" in done.out,
                    f"mintty: red FAILED: {done.out!r}")
        self.equal(done.out.count(ESC), 8, "mintty: escape sequences")

        # No description: the words go through the console fallback. On Windows
        # it sets console attributes, which a file does not show; elsewhere it
        # writes the ECMA-48 colour sequences.
        for env in ({}, {"TERM": "no-such-terminal-anywhere",
                         "TERMINFO_DIRS": seen(os.path.join(SCRATCH, "no-such-dir"))}):
            done = intake("--color", "always", "--test-threads", "1", **env, **ONE_FAILS)
            self.equal(done.status, 101, f"console fallback with {env}: exit status")
            if ARGS.windows:
                self.expect(ESC not in done.out and "test positional_mangled_body_rejected ... FAILED\n"
                            in done.out, f"console fallback with {env}: {done.out!r}")
                continue
            self.expect(f"test message_file_body_accepted ... {ok}\n" in done.out and
                        f"test positional_mangled_body_rejected ... {failed}\n" in done.out and
                        f"\ntest result: {failed}. 2 passed;" in done.out,
                        f"console fallback with {env}: {done.out!r}")
            self.equal(done.out.count(ESC), 8, f"console fallback with {env}: escape sequences")
            done = intake("--color", "always", "-q", **env)
            self.matches(r"\nrunning 3 tests\n" + re.escape(coloured(".", 2) * 3) +
                         r"\ntest result: " + re.escape(coloured("ok", 2)) + r"\. 3 passed.*",
                         done.out, f"console fallback with {env}: terse dots")

        # A description without colours or a reset: nothing but the text.
        done = intake("--color", "always", "--test-threads", "1", TERM="dumb",
                      TERMINFO=seen(terminfo), **ONE_FAILS)
        self.expect(ESC not in done.out and "test positional_mangled_body_rejected ... FAILED\n"
                    in done.out and "\ntest result: FAILED. 2 passed;" in done.out,
                    f"dumb terminal: {done.out!r}")

        for args in (["--color", "never"], ["--color", "auto"], []):
            done = intake(*args, **term, **ONE_FAILS)
            self.expect(ESC not in done.out, f"escape bytes with {args}")

    def test_colour_auto_on_terminal(self):
        term = {"TERM": "audit-term", "TERMINFO": seen(compile_terminal())}
        status, out = on_terminal("--test-threads", "1", **term)
        self.equal(status, 0, "auto colour on a terminal: exit status")
        self.equal(out.count(coloured("ok", 2)), 4, "auto colour on a terminal: green words")
        # Capture off: the checks may write to the same terminal, so no colour.
        status, out = on_terminal("--test-threads", "1", "--no-capture", **term)
        self.equal(status, 0, "auto colour with --no-capture: exit status")
        self.expect("3 passed" in out and ESC not in out, f"auto colour with --no-capture: {out!r}")

    def test_no_color_on_terminal(self):
        """NO_COLOR set and not empty turns colour off under `--color auto` (the
        default), whatever its value; `always` and `never` stay as they are."""
        term = {"TERM": "audit-term", "TERMINFO": seen(compile_terminal())}
        cases = [([], None, True), ([], "", True), ([], "1", False), ([], "0", False),
                 (["--color", "auto"], "yes", False), (["--color", "auto"], "", True),
                 (["--color", "always"], "1", True), (["--color", "always"], None, True),
                 (["--color", "never"], "1", False), (["--color", "never"], None, False)]
        for args, value, wanted in cases:
            what = f"{' '.join(args) or 'default'} with NO_COLOR={value!r}"
            status, out = on_terminal("--test-threads", "1", *args, NO_COLOR=value, **term)
            self.equal(status, 0, what + ": exit status")
            self.equal(out.count(coloured("ok", 2)), 4 if wanted else 0, what + ": green words")
            if not wanted:
                self.expect("3 passed" in out and ESC not in out, f"{what}: {out!r}")

    # ---- write errors ----
    def test_write_errors(self):
        for sink in ("/dev/full", "closed pipe"):
            if sink == "/dev/full":
                with open(sink, "wb") as full:
                    status, err = write_error_run(["--help"], full)
            else:
                read_end, write_end = os.pipe()
                os.close(read_end)
                status, err = write_error_run(["--help"], write_end)
                os.close(write_end)
            self.equal(status, 101, f"help to {sink}: exit status")
            self.matches(r"error: .+\n", err, f"help to {sink}: message")
        if not ARGS.windows:
            # Standard output closed by the parent: the run log opened later must
            # not take its place and receive the report.
            log = os.path.join(SCRATCH, "closed.log")
            for args in (["--test-threads", "1"], ["--test-threads", "1", "--list"]):
                completed = subprocess.run(
                    command("new_alarm_intake", "--logfile", seen(log), *args),
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment(),
                    preexec_fn=lambda: os.close(1), timeout=120)
                self.equal(completed.returncode, 101, f"closed standard output {args}: exit status")
                self.matches(r"error: io error when (running|listing) tests: .+\n",
                             completed.stderr.decode(errors="replace"), f"closed standard output {args}")
                with open(log, "rb") as f:
                    self.equal(f.read(), b"", f"closed standard output {args}: the run log")
        for args in FORMATS:
            what = "listing" if "--list" in args else "running"
            # Under Wine too: the write of the Windows program fails as "disk full".
            with open("/dev/full", "wb") as full:
                status, err = write_error_run(args, full)
            self.equal(status, 101, f"/dev/full {args}: exit status")
            self.matches(rf"error: io error when {what} tests: .+\n", err, f"/dev/full {args}")
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                status, err = write_error_run(args, write_end)
            finally:
                os.close(write_end)
            self.equal(status, 101, f"closed pipe {args}: exit status")
            self.matches(rf"(?:.*\n)?error: io error when {what} tests: .+\n", err,
                         f"closed pipe {args}")

    # ---- JSON ----
    def json_lines(self, out, what):
        self.expect(out.endswith("\n"), f"{what}: the stream does not end with a line feed")
        parsed = []
        for line in out.split("\n")[:-1]:
            try:
                pairs = json.loads(line, object_pairs_hook=list, parse_float=str, parse_int=str)
            except json.JSONDecodeError as e:
                self.expect(False, f"{what}: {line!r} is no JSON: {e}")
                continue
            parsed.append(pairs)
        return parsed

    def check_json_run(self, out, what, expected_results, time_part):
        lines = self.json_lines(out, what)
        results = {}
        started = []
        for pairs in lines:
            keys = [k for k, _ in pairs]
            values = dict(pairs)
            kind = (values.get("type"), values.get("event"))
            if keys[:3] == ["type", "name", "event"]:
                results[values["name"]] = (keys, values)
                continue
            if kind == ("test", "started"):
                started.append(values["name"])
            if self.expect(kind in JSON_KEYS, f"{what}: unknown line {pairs!r}"):
                self.equal(keys, JSON_KEYS[kind], f"{what}: keys of {kind}")
        self.equal(dict(lines[0]).get("test_count"), str(len(expected_results)),
                   f"{what}: test_count")
        self.equal(sorted(started), sorted(expected_results), f"{what}: started lines")
        self.equal(sorted(results), sorted(expected_results), f"{what}: result lines")
        for name, (event, extra) in expected_results.items():
            if name not in results:
                continue
            keys, values = results[name]
            wanted = ["type", "name", "event"] + (["exec_time"] if time_part else []) + extra
            self.equal(keys, wanted, f"{what}: keys of the result of {name}")
            self.equal(values["event"], event, f"{what}: event of {name}")
            if time_part:
                self.matches(r"\d+(\.\d+)?", values["exec_time"], f"{what}: exec_time of {name}")
        last = dict(lines[-1])
        self.matches(r"\d+(\.\d+)?", last.get("exec_time", ""), f"{what}: suite exec_time")
        return results, lines

    def test_json(self):
        passing = {n: ("ok", []) for n in NAMES}
        done = intake("-Zunstable-options", "--format", "json")
        self.clean_run(done, 0, "json run")
        self.check_json_run(done.out, "json run", passing, False)
        done = intake("-Zunstable-options", "--format", "json", "--report-time")
        self.clean_run(done, 0, "json report-time run")
        self.check_json_run(done.out, "json report-time run", passing, True)

        done = intake("-Zunstable-options", "--format", "json", "--test-threads", "1", **ONE_FAILS)
        self.equal(done.status, 101, "json failing run: exit status")
        failing = dict(passing)
        failing["positional_mangled_body_rejected"] = ("failed", ["stdout"])
        results, lines = self.check_json_run(done.out, "json failing run", failing, False)
        stdout = results.get("positional_mangled_body_rejected", ([], {}))[1].get("stdout", "")
        self.matches(failure_text_pattern("positional_mangled_body_rejected",
                                          "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED", True),
                     stdout, "json: the failure text in stdout")
        self.expect("\\n" in done.out and "\n" not in done.out.split("\n")[-2],
                    "line feeds escaped")
        self.equal(dict(lines[-1])["event"], "failed", "json failing run: verdict")

        done = intake("-Zunstable-options", "--format", "json", "--list")
        self.clean_run(done, 0, "json listing")
        lines = self.json_lines(done.out, "json listing")
        self.equal(len(lines), 5, "json listing: line count")
        for pairs in lines:
            values = dict(pairs)
            kind = (values["type"], values["event"])
            if self.expect(kind in JSON_KEYS, f"json listing: unknown line {pairs!r}"):
                self.equal([k for k, _ in pairs], JSON_KEYS[kind], f"json listing: keys of {kind}")
            if kind == ("test", "discovered"):
                self.equal(values["source_path"], source_path("checks/intake_checks.cpp"),
                           "json listing: source path")
                self.equal((values["ignore"], values["ignore_message"]), (False, ""),
                           "json listing")
        self.equal([dict(p)["name"] for p in lines[1:4]], NAMES, "json listing: names in order")
        self.equal(dict(lines[4]), {"type": "suite", "event": "completed", "tests": "3",
                                    "benchmarks": "0", "total": "3", "ignored": "0"}, "json listing end")

        # A shuffled run names its seed; given back, the seed repeats the order.
        done = intake("-Zunstable-options", "--format", "json", "--shuffle", "--test-threads", "1")
        lines = self.json_lines(done.out, "json shuffled run")
        first = lines[0] if lines else []
        self.equal([k for k, _ in first], ["type", "event", "test_count", "shuffle_seed"],
                   "json shuffled run: keys of the start line")
        seed = dict(first).get("shuffle_seed", "")
        if self.matches(r"\d+", seed, "json shuffled run: seed"):
            order = [dict(p)["name"] for p in lines if dict(p).get("event") == "started"
                     and dict(p).get("type") == "test"]
            again = intake("-Zunstable-options", "--format", "json", "--shuffle-seed", seed,
                           "--test-threads", "1")
            again_lines = self.json_lines(again.out, "json reseeded run")
            self.equal(dict(again_lines[0]).get("shuffle_seed") if again_lines else None, seed,
                       "json reseeded run: the seed")
            self.equal([dict(p)["name"] for p in again_lines if dict(p).get("event") == "started"
                        and dict(p).get("type") == "test"], order, "json reseeded run: the order")

        # The probe: an ignored check, output of a passing check shown on request.
        done = run("fixtures/harness_probe", "basic", "-Zunstable-options", "--format", "json",
                   "--show-output", "--test-threads", "1")
        self.check_json_run(done.out, "probe json",
                            {"a_passes": ("ok", []), "b_prints": ("ok", ["stdout"]),
                             "c_ignored": ("ignored", [])}, False)

    # ---- JUnit ----
    def xmllint(self, document, what):
        path = os.path.join(SCRATCH, "report.xml")
        with open(path, "wb") as f:
            f.write(document)
        checked = subprocess.run(["xmllint", "--noout", path], capture_output=True)
        self.equal(checked.returncode, 0,
                   f"{what}: xmllint: {checked.stderr.decode(errors='replace')}")

    def junit_document(self, done, what):
        self.expect(done.out.endswith("\n") and done.out.count("\n") == 1,
                    f"{what}: not a single line ended by a line feed")
        self.expect(done.out.startswith('<?xml version="1.0" encoding="UTF-8"?><testsuites>'
                                        '<testsuite name="test" package="test" id="0" errors="0" '),
                    f"{what}: prolog and suite: {done.out[:160]!r}")
        self.expect(done.out.endswith("<system-out/><system-err/></testsuite></testsuites>\n"),
                    f"{what}: end of the document")
        self.xmllint(done.raw, what)
        return ET.fromstring(done.raw)

    def test_junit(self):
        done = intake("-Zunstable-options", "--format", "junit")
        self.clean_run(done, 0, "junit run")
        root = self.junit_document(done, "junit run")
        suite = root.find("testsuite")
        self.equal((suite.get("failures"), suite.get("tests"), suite.get("skipped")),
                   ("0", "3", "0"), "junit run: counts")
        cases = suite.findall("testcase")
        self.equal(sorted(c.get("name") for c in cases), NAMES, "junit run: testcases")
        for case in cases:
            self.equal((case.get("classname"), case.get("time"), list(case)), ("integration", "0",
                                                                               []),
                       f"junit run: testcase {case.get('name')}")
        self.matches(r'.*" >(<testcase classname="integration" name="\w+" time="0"/>){3}<system-out/>.*',
                     done.out, "junit run: passing testcases are empty elements")

        done = intake("-Zunstable-options", "--format", "junit", "--test-threads", "1", **ONE_FAILS)
        self.equal(done.status, 101, "junit failing run: exit status")
        root = self.junit_document(done, "junit failing run")
        suite = root.find("testsuite")
        self.equal((suite.get("failures"), suite.get("tests")), ("1", "3"), "junit failing: counts")
        failing = [c for c in suite.findall("testcase") if c.find("failure") is not None]
        self.equal([c.get("name") for c in failing], ["positional_mangled_body_rejected"],
                   "junit failing: the failed testcase")
        if failing:
            failure = failing[0].find("failure")
            self.equal(failure.attrib, {"type": "assert"}, "junit failing: failure element")
            self.matches(failure_text_pattern("positional_mangled_body_rejected",
                                              "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED", True),
                         failing[0].findtext("system-out"), "junit failing: output in CDATA")
            self.expect("<system-out><![CDATA[]]>&#xA;<![CDATA[thread 'positional" in done.out,
                        "junit failing: output split at line feeds")

        done = run("fixtures/harness_probe", "basic", "-Zunstable-options", "--format", "junit",
                   "--show-output", "--test-threads", "1")
        root = self.junit_document(done, "probe junit")
        suite = root.find("testsuite")
        self.equal((suite.get("tests"), suite.get("skipped")), ("3", "1"), "probe junit: counts")
        cases = {c.get("name"): c for c in suite.findall("testcase")}
        self.equal(sorted(cases), ["a_passes", "b_prints"], "probe junit: ignored check left out")
        if "b_prints" in cases:
            self.equal(cases["b_prints"].findtext("system-out"),
                       "printed to stdout by a check\nprinted to stderr by a check\n",
                       "probe junit: shown output of a passing check")

        done = intake("-Zunstable-options", "--format", "junit", "nothing-matches")
        self.clean_run(done, 0, "junit empty run")
        root = self.junit_document(done, "junit empty run")
        self.equal(root.find("testsuite").get("tests"), "0", "junit empty run: tests")

    # ---- a failure text with bytes every format must treat with care ----
    def test_hostile_failure_text(self):
        env = {"tool": "fake", "FAKE_JOV_STDERR": HOSTILE_ESCAPED}
        text_pattern = failure_text_pattern("stdin_body_accepted",
                                            "expected scheduled status; stderr=" + HOSTILE, True)
        done = intake("stdin", **env)
        self.equal(done.status, 101, "hostile text: exit status")
        self.matches(r".*\n---- stdin_body_accepted stdout ----\n" + text_pattern + r"\n\nfailures:.*",
                     done.out, "hostile text: the pretty section holds the bytes as they came")

        done = intake("stdin", "-Zunstable-options", "--format", "json", **env)
        results, _ = self.check_json_run(done.out, "hostile json", {"stdin_body_accepted":
                                                                    ("failed", ["stdout"])}, False)
        stdout = results.get("stdin_body_accepted", ([], {}))[1].get("stdout", "")
        self.matches(text_pattern, stdout, "hostile json: stdout reads back as written")
        for escaped in ('\\"quote\\"', "\\\\ back", "\\u001b[31m", "\\u007f", "\\ttab\\r\\nCRLF"):
            self.expect(escaped in done.out, f"hostile json: {escaped!r} not in the line")

        done = intake("stdin", "-Zunstable-options", "--format", "junit", **env)
        root = self.junit_document(done, "hostile junit")
        case = root.find("testsuite").find("testcase")
        # XML cannot carry ESC at all: it is shown as a visible escape; the
        # carriage return survives as a character reference.
        wanted = re.compile(failure_text_pattern(
            "stdin_body_accepted",
            "expected scheduled status; stderr=" + HOSTILE.replace("\x1b", "\\u{1b}"), True), re.S)
        text = case.findtext("system-out") if case is not None else None
        self.expect(text is not None and wanted.fullmatch(text) is not None,
                    f"hostile junit: system-out reads back as {text!r}")

    # ---- long runs (slow: a minute) ----
    def test_running_long(self):
        # Two checks of 61 s each. With two workers each is announced once, in
        # start order, before the results; with one worker never.
        env = environment("fake", FAKE_JOV_STDERR="NEW-ALARM-SCHEDULED", FAKE_JOV_SLEEP_MS="61000")
        runs = {
            "pretty": ["--test-threads", "2", "accepted"],
            "json": ["--test-threads", "2", "accepted", "-Zunstable-options", "--format", "json"],
            "serial": ["--test-threads", "1", "accepted"],
        }
        procs = {k: subprocess.Popen(command("new_alarm_intake", *a), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env) for k, a in runs.items()}
        outs = {}
        for key, proc in procs.items():
            out, err = proc.communicate(timeout=400)
            outs[key] = out.decode()
            self.equal((proc.returncode, err.decode()), (0, ""), f"{key}: exit status and stderr")
        notices = ("test message_file_body_accepted has been running for over 60 seconds\n"
                   "test stdin_body_accepted has been running for over 60 seconds\n")
        self.matches(r"\nrunning 2 tests\n" + re.escape(notices) +
                     r"test \w+ \.\.\. ok\ntest \w+ \.\.\. ok\n" + summary(p=2, fo=1),
                     outs["pretty"], "long-run notices")
        self.matches(r"\nrunning 2 tests\ntest message_file_body_accepted \.\.\. ok\n"
                     r"test stdin_body_accepted \.\.\. ok\n" + summary(p=2, fo=1), outs["serial"],
                     "no notice with one worker")
        lines = [dict(p) for p in self.json_lines(outs["json"], "long-run json")]
        events = [(d["type"], d["event"], d.get("name")) for d in lines]
        self.equal(events[:5], [("suite", "started", None),
                                ("test", "started", "message_file_body_accepted"),
                                ("test", "started", "stdin_body_accepted"),
                                ("test", "timeout", "message_file_body_accepted"),
                                ("test", "timeout", "stdin_body_accepted")], "long-run json events")
        self.equal(sorted(e[2] for e in events[5:7] if e[1] == "ok"),
                   ["message_file_body_accepted", "stdin_body_accepted"], "long-run json results")

    # ---- enforced time limits ----
    def test_time_limits(self):
        # A critical time of 0 ms: every check passes but counts as too slow.
        limits = {"CHECK_TIME_INTEGRATION": "0,0"}
        base = ["-Zunstable-options", "--ensure-time", "--test-threads", "1"]
        done = intake(*base, **limits)
        self.equal(done.status, 101, "ensure-time: exit status")
        lines = "".join(f"test {n} \\.\\.\\. FAILED \\(time limit exceeded\\) <\\d+\\.\\d{{3}}s>\\n"
                        for n in NAMES)
        names = "".join(f"    {n}\\n" for n in NAMES)
        self.matches(r"\nrunning 3 tests\n" + lines + r"\nfailures \(time limit exceeded\):\n"
                     r"\nfailures \(time limit exceeded\):\n" + names + summary("FAILED", p=0, f=3),
                     done.out, "ensure-time pretty transcript")

        done = intake(*base, "-q", **limits)
        self.equal(done.status, 101, "ensure-time terse: exit status")
        lines = "".join(f"{n} --- FAILED\\n" for n in NAMES)
        self.matches(r"\nrunning 3 tests\n" + lines + r"\nfailures:\n\nfailures:\n" +
                     summary("FAILED", p=0, f=3), done.out, "ensure-time terse transcript")

        done = intake(*base, "--format", "json", **limits)
        self.check_json_run(done.out, "ensure-time json", {n: ("failed",
                                                               ["reason"]) for n in NAMES}, True)
        self.expect(done.out.count(', "reason": "time limit exceeded" }\n') == 3,
                    "ensure-time json reason")

        done = intake(*base, "--format", "junit", **limits)
        root = self.junit_document(done, "ensure-time junit")
        for case in root.find("testsuite").findall("testcase"):
            self.equal([(child.tag, child.attrib) for child in case], [("failure",
                                                                        {"type": "timeout"})],
                       f"ensure-time junit: {case.get('name')}")
            self.matches(r"\d+(\.\d+)?", case.get("time"), "ensure-time junit: time")

    # ---- exit statuses ----
    def test_exit_statuses(self):
        done = intake("--help")
        self.clean_run(done, 0, "help")
        self.expect(done.out.startswith("Usage: "), f"help text: {done.out[:40]!r}")

        for args, message in ((["--bogus"], "Unrecognized option: 'bogus'"),
                              (["--color"], "Argument to option 'color' missing"),
                              (["--test-threads", "0"],
                               "argument for --test-threads must not be 0")):
            done = intake(*args)
            self.equal((done.status, done.out, done.err), (101, "", f"error: {message}\n"),
                       f"bad command line {args}")

        for args, filtered in ((["nothing-matches"], 3), (["--exact", "stdin"], 3),
                               (["--ignored"], 3)):
            done = intake(*args)
            self.clean_run(done, 0, f"selecting nothing {args}")
            self.matches(r"\nrunning 0 tests\n" + summary(p=0, fo=filtered), done.out,
                         f"selecting nothing {args}")
        done = intake("stdin", "--skip", "nothing")
        self.clean_run(done, 0, "one selected")
        self.matches(r"\nrunning 1 test\ntest stdin_body_accepted \.\.\. ok\n" + summary(p=1, fo=2),
                     done.out, "one selected")
        # Two filters, one matching two names: each selected once, in registry order.
        done = intake("--test-threads", "1", "stdin", "accepted", "message")
        self.matches(r"\nrunning 2 tests\ntest message_file_body_accepted \.\.\. ok\n"
                     r"test stdin_body_accepted \.\.\. ok\n" + summary(p=2, fo=1), done.out,
                     "union of filters")
        done = intake("--test-threads", "1", "--skip", "accepted")
        self.matches(r"\nrunning 1 test\ntest positional_mangled_body_rejected \.\.\. ok\n" +
                     summary(p=1, fo=2), done.out, "skip")
        done = intake("--skip", "accepted", "--exact")
        self.clean_run(done, 0, "exact skip skips nothing")
        self.expect("3 passed" in done.out, "exact skip skips nothing")

        done = intake("-Zunstable-options", "--bench")
        self.clean_run(done, 0, "--bench without --test")
        # Reported from the main thread as each is started: in start order, also
        # with several workers.
        self.matches(r"\nrunning 3 tests\n" + "".join(f"test {n} \\.\\.\\. ignored\\n" for n in NAMES) +
                     summary(p=0, i=3), done.out, "--bench without --test")

        done = intake("--test-threads", "1", **ALL_FAIL)
        self.equal(done.status, 101, "every check failing: exit status")
        done = intake("--test-threads", "1", "-Zunstable-options", "--fail-fast", **ALL_FAIL)
        self.equal(done.status, 101, "fail-fast: exit status")
        self.matches(r"\nrunning 3 tests\ntest message_file_body_accepted \.\.\. FAILED\n\nfailures:.*" +
                     summary("FAILED", p=0,
                             f=1), done.out, "fail-fast stops after the first failure")

        for value in ("0", "-1", " 2", "2x", "18446744073709551616"):
            for args in ([], ["-Zunstable-options", "--format", "json"],
                         ["-Zunstable-options", "--format", "junit"]):
                done = intake(*args, CHECK_THREADS=value)
                self.equal((done.status, done.out), (101, ""), f"CHECK_THREADS={value!r} {args}")
                self.matches(r"\nthread 'main' \(\d+\) panicked at [^\n]+:\d+:\d+:\n" +
                             re.escape(f"CHECK_THREADS is `{value}`, should be a positive integer.") +
                             r"\n.*", done.err, f"CHECK_THREADS={value!r}: message")
        done = intake(CHECK_THREADS="+3")
        self.clean_run(done, 0, "CHECK_THREADS=+3")
        done = intake("--test-threads", "2", CHECK_THREADS="bad")
        self.clean_run(done, 0, "CHECK_THREADS not read with --test-threads")

    # ---- the probe's registries ----
    def test_probe_sections(self):
        done = run("fixtures/harness_probe", "basic", "--show-output", "--test-threads", "1")
        self.equal(done.status, 0, "probe --show-output: exit status")
        self.matches(r"\nrunning 3 tests\ntest a_passes \.\.\. ok\ntest b_prints \.\.\. ok\n"
                     r"test c_ignored \.\.\. ignored\n"
                     r"\nsuccesses:\n\n---- b_prints stdout ----\nprinted to stdout by a check\n"
                     r"printed to stderr by a check\n\n"
                     r"\nsuccesses:\n    a_passes\n    b_prints\n" + summary(p=2, i=1), done.out,
                     "probe successes section")
        done = run("fixtures/harness_probe", "basic", "-q", "--test-threads", "1")
        self.matches(r"\nrunning 3 tests\n\.\.i" + summary(p=2, i=1), done.out, "probe terse")

        log = os.path.join(SCRATCH, "probe.log")
        done = run("fixtures/harness_probe", "failing", "--logfile", seen(log),
                   "--test-threads", "1")
        self.equal(done.status, 101, "probe failing: exit status")
        with open(log) as f:
            self.equal(f.read(), "ok a_passes\nfailed b_fails\n", "probe failing: run log")


# A minute of waiting for the long-run notices.
SLOW = {"running_long"}
# A Linux pseudo-terminal is no Windows console.
POSIX_ONLY = {"colour_auto_on_terminal", "no_color_on_terminal"}


def case_names(config):
    """The cases that apply to the build, the slow ones labelled so."""
    names = [n[len("test_"):] for n in unittest.TestLoader().getTestCaseNames(ReportsTest)]
    return [n + " slow" if n in SLOW else n for n in names
            if not (config.windows and n in POSIX_ONLY)]


def setUpModule():
    global SCRATCH, TMP
    SCRATCH = ARGS.scratch
    shutil.rmtree(SCRATCH, ignore_errors=True)
    TMP = os.path.join(SCRATCH, "tmp")
    os.makedirs(TMP)


def main():
    def more_options(parser):
        parser.add_argument("--launcher", default="wine")
    # The scratch directory stays for a look when a case failed.
    runner.main(ARGS, paths=("bin", "scratch"), names=case_names, more_options=more_options,
                after_success=lambda: shutil.rmtree(SCRATCH, ignore_errors=True))


if __name__ == "__main__":
    main()
