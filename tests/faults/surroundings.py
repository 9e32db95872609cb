#!/usr/bin/env python3
"""The checker in the surroundings its parent gives it.

A CI job, a shell or a supervisor hands the checker more than arguments:
signals sent to its whole process group, signal dispositions and resource
limits inherited across exec, standard streams shared with others, odd
environment entries. Each case here starts the real checker in one such
condition and checks what a user sees: its exit status (or the signal that
ended it), its standard error, that no verdict is made up on standard
output, and that no scratch home is left in its private temporary
directory.

  surroundings.py --checker PATH --fixture PATH --jov PATH [--windows]
                  [--runs N] [unittest arguments]

--fixture is tests/fixtures/faulty_jov, --jov the reference tool. With
--windows the checker is the Windows build, run under Wine, and only the
console interrupt cases run.
"""

import argparse
import ctypes
import fcntl
import os
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from intake_tests import runner, wine

CONFIG = argparse.Namespace()
RUN_TIMEOUT = 60
CHECKS = ("stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected")
# A report line that judges a check, or the run.
VERDICT = re.compile(rb"^(test .* \.\.\. (ok|FAILED|ignored)|test result: )", re.M)


class Box:
    """A private temporary directory for the checker (with a sentinel that
    is no home), a record directory for the tools, and scratch room."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="intake-surroundings-")
        self.tmp = os.path.join(self.root, "tmp")
        self.record = os.path.join(self.root, "record")
        self.scratch = os.path.join(self.root, "scratch")
        for d in (self.tmp, self.record, self.scratch):
            os.mkdir(d)
        with open(os.path.join(self.tmp, "sentinel"), "w") as f:
            f.write("not a home\n")

    def homes_left(self):
        return sorted(n for n in os.listdir(self.tmp) if n != "sentinel")

    def launches(self):
        return len(os.listdir(self.record))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def checker_command(args):
    base = ["wine", CONFIG.checker] if CONFIG.windows else [CONFIG.checker]
    return base + ["--color", "never"] + list(args)


def base_env(box, tool, extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("FAULTY_JOV_", "CHECK_", "TERM", "NO_COLOR"))}
    convert = wine.windows_path if CONFIG.windows else (lambda p: p)
    env["CHECK_TOOL_EXE_jov"] = convert(tool)
    env["FAULTY_JOV_RECORD"] = convert(box.record)
    env["TMPDIR"] = box.tmp
    env["CHECK_BOOTSTRAP"] = "1"  # for the machine-readable formats behind -Z
    if CONFIG.windows:
        env["WINEDEBUG"] = "-all"
    env.update(extra or {})
    return env


class Outcome:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __repr__(self):
        return "status %r\n--- stdout\n%s\n--- stderr\n%s" % (
            self.status, self.out.decode(errors="replace"), self.err.decode(errors="replace"))


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class InterruptTest(unittest.TestCase):
    """Every signal that ends a run, sent to the whole process group while
    each check's tool hangs, as timeout(1), a terminal's Ctrl-C or a CI
    runner's cancel send it: the tools die of the same signal, and their
    deaths must not be judged."""

    SIGNALS = ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM",
               "SIGXCPU", "SIGVTALRM")

    def interrupt(self, box, sig, args, running):
        env = base_env(box, CONFIG.fixture, {"FAULTY_JOV_MODE": "sleep",
                                             "FAULTY_JOV_SLEEP_MS": "60000"})
        proc = subprocess.Popen(checker_command(args), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, preexec_fn=no_core_files)
        deadline = time.monotonic() + 30
        while box.launches() < running and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(box.launches(), running, "the tools did not start")
        os.killpg(proc.pid, sig)
        try:
            out, err = proc.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            self.fail("the checker did not end after %s" % sig.name)
        return Outcome(proc.returncode, out, err)

    def check_interrupted(self, outcome, name, box, expect_status):
        self.assertEqual(outcome.status, expect_status, outcome)
        self.assertIsNone(VERDICT.search(outcome.out), outcome)
        lines = [l for l in outcome.err.splitlines() if l.startswith(b"error: run interrupted")]
        self.assertEqual(len(lines), 1, outcome)
        line = lines[0].decode()
        self.assertTrue(line.startswith("error: run interrupted by %s; no verdict for: " % name),
                        line)
        self.assertEqual(sorted(line.split(": ", 2)[2].split(", ")), sorted(CHECKS), line)
        self.assertEqual(box.homes_left(), [], outcome)

    def test_no_verdict_after_an_ending_signal(self):
        if CONFIG.windows:
            self.skipTest("POSIX signals")
        # Several workers (every tool hangs at once) and one at a time (the
        # first tool hangs, the other checks wait unstarted).
        cases = [(name, [], 3) for name in self.SIGNALS]
        cases += [("SIGTERM", ["--test-threads", "1"], 1),
                  ("SIGINT", ["-Z", "unstable-options", "--format", "json"], 3),
                  ("SIGHUP", ["-Z", "unstable-options", "--format", "junit"], 3)]
        # Each tool's death reaches the checker as a result while its own
        # signal is on the way: a race every run enters, so each case runs
        # a few times.
        for name, args, running in cases:
            for run in range(CONFIG.runs):
                with self.subTest(signal=name, args=" ".join(args), run=run):
                    box = Box()
                    try:
                        sig = getattr(signal, name)
                        outcome = self.interrupt(box, sig, args, running)
                        self.check_interrupted(outcome, name, box, -sig)
                        if "junit" in args:
                            # Left as an I/O error leaves it: the declaration only.
                            self.assertNotIn(b"<testsuites", outcome.out, outcome)
                    finally:
                        box.remove()
        print("ending signals: %d cases, %d runs each" % (len(cases), CONFIG.runs),
              file=sys.stderr)

    def test_verdict_before_the_signal_stays(self):
        if CONFIG.windows:
            self.skipTest("POSIX signals")
        # One check ends at once and is reported; the other two hang. The
        # line then names only those two, and the verdict given stays.
        box = Box()
        try:
            hanging = CHECKS[1:]
            env = base_env(box, CONFIG.fixture,
                           {"FAULTY_JOV_PAUSE_MS_" + c: "60000" for c in hanging})
            proc = subprocess.Popen(checker_command([]), env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True)
            out = b""
            deadline = time.monotonic() + 30
            while b"test %s ... ok\n" % CHECKS[0].encode() not in out:
                self.assertLess(time.monotonic(), deadline, out)
                out += os.read(proc.stdout.fileno(), 4096)
            while box.launches() < len(CHECKS) and time.monotonic() < deadline:
                time.sleep(0.01)
            os.killpg(proc.pid, signal.SIGTERM)
            rest, err = proc.communicate(timeout=RUN_TIMEOUT)
            outcome = Outcome(proc.returncode, out + rest, err)
            self.assertEqual(outcome.status, -signal.SIGTERM, outcome)
            self.assertEqual([m.group(0) for m in VERDICT.finditer(outcome.out)],
                             [b"test %s ... ok" % CHECKS[0].encode()], outcome)
            line = "error: run interrupted by SIGTERM; no verdict for: " + ", ".join(
                sorted(hanging))
            self.assertIn(line.encode() + b"\n", outcome.err, outcome)
            self.assertEqual(box.homes_left(), [], outcome)
        finally:
            box.remove()

    def test_no_verdict_after_ctrl_c_under_wine(self):
        if not CONFIG.windows:
            self.skipTest("the Windows console event")
        # Wine turns the SIGINT each Wine process gets into a Ctrl-C event;
        # the tools end with 0xC000013A before or after the checker's
        # handler runs. The host sees the low byte of the checker's status.
        runs = CONFIG.runs
        for i in range(runs):
            with self.subTest(run=i):
                box = Box()
                try:
                    outcome = self.interrupt(box, signal.SIGINT, [], 3)
                    self.assertEqual(outcome.status, 0xC000013A & 0xFF, outcome)
                    self.assertIsNone(VERDICT.search(outcome.out), outcome)
                    self.assertIn(b"error: run interrupted by Ctrl-C; no verdict for: ",
                                  outcome.err, outcome)
                finally:
                    box.remove()
        print("Ctrl-C under Wine: %d runs" % runs, file=sys.stderr)


def signal_mask(status_text, field):
    for line in status_text.splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1], 16)
    raise AssertionError("no %s in %r" % (field, status_text))


def signal_bit(sig):
    return 1 << (sig - 1)


class InheritedConditionsTest(unittest.TestCase):
    """Conditions inherited from the parent, each on a run that passes (or,
    with the file-size limit, must end by an I/O error): the checker's own
    status, and what the tools it starts get."""

    def setUp(self):
        if CONFIG.windows:
            self.skipTest("POSIX inheritance")
        self.box = Box()

    def tearDown(self):
        self.box.remove()

    def run_checker(self, args=(), env=None, stdout=subprocess.PIPE, preexec=None,
                    tool=None):
        proc = subprocess.Popen(checker_command(args),
                                env=env or base_env(self.box, tool or CONFIG.jov),
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=preexec)
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
        return Outcome(proc.returncode, out or b"", err)

    def file_size_limited(self):
        # Room for the report's first lines, not for its verdicts: the
        # write that fails comes while checks still hold their homes.
        resource.setrlimit(resource.RLIMIT_FSIZE, (40, 40))

    def test_file_size_limit_is_an_io_error(self):
        cases = [("report into a file", [], True),
                 ("run log", ["--logfile", os.path.join(self.box.scratch, "run.log")], False)]
        for name, args, report_to_file in cases:
            with self.subTest(name):
                with open(os.path.join(self.box.scratch, "report"), "wb") as report:
                    outcome = self.run_checker(
                        args, stdout=report if report_to_file else subprocess.PIPE,
                        preexec=self.file_size_limited)
                self.assertEqual(outcome.status, 101, outcome)
                self.assertIn(b"error: io error when running tests: ", outcome.err, outcome)
                self.assertEqual(self.box.homes_left(), [], outcome)

    def test_ignored_sigchld_is_not_inherited_by_the_wait(self):
        outcome = self.run_checker(
            preexec=lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
        self.assertEqual(outcome.status, 0, outcome)
        self.assertIn(b"test result: ok. 3 passed", outcome.out, outcome)

    def test_non_blocking_standard_output(self):
        # The parent's own end of a shared pipe is non-blocking, and the
        # pipe is full when the checker starts: its first write would block.
        for name, args in (("pretty", []), ("terse", ["-q"]),
                           ("json", ["-Z", "unstable-options", "--format", "json"])):
            with self.subTest(name):
                read_end, write_end = os.pipe()
                fcntl.fcntl(write_end, fcntl.F_SETFL,
                            fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
                filled = 0
                try:
                    while True:
                        filled += os.write(write_end, b"x" * 4096)
                except BlockingIOError:
                    pass
                got = []

                def drain():
                    # A slow reader: it lets the checker meet the full pipe.
                    time.sleep(0.5)
                    while True:
                        ready, _, _ = select.select([read_end], [], [], 0.01)
                        if ready:
                            chunk = os.read(read_end, 512)
                            if not chunk:
                                return
                            got.append(chunk)
                            time.sleep(0.001)

                reader = threading.Thread(target=drain, daemon=True)
                reader.start()
                try:
                    outcome = self.run_checker(args, stdout=write_end)
                finally:
                    os.close(write_end)
                    reader.join(RUN_TIMEOUT)
                    os.close(read_end)
                report = b"".join(got)[filled:]
                self.assertEqual(outcome.status, 0, Outcome(outcome.status, report, outcome.err))
                self.assertIn(b"3 passed" if name != "json" else b'"passed": 3', report,
                              report)

    def test_no_thread_to_spare(self):
        # One process for the user, the checker itself: no thread can be
        # started, neither the one that watches for interrupts nor a
        # worker. Root is not held to the limit, so the run drops to an
        # unprivileged user first.
        nobody = 65534
        as_root = os.geteuid() == 0
        if as_root:
            os.chown(self.box.tmp, nobody, nobody)

        def one_process():
            if as_root:
                os.setgroups([])
                os.setgid(nobody)
                os.setuid(nobody)
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

        outcome = self.run_checker(preexec=one_process)
        self.assertEqual(outcome.status, 101, outcome)
        self.assertIn(b"warning: cannot start the thread that watches for interrupts (", outcome.err,
                      outcome)
        self.assertRegex(outcome.out, rb"test result: FAILED\. 0 passed; 3 failed;")
        self.assertEqual(self.box.homes_left(), [], outcome)

    def test_tool_gets_default_signals_and_every_environment_entry(self):
        # A shell tool that records what the kernel handed it at exec: the
        # environment as given, and the signal state, read by a program
        # the shell becomes (the shell itself blocks signals as it waits).
        tool = os.path.join(self.box.scratch, "recording_tool")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\n"
                    "cat /proc/$$/environ > \"$FAULTY_JOV_RECORD/environ.$$\"\n"
                    "exec cat /proc/self/status > \"$FAULTY_JOV_RECORD/status.$$\"\n")
        os.chmod(tool, 0o755)
        env = base_env(self.box, tool)
        odd = b"ODD_ENTRY_WITHOUT_EQUALS"
        status, err = run_with_raw_environment(
            checker_command([]), [b"%s=%s" % (k.encode(), v.encode()) for k, v in env.items()]
            + [odd])
        self.assertEqual(status, 101, err)  # the recording tool answers no check rightly
        records = sorted(os.listdir(self.box.record))
        self.assertEqual(len(records), 2 * len(CHECKS), records)
        for name in records:
            with open(os.path.join(self.box.record, name), "rb") as f:
                content = f.read()
            if name.startswith("environ."):
                self.assertIn(odd, content.split(b"\0"), name)
            else:
                text = content.decode()
                self.assertEqual(signal_mask(text, "SigBlk"), 0, text)
                for sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGCHLD):
                    self.assertFalse(signal_mask(text, "SigIgn") & signal_bit(sig),
                                     "%s ignored in the tool" % sig.name)


def run_with_raw_environment(argv, entries):
    """Runs argv with exactly these environment entries, which need not be
    NAME=value (Python's own spawning only takes a mapping). Returns the
    exit status and standard error."""
    libc = ctypes.CDLL(None, use_errno=True)
    program = shutil.which(argv[0]) or argv[0]
    c_argv = (ctypes.c_char_p * (len(argv) + 1))(*[a.encode() for a in argv], None)
    c_envp = (ctypes.c_char_p * (len(entries) + 1))(*entries, None)
    err_read, err_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_RDWR)
            os.dup2(devnull, 0)
            os.dup2(devnull, 1)
            os.dup2(err_write, 2)
            libc.execve(program.encode(), c_argv, c_envp)
        finally:
            os._exit(127)
    os.close(err_write)
    err = b""
    while True:
        chunk = os.read(err_read, 65536)
        if not chunk:
            break
        err += chunk
    os.close(err_read)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), err


# The cases CTest runs natively, each a test of its own, with their labels
# beyond e2e. Their resource limits (no thread to spare, a file-size limit)
# leave a sanitizer's runtime without the threads and files it needs
# itself: labelled limits, which the sanitizer runs leave out. Under Wine the
# script runs whole, and only the console interrupt applies.
CASES = ("InterruptTest", "InheritedConditionsTest limits")


def main():
    runner.main(CONFIG, paths=("checker", "fixture", "jov"), runs=3,
                names=lambda config: CASES)


if __name__ == "__main__":
    main()
