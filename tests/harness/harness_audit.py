#!/usr/bin/env python3
"""Black-box checks of the harness: command line, settings, execution, colour.

usage: harness_audit.py --source DIR --bin DIR [--exe-suffix .exe]
                        [--windows] [--launcher PROGRAM]... [unittest arguments]
       harness_audit.py --names

A group is a case of HarnessAuditTest: command_line, settings, execution,
terminal. The programs run are the
real checker (new_alarm_intake) and the harness probe fixture, in fresh
processes, behind the launcher when one is given (Wine). Every case looks at
the exit status and at both standard streams byte for byte: what a user or
a build pipeline would see.

--names prints the groups, one a line with its labels beyond e2e, for CTest
to register one test each; those that compile descriptions with tic and ask
tput for the bytes they should produce (labelled terminfo) only when those
programs are at hand.
"""
import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from intake_tests import checks, runner, wine


HINT = (b"note: run with `CHECK_BACKTRACE=1` environment variable to display a "
        b"backtrace\n")

# Every variable that steers the harness: a case starts from none of them.
HARNESS_VARIABLES = [
    "CHECK_NOCAPTURE", "CHECK_SHUFFLE", "CHECK_SHUFFLE_SEED", "CHECK_TIME_UNIT",
    "CHECK_TIME_INTEGRATION", "CHECK_TIME_DOC", "CHECK_BOOTSTRAP", "CHECK_THREADS",
    "CHECK_BACKTRACE", "CHECK_MIN_STACK",
]


class Runner:
    def __init__(self, args):
        self.launcher = args.launcher
        self.bin = args.bin
        self.suffix = args.exe_suffix
        self.windows = args.windows
        self.source = args.source

    def program(self, name):
        if name == "checker":
            path = os.path.join(self.bin, "new_alarm_intake" + self.suffix)
        else:
            path = os.path.join(self.bin, "fixtures", name + self.suffix)
        return self.launcher + [path]

    def run(self, name, arguments, env=None, stdout=subprocess.PIPE):
        environment = {k: v for k, v in os.environ.items() if k not in HARNESS_VARIABLES}
        if self.launcher:
            # Wine's own notes on standard error are no output of the program.
            environment.setdefault("WINEDEBUG", "-all")
        environment.update(env or {})
        # Values given as bytes reach the child byte for byte.
        environment = {k.encode(): v if isinstance(v, bytes) else v.encode()
                       for k, v in environment.items()}
        done = subprocess.run(self.program(name) + arguments, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, env=environment,
                              timeout=120)
        return done.returncode, done.stdout or b"", done.stderr


def show(arguments, env):
    settings = " ".join(f"{k}={v!r}" for k, v in (env or {}).items())
    return f"[{settings}] {' '.join(repr(a) for a in arguments)}"


# ---------------------------------------------------------------- command line

# (arguments, environment, message): each is refused with "error: " and the
# message on standard error, status 101 and nothing on standard output.
REFUSED = [
    (["--help", "--bogus"], {}, "Unrecognized option: 'bogus'"),
    (["--bogus", "--help"], {}, "Unrecognized option: 'bogus'"),
    (["-h", "--help"], {}, "Option 'help' given more than once"),
    (["--h", "-h"], {}, "Option 'help' given more than once"),
    (["-q", "--quiet"], {}, "Option 'quiet' given more than once"),
    (["--nocapture", "--nocapture"], {}, "Option 'nocapture' given more than once"),
    # Repetitions are named in table order, not in the order they were met.
    (["--color=never", "--color=never", "--list", "--list"], {},
     "Option 'list' given more than once"),
    (["-Z", "unstable-options", "-Zunstable-options"], {"CHECK_BOOTSTRAP": ""},
     "Option 'Z' given more than once"),
    (["--color"], {}, "Argument to option 'color' missing"),
    (["-Z"], {}, "Argument to option 'Z' missing"),
    (["--color="], {}, "argument for --color must be auto, always, or never (was )"),
    (["--color=Always"], {}, "argument for --color must be auto, always, or never (was Always)"),
    (["--list=yes"], {}, "Option 'list' does not take an argument"),
    (["--list="], {}, "Option 'list' does not take an argument"),
    (["--h=x"], {}, "Option 'h' does not take an argument"),
    (["-qx"], {}, "Unrecognized option: 'x'"),
    (["--lis"], {}, "Unrecognized option: 'lis'"),
    (["--LIST"], {}, "Unrecognized option: 'LIST'"),
    (["--format=json"], {},
     'the "json" format is only accepted on a development-channel build with -Z unstable-options'),
    (["--format", "junit"], {},
     'the "junit" format is only accepted on a development-channel build with -Z '
     'unstable-options'),
    (["--format", "--list"], {},
     "argument for --format must be pretty, terse, json or junit (was --list)"),
    (["-Z", "unstable-options"], {},
     "the option `Z` is only accepted on a development-channel build"),
    (["-Z", "unstable"], {"CHECK_BOOTSTRAP": "1"}, "Unrecognized option to `Z`"),
    (["--fail-fast", "--force-run-in-process"], {},
     'the "force-run-in-process" flag is only accepted on a development-channel build with -Z '
     'unstable-options'),
    (["--ensure-time", "--report-time"], {},
     'the "report-time" flag is only accepted on a development-channel build with -Z '
     'unstable-options'),
    (["--shuffle"], {}, 'the "shuffle" flag is only accepted on a development-channel build '
     'with -Z unstable-options'),
    (["--shuffle-seed", "7"], {}, 'the "shuffle-seed" option is only accepted on a '
     'development-channel build with -Z unstable-options'),
    (["-Zunstable-options", "--shuffle-seed=-1"], {"CHECK_BOOTSTRAP": "0"},
     "argument for --shuffle-seed must be a number (error: invalid digit found in string)"),
    (["--test-threads", "0"], {}, "argument for --test-threads must not be 0"),
    (["--test-threads", "-1"], {},
     "argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
    (["--test-threads="], {}, "argument for --test-threads must be a number > 0 (error: "
     "cannot parse integer from empty string)"),
    (["--test-threads", "18446744073709551616"], {}, "argument for --test-threads must be a "
     "number > 0 (error: number too large to fit in target type)"),
    (["--ignored", "--include-ignored", "--color=bad"], {},
     "the options --include-ignored and --ignored are mutually exclusive"),
    # A bad threshold variable is never read while the flag is refused.
    (["--report-time"], {"CHECK_TIME_UNIT": "bad"},
     'the "report-time" flag is only accepted on a development-channel build with -Z '
     'unstable-options'),
]


# -------------------------------------------------------------------- settings

SETTING_FAULTS = [
    ({"CHECK_BOOTSTRAP": "1", "CHECK_TIME_INTEGRATION": "600,300"}, ["--report-time"],
     "cli/command_line", "Test execution warn time should be less or equal to the critical time"),
    ({"CHECK_BOOTSTRAP": "1", "CHECK_TIME_INTEGRATION": "500, 900"}, ["--ensure-time"],
     "cli/command_line",
     "Duration value in variable CHECK_TIME_INTEGRATION is expected to be a number, but got  900"),
    ({"CHECK_BOOTSTRAP": "1", "CHECK_TIME_DOC": "1,2,3"}, ["--report-time"], "cli/command_line",
     "Duration value in variable CHECK_TIME_DOC is expected to be a number, but got 2,3"),
    ({"CHECK_BOOTSTRAP": "1", "CHECK_TIME_UNIT": "12"}, ["--report-time", "--ensure-time"],
     "cli/command_line",
     "Duration variable CHECK_TIME_UNIT expected to have 2 numbers separated by comma, but got 12"),
    # Read in the order unit, integration, doc: the first bad one is named.
    ({"CHECK_BOOTSTRAP": "1", "CHECK_TIME_UNIT": "x,1", "CHECK_TIME_DOC": "5,1"},
     ["--report-time"], "cli/command_line",
     "Duration value in variable CHECK_TIME_UNIT is expected to be a number, but got x"),
    ({"CHECK_BOOTSTRAP": "1", "CHECK_SHUFFLE_SEED": "-3"}, [], "cli/command_line",
     "CHECK_SHUFFLE_SEED is `-3`, should be a number."),
    ({"CHECK_BOOTSTRAP": "1", "CHECK_SHUFFLE_SEED": ""}, ["--list"], "cli/command_line",
     "CHECK_SHUFFLE_SEED is ``, should be a number."),
    ({"CHECK_THREADS": "0"}, [], "run/worker_count", "CHECK_THREADS is `0`, should be a positive "
     "integer."),
    ({"CHECK_THREADS": " 2"}, ["--format=terse"], "run/worker_count",
     "CHECK_THREADS is ` 2`, should be a positive integer."),
]


def fatal_pattern(runner, file, message):
    separator = b"\\\\" if runner.windows else b"/"
    file = file.replace("/", separator.decode())
    return (rb"\nthread 'main' \(\d+\) panicked at harness" + separator + file.encode() +
            rb"\.cpp:[1-9]\d*:[1-9]\d*:\n" + re.escape(message.encode()) + rb"\n")


# ------------------------------------------------------------------- execution


# -------------------------------------------------------------------- terminal

def compiled_entry(scratch, name):
    """Compiles the installed description of `name` into scratch with tic."""
    source = subprocess.run(["infocmp", "-x", name], stdout=subprocess.PIPE, check=True).stdout
    path = os.path.join(scratch, "source")
    with open(path, "wb") as f:
        f.write(source)
    subprocess.run(["tic", "-x", "-o", scratch, path], check=True, stderr=subprocess.DEVNULL)


def tput(name, *capability):
    return subprocess.run(["tput", "-T", name] + list(capability), stdout=subprocess.PIPE,
                          check=True).stdout


def run_on_pty(runner, arguments, env):
    """Runs the probe with a pseudo-terminal as standard output, one check at
    a time, so that uncaptured output cannot come between a name and its
    result."""
    arguments = arguments + ["--test-threads=1"]
    leader, follower = pty.openpty()
    try:
        status, _, err = runner.run("harness_probe", arguments, env, stdout=follower)
        os.close(follower)
        follower = -1
        out = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the follower side is closed and drained
                break
            if not chunk:
                break
            out += chunk
    finally:
        if follower >= 0:
            os.close(follower)
        os.close(leader)
    # The terminal's line discipline turns each line feed into CR LF.
    return status, out.replace(b"\r\n", b"\n"), err


class HarnessAuditTest(checks.Case):
    def setUp(self):
        self.runner = Runner(CONFIG)

    def test_command_line(self):
        runner = self.runner
        reference = open(os.path.join(runner.source, "tests", "data", "help.txt"), "rb").read()
        usage, _, body = reference.partition(b"\n")
        helps = {}
        # Help wins over any bad value or setting: nothing else is validated.
        for arguments, env in [
            (["-h"], {}),
            (["--help"], {}),
            (["--h"], {}),
            (["--color=bad", "--test-threads=0", "-h", "--format", "json"], {}),
            (["-Z", "nonsense", "--shuffle-seed=x", "--help"], {}),
            (["-Zunstable-options", "--report-time", "--help"],
             {"CHECK_BOOTSTRAP": "1", "CHECK_TIME_UNIT": "9,1", "CHECK_SHUFFLE_SEED": "x"}),
        ]:
            status, out, err = runner.run("checker", arguments, env)
            what = show(arguments, env)
            self.equal(status, 0, f"{what}: exit status")
            self.equal(err, b"", f"{what}: standard error")
            first, _, rest = out.partition(b"\n")
            self.expect(re.fullmatch(rb"Usage: .*new_alarm_intake(\.exe)? \[OPTIONS\] \[FILTERS\.\.\.\]",
                                     first) is not None, f"{what}: usage line {first!r}")
            self.equal(rest, body, f"{what}: help body")
            helps[tuple(arguments)] = out
        self.expect(len(set(helps.values())) == 1,
                    "the help differs between the ways of asking for it")

        for arguments, env, message in REFUSED:
            status, out, err = runner.run("checker", arguments, env)
            what = show(arguments, env)
            self.equal(status, 101, f"{what}: exit status")
            self.equal(out, b"", f"{what}: standard output")
            self.equal(err, b"error: " + message.encode() + b"\n", f"{what}: standard error")

        # Accepted forms reach the listing, which shows that parsing went through.
        for arguments, env in [
            (["--list", "--nocapture", "--no-capture"], {}),
            (["--list", "--test-threads", "+4", "--color=never", "--format=terse", "-q"], {}),
            (["--list", "--Z=unstable-options", "--format", "json"], {"CHECK_BOOTSTRAP": "0"}),
            (["--list", "-qZunstable-options", "--shuffle"], {"CHECK_BOOTSTRAP": ""}),
            (["--list", "--skip", "zz", "--skip", "yy", "-", ""], {}),
            # A bad threshold variable counts only with a time flag.
            (["--list"], {"CHECK_TIME_UNIT": "bad", "CHECK_SHUFFLE_SEED": "bad"}),
        ]:
            status, out, err = runner.run("checker", arguments, env)
            what = show(arguments, env)
            self.equal(status, 0, f"{what}: exit status")
            self.equal(err, b"", f"{what}: standard error")
            self.expect(b"stdin_body_accepted" in out,
                        f"{what}: no listing on standard output: {out!r}")

        # "--" ends the options: "--list" after it is a filter, so the run goes
        # on, selects nothing and passes.
        status, out, err = runner.run("harness_probe", ["basic", "a_", "--", "--list", "b_"])
        self.equal(status, 0, "filters after --: exit status")
        self.expect(b"running 2 tests\n" in out, f"filters after --: selected checks in {out!r}")
        self.expect(b": test\n" not in out, "filters after --: listing mode came on")

        # Without -Z the development-only variables are never looked at.
        status, out, err = runner.run("harness_probe", ["basic", "--list"],
                                      {"CHECK_SHUFFLE": "1", "CHECK_SHUFFLE_SEED": "x"})
        self.equal((status, err), (0, b""), "shuffle variables without -Z")

    def test_settings(self):
        runner = self.runner
        for env, arguments, file, message in SETTING_FAULTS:
            arguments = (["-Z", "unstable-options"] if "CHECK_BOOTSTRAP" in env else []) + arguments
            status, out, err = runner.run("checker", arguments, env)
            what = show(arguments, env)
            self.equal(status, 101, f"{what}: exit status")
            self.equal(out, b"", f"{what}: standard output")
            self.expect(re.fullmatch(fatal_pattern(runner, file, message) + re.escape(HINT), err)
                        is not None, f"{what}: standard error {err!r}")

        # The backtrace setting shapes the main thread's text as it does a check's.
        env = {"CHECK_THREADS": "none", "CHECK_BACKTRACE": "1"}
        status, out, err = runner.run("checker", [], env)
        message = "CHECK_THREADS is `none`, should be a positive integer."
        self.expect(status == 101 and out == b"",
                    f"short backtrace: status {status}, output {out!r}")
        head = re.match(fatal_pattern(runner, "run/worker_count", message) + rb"stack backtrace:\n",
                        err)
        self.expect(head is not None, f"short backtrace: standard error {err!r}")
        self.expect(err.endswith(b"`CHECK_BACKTRACE=full` to show every frame.\n") and HINT not in err,
                    f"short backtrace: closing note in {err!r}")

        # Invalid CHECK_THREADS stops even the terse and JSON runs before any report output.
        for arguments in (["-q"], ["-Zunstable-options", "--format=json"]):
            status, out, err = runner.run("checker", arguments,
                                          {"CHECK_THREADS": "-1", "CHECK_BOOTSTRAP": "1"})
            self.equal((status, out), (101, b""), f"{arguments} with CHECK_THREADS=-1")

        # CHECK_THREADS is only read for a run without --test-threads.
        for arguments in (["basic", "--test-threads", "2"], ["basic", "--list"]):
            status, out, err = runner.run("harness_probe", arguments, {"CHECK_THREADS": "0"})
            self.equal((status, err), (0, b""), f"{arguments} with CHECK_THREADS=0")

        if not runner.windows:
            # A value that is no text counts as unset, except for the gate, which
            # only asks whether the variable is there.
            status, out, err = runner.run(
                "checker", ["-Zunstable-options", "--report-time", "--list"],
                {"CHECK_BOOTSTRAP": b"\xff", "CHECK_TIME_UNIT": b"\xff,1"})
            self.equal((status, err), (0, b""), "non-text settings")

    def test_execution(self):
        runner = self.runner
        failure_text = (rb"\nthread 'b_fails' \(\d+\) panicked at tests" +
                        (rb"\\" if runner.windows else rb"/") +
                        rb"fixtures" + (rb"\\" if runner.windows else rb"/") +
                        rb"harness_probe\.cpp:\d+:\d+:\nthe probe's failure\n" + re.escape(HINT))
        section = rb"---- b_fails stdout ----\nprinted before failing\n" + failure_text + rb"\n"

        # Captured (the default, and CHECK_NOCAPTURE=0): the printed line and then
        # the failure text, both in the failure section; nothing on stderr.
        for env in ({}, {"CHECK_NOCAPTURE": "0"}):
            status, out, err = runner.run("harness_probe", ["failing"], env)
            what = f"captured run {env}"
            self.equal(status, 101, f"{what}: exit status")
            self.equal(err, b"", f"{what}: standard error")
            self.expect(re.search(section, out) is not None, f"{what}: failure section in {out!r}")

        # Not captured: the line goes to standard output while the check runs,
        # the failure text to standard error, and the section holds nothing.
        for arguments, env in ((["--no-capture"], {}), (["--nocapture"], {}),
                               ([], {"CHECK_NOCAPTURE": ""}), ([], {"CHECK_NOCAPTURE": "false"})):
            status, out, err = runner.run("harness_probe",
                                          ["failing", "--test-threads=1"] + arguments, env)
            what = f"uncaptured run {arguments} {env}"
            self.equal(status, 101, f"{what}: exit status")
            self.expect(re.fullmatch(failure_text, err) is not None,
                        f"{what}: standard error {err!r}")
            self.expect(b"test b_fails ... printed before failing\nFAILED\n" in out,
                        f"{what}: printed line not at once in {out!r}")
            self.expect(b"---- b_fails stdout ----" not in out,
                        f"{what}: a captured section in {out!r}")

        # The real checks, against a tool that is not there: each fails on a
        # thread named exactly after it, at a position in the project's own
        # files, and only the process's first failure text carries the hint.
        missing = os.path.join(tempfile.gettempdir(), "no-such-dir", "jov" + runner.suffix)
        if runner.windows:
            missing = wine.windows_path(missing)
        status, out, err = runner.run("checker", [], {"CHECK_TOOL_EXE_jov": missing})
        self.equal((status, err), (101, b""), "checks without the tool: status and standard error")
        sep = rb"\\" if runner.windows else rb"/"
        names = [b"message_file_body_accepted", b"positional_mangled_body_rejected",
                 b"stdin_body_accepted"]
        for name in names:
            pattern = (rb"\n---- " + name + rb" stdout ----\n\nthread '" + name +
                       rb"' \(\d+\) panicked at checks" + sep + rb"[a-z_]+\.cpp:\d+:\d+:\n[^\n]+\n")
            self.expect(re.search(pattern, out) is not None,
                        f"checks without the tool: {name!r} in {out!r}")
        self.equal(out.count(HINT), 1, "checks without the tool: hint lines")

        # The time rule: only an enforced limit of the check's own kind turns a
        # pass into a failure, and a failure stays a plain failure.
        for arguments, env, passing in (
                (["--ensure-time"], {"CHECK_TIME_INTEGRATION": "0,0"},
                 b"FAILED (time limit exceeded)"),
                (["--report-time"], {"CHECK_TIME_INTEGRATION": "0,0"}, b"ok"),
                (["--ensure-time"], {"CHECK_TIME_UNIT": "0,0", "CHECK_TIME_DOC": "0,0"}, b"ok"),
                (["--ensure-time"], {}, b"ok")):
            status, out, err = runner.run(
                "harness_probe", ["failing", "-Zunstable-options", "--test-threads=1"] + arguments,
                dict(env, CHECK_BOOTSTRAP="1"))
            what = f"{arguments} {env}"
            self.equal(status, 101, f"{what}: exit status")
            self.expect(re.search(rb"\ntest a_passes \.\.\. " + re.escape(passing) + rb" <\d+\.\d{3}s>\n",
                                  out) is not None, f"{what}: passing check in {out!r}")
            self.expect(re.search(rb"\ntest b_fails \.\.\. FAILED <\d+\.\d{3}s>\n", out)
                        is not None, f"{what}: failing check in {out!r}")

        # The worker stack: a size that no address space holds is a thread the
        # system cannot make now, so the check runs on the main thread; a size
        # that is no byte count means the default. Either way the run completes.
        for value, thread in (("18446744073709551615", b"main"), ("18446744073709486080", b"main"),
                              ("9223372036854775808", b"main"), ("+262144", b"b_fails"),
                              ("0", b"b_fails"), ("-1", b"b_fails"), ("1 MiB", b"b_fails")):
            status, out, err = runner.run("harness_probe", ["failing"], {"CHECK_MIN_STACK": value})
            what = f"CHECK_MIN_STACK={value}"
            self.equal(status, 101, f"{what}: exit status")
            self.expect(b"\nthread '" + thread + b"' (" in out,
                        f"{what}: failing thread in {out!r}")
            self.expect(b"test result: FAILED. 1 passed; 1 failed;" in out,
                        f"{what}: summary in {out!r}")

        # The log-file warning comes first, without a line break of its own.
        with tempfile.TemporaryDirectory() as scratch:
            log = os.path.join(scratch, "run.log")
            if runner.windows:
                log = wine.windows_path(log)
            status, out, err = runner.run("harness_probe", ["basic", "--logfile", log])
            self.equal(status, 0, "logfile run: exit status")
            self.expect(out.startswith(b"warning: `--logfile` is deprecated\nrunning 3 tests\n"),
                        f"logfile run: standard output {out!r}")
            self.expect(os.path.getsize(os.path.join(scratch, "run.log")) > 0,
                        "logfile run: empty log")

        # Help that cannot be written ends the process with 101 and says so: into
        # a pipe whose reader has gone (which must not kill the process either),
        # and into a full device.
        reader, writer = os.pipe()
        os.close(reader)
        try:
            status, _, err = runner.run("checker", ["--help"], stdout=writer)
        finally:
            os.close(writer)
        self.equal(status, 101, "help into a closed pipe: exit status")
        self.expect(err.startswith(b"error: ") and err.endswith(b"\n") and err.count(b"\n") == 1,
                    f"help into a closed pipe: standard error {err!r}")
        if not runner.windows:
            with open("/dev/full", "wb") as full:
                status, _, err = runner.run("checker", ["--help"], stdout=full)
            self.equal(status, 101, "help into a full device: exit status")
            self.expect(err.startswith(b"error: ") and err.endswith(b"\n"),
                        f"help into a full device: standard error {err!r}")

    def test_terminal(self):
        runner = self.runner
        name = "xterm-256color"
        green = tput(name, "setaf", "2") + b"ok" + tput(name, "sgr0")
        red = tput(name, "setaf", "1") + b"FAILED" + tput(name, "sgr0")
        with tempfile.TemporaryDirectory() as scratch:
            compiled_entry(scratch, name)
            terminfo = wine.windows_path(scratch) if runner.windows else scratch
            # Only the compiled entry can be found: no default directory counts.
            env = {"TERM": name, "TERMINFO": terminfo, "TERMINFO_DIRS": terminfo}

            # Asked for, the colours come from the description also into a pipe.
            status, out, err = runner.run("harness_probe", ["failing", "--color=always"], env)
            self.equal(status, 101, "colour always: exit status")
            self.expect(b"test a_passes ... " + green + b"\n" in out,
                        f"colour always: ok in {out!r}")
            self.expect(b"test b_fails ... " + red + b"\n" in out,
                        f"colour always: FAILED in {out!r}")

            # Into a pipe, auto and never show no colour at all.
            for arguments in (["failing"], ["failing", "--color=never"]):
                status, out, err = runner.run("harness_probe", arguments, env)
                self.expect(b"\x1b" not in out, f"{arguments} into a pipe: escape bytes in {out!r}")

            # A description without colours: nothing is coloured, the reset still
            # follows each word.
            plain = dict(env, TERM="vt100")
            compiled_entry(scratch, "vt100")
            status, out, err = runner.run("harness_probe", ["basic", "--color=always"], plain)
            self.expect(b"test a_passes ... ok" + tput("vt100", "sgr0") + b"\n" in out,
                        f"colourless description: {out!r}")

            # Without TERM the console fallback colours: on Windows through the
            # console's attributes, which a pipe does not show; elsewhere with the
            # ECMA-48 sequences in the text.
            no_term = {k: v for k, v in env.items() if k != "TERM"}
            status, out, err = runner.run("harness_probe", ["basic", "--color=always"], no_term)
            if runner.windows:
                self.expect(b"test a_passes ... ok\n" in out and b"\x1b" not in out,
                            f"colour without TERM: {out!r}")
            else:
                self.expect(b"test a_passes ... \x1b[32mok\x1b[0m\n" in out and
                            b"test c_ignored ... \x1b[33mignored\x1b[0m\n" in out,
                            f"colour without TERM: {out!r}")

            if not runner.windows:
                # On a terminal, auto colours exactly while output is captured.
                status, out, err = run_on_pty(runner, ["failing"], env)
                self.expect(b"test a_passes ... " + green + b"\n" in out,
                            f"auto on a terminal: {out!r}")
                for arguments, extra in ((["failing", "--no-capture"], {}),
                                         (["failing"], {"CHECK_NOCAPTURE": "1"}),
                                         (["failing", "--color=never"], {})):
                    status, out, err = run_on_pty(runner, arguments, dict(env, **extra))
                    self.expect(b"test a_passes ... ok\n" in out and b"\x1b" not in out,
                                f"{arguments} {extra} on a terminal: {out!r}")


CONFIG = argparse.Namespace()
# The groups that compile descriptions with tic and ask tput for the bytes
# they should produce.
TERMINFO_GROUPS = {"terminal"}


def group_names():
    """Each group that applies, then its labels beyond e2e; the terminfo
    groups only with tic, infocmp and tput at hand."""
    groups = [n[len("test_"):] for n in unittest.TestLoader().getTestCaseNames(HarnessAuditTest)]
    have_terminfo = all(shutil.which(p) for p in ("tic", "infocmp", "tput"))
    return [g + " terminfo" if g in TERMINFO_GROUPS else g for g in groups
            if have_terminfo or g not in TERMINFO_GROUPS]


def main():
    def more_options(parser):
        parser.add_argument("--exe-suffix", default="")
        parser.add_argument("--launcher", action="append", default=[])
    runner.main(CONFIG, paths=("source", "bin"), names=lambda config: group_names(),
                more_options=more_options)


if __name__ == "__main__":
    main()
