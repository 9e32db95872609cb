#!/usr/bin/env python3
"""A run that ends early must leave no scratch home behind.

The real checker runs, many times over, against the faulty_jov fixture,
which stores a file in its home the way the real tool stores an alarm, and
each run is made to end while its checks are still under way: the report's
reader leaves, the run log cannot be written, a colour cannot be expanded,
an interrupt arrives. After each run the temporary directory the checker
used must hold nothing but what was there before.

An early end races with the checks, so each case runs many times and
prints how often the end came while a tool was already running (the race
that can leave a home); a case that never once gets there fails, since it
would have shown nothing.

  exit_cleanup.py --checker PATH --fixture PATH [--windows] [--runs N]
                  [unittest arguments]
"""

import argparse
import collections
import os
import random
import re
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
from intake_tests.console_report import failure_texts

CONFIG = argparse.Namespace()
RUN_TIMEOUT = 120
WINE_START_FAILURE = "failed to map the shared user data"
# Wine's own failure to start a tool it was asked to launch: the new
# process died in Wine's start-up before it could report, and Wine gives
# its internal error for the launch.
WINE_LAUNCH_FAILURE = "(os error 1359)"
# A tool built with the thread sanitizer makes this file in the temporary
# directory as it starts and unlinks it at once; a signal to the process group
# in between leaves it. It is the sanitizer's, not a home.
THREAD_SANITIZER_FILE = re.compile(r"tsan\.rodata\.[0-9]+")
CHECKS = ("stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected")


def host_path(path):
    """A path the Windows program reported, as this host sees it."""
    return wine.host_path(path) if CONFIG.windows else path


class Box:
    """The checker's temporary directory, the fixture's record directory and
    a compiled terminal description whose colours cannot be expanded."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="intake-exit-")
        self.tmp = os.path.join(self.root, "tmp")
        self.record = os.path.join(self.root, "record")
        os.mkdir(self.tmp)
        os.mkdir(self.record)
        with open(os.path.join(self.tmp, "sentinel"), "w") as f:
            f.write("not a home\n")

    def terminfo(self):
        source = os.path.join(self.root, "broken.src")
        with open(source, "w") as f:
            # %Z is no operation: the first coloured word ends the run.
            f.write("broken-colour|colours that cannot be expanded,\n"
                    "\tcolors#8, setaf=\\E[3%p1%Zm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n")
        directory = os.path.join(self.root, "terminfo")
        subprocess.run(["tic", "-o", directory, source], check=True)
        return directory

    def left_behind(self):
        """The homes still there: every entry new in the temporary directory,
        and each home a tool recorded. Under Wine the checker takes its
        temporary directory from the prefix, shared with other runs, so only
        the homes that a tool was launched in are seen there."""
        left = set()
        if not CONFIG.windows:
            left |= {os.path.join(self.tmp, n) for n in os.listdir(self.tmp)
                     if n != "sentinel" and not THREAD_SANITIZER_FILE.fullmatch(n)}
        for home in self.recorded_homes():
            if os.path.lexists(home):
                left.add(home)
        return sorted(left)

    def recorded_homes(self):
        homes = []
        for name in os.listdir(self.record):
            with open(os.path.join(self.record, name)) as f:
                for line in f.read().splitlines():
                    if line.startswith("home "):
                        homes.append(host_path(line[5:]))
        return homes

    def launches(self):
        """(start, end) of each launch of the tool in seconds of the system
        clock, end None while it runs, from its records."""
        found = []
        for name in os.listdir(self.record):
            with open(os.path.join(self.record, name)) as f:
                stamps = dict(line.split(" ", 1) for line in f.read().splitlines())
            if "start" not in stamps:
                continue
            end = stamps.get("end")
            found.append((int(stamps["start"]) / 1e6, int(end) / 1e6 if end else None))
        return found

    def under_way_at(self, moment):
        """Whether a check was under way at `moment`: a tool had started and
        not ended yet, or some tools had started but not all."""
        started = [(s, e) for s, e in self.launches() if s <= moment]
        if not started:
            return False
        running = any(e is None or e > moment for _, e in started)
        return running or len(started) < len(CHECKS)

    def reset(self):
        for top in (self.tmp, self.record):
            for name in os.listdir(top):
                if name == "sentinel":
                    continue
                p = os.path.join(top, name)
                if os.path.isdir(p) and not os.path.islink(p):
                    shutil.rmtree(p, ignore_errors=True)
                else:
                    os.unlink(p)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def env_for(box, extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("FAULTY_JOV_", "CHECK_", "TERM"))}
    convert = wine.windows_path if CONFIG.windows else (lambda p: p)
    env["CHECK_TOOL_EXE_jov"] = convert(CONFIG.fixture)
    env["FAULTY_JOV_RECORD"] = convert(box.record)
    env["FAULTY_JOV_TOUCH_HOME"] = "1"
    env["TMPDIR"] = box.tmp
    if CONFIG.windows:
        env["WINEDEBUG"] = "-all"
    for k, v in extra.items():
        env[k] = convert(v) if k == "TERMINFO" else v
    return env


def command(args):
    base = ["wine", CONFIG.checker] if CONFIG.windows else [CONFIG.checker]
    return base + list(args)


# How each case makes a run end early. `start` returns the running process;
# `finish` ends the run from outside (or lets it end) and returns its status.

class Run:
    """A running checker, and the moment it decided to end: when its error
    line arrived on standard error, or when it was interrupted."""

    def __init__(self, args, env, stdout=subprocess.DEVNULL, **popen):
        self.proc = subprocess.Popen(command(args), env=env, stdin=subprocess.DEVNULL,
                                     stdout=stdout, stderr=subprocess.PIPE, **popen)
        self.decided = None
        self.reader = threading.Thread(target=self._read_errors, daemon=True)
        self.reader.start()

    def _read_errors(self):
        for line in self.proc.stderr:
            if self.decided is None and line.startswith(b"error:"):
                self.decided = time.time()

    def wait(self, timeout):
        status = self.proc.wait(timeout=timeout)
        # Under Wine a tool that outlives the checker can hold the error
        # stream open; the error line came before the end in any case.
        self.reader.join(5)
        if self.proc.stdout is not None:
            self.proc.stdout.close()
        # Closing a stream that a thread still reads would wait for that read.
        if not self.reader.is_alive():
            self.proc.stderr.close()
        return status


def reader_gone(box, env, args):
    # Gone after ten bytes, as `head -c 10` is, or after the run's first
    # line, so that the end comes at the first result.
    run = Run(args, env, stdout=subprocess.PIPE)
    want = 10 if random.random() < 0.5 else None
    got = b""
    deadline = time.monotonic() + 30
    # Read with a deadline: a tool that outlived an earlier checker can
    # hold a copy of the stream under Wine.
    while time.monotonic() < deadline:
        ready, _, _ = select.select([run.proc.stdout], [], [], 0.1)
        if not ready:
            continue
        chunk = os.read(run.proc.stdout.fileno(), 1 if want is None else want - len(got))
        got += chunk
        if not chunk or (want is not None and len(got) >= want) or got.count(b"\n") >= 2:
            break
    run.proc.stdout.close()
    return run


def log_unwritable(box, env, args):
    return Run(["--logfile", "/dev/full"] + args, env)


def colour_unexpandable(box, env, args):
    return Run(["--color", "always"] + args,
               dict(env, TERM="broken-colour", TERMINFO=box.terminfo_dir))


def interrupted_by(sig, whole_group=False, ignored=False):
    def start(box, env, args):
        # An ignored signal is inherited as ignored, as under nohup.
        setup = (lambda: signal.signal(sig, signal.SIG_IGN)) if ignored else None
        run = Run(args, env, start_new_session=True, preexec_fn=setup)
        deadline = time.monotonic() + 30
        while not box.launches() and run.proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.002)
        run.decided = time.time()
        if whole_group:
            os.killpg(run.proc.pid, sig)  # as timeout(1) and a terminal's Ctrl-C do
            run.tools_signalled = True
        else:
            run.proc.send_signal(sig)
        return run
    return start


class ExitCleanupTest(unittest.TestCase):
    def setUp(self):
        self.box = Box()
        self.box.terminfo_dir = None

    def tearDown(self):
        self.box.remove()

    def run_case(self, start, runs, args=(), extra=None, settle=0.0):
        """Runs the checker `runs` times; returns the number of runs that
        decided to end while checks were under way, the homes left by each
        run that left any, and the exit statuses seen."""
        won, leftovers, statuses = 0, [], set()
        for i in range(runs):
            self.box.reset()
            more = dict(extra or {})
            if i % 2 and not more:
                # Every other run one tool takes a little longer, which
                # spreads the end over the other checks' lives; the rest
                # race at full speed.
                pause = "FAULTY_JOV_PAUSE_MS_" + random.choice(CHECKS)
                more[pause] = str(random.randint(5, 40))
            env = env_for(self.box, more)
            run = start(self.box, env, list(args))
            try:
                status = run.wait(timeout=RUN_TIMEOUT)
            except subprocess.TimeoutExpired:
                run.proc.kill()
                run.proc.wait()
                self.fail("the checker did not end within %d s" % RUN_TIMEOUT)
            # Tools the checker did not wait for end in the meantime, and
            # may write into their homes as they do.
            time.sleep(settle)
            statuses.add(status)
            if run.decided is not None and self.box.under_way_at(run.decided):
                won += 1
            if getattr(run, "tools_signalled", False):
                # The tools share the signal: none blocked it, none lived on.
                self.assertEqual([e for s, e in self.box.launches()
                                  if s < run.decided and e is not None and e > run.decided],
                                 [], "a tool outlived the signal")
            left = self.box.left_behind()
            if left:
                leftovers.append(left)
        return won, leftovers, statuses

    def report(self, name, runs, won, leftovers):
        print("%s: %d runs, ended with checks under way in %d, left homes behind in %d (%d homes)"
              % (name, runs, won, len(leftovers), sum(len(x) for x in leftovers)),
              file=sys.stderr)

    def check_case(self, name, start, runs, args=(), extra=None, expect_status=None, settle=0.0):
        won, leftovers, statuses = self.run_case(start, runs, args, extra, settle=settle)
        total = runs
        # A race not won yet is run again, in as many runs more, up to four
        # times the planned runs: a slow machine or a fresh Wine prefix
        # shifts when the end falls.
        while won == 0 and total < 4 * runs:
            more_won, more_left, more_statuses = self.run_case(start, runs, args, extra,
                                                               settle=settle)
            won += more_won
            leftovers += more_left
            statuses |= more_statuses
            total += runs
        self.report(name, total, won, leftovers)
        self.assertGreater(won, 0, "%s: no run ended while its checks were under way" % name)
        self.assertEqual(leftovers, [], "%s: homes left behind" % name)
        if expect_status is not None:
            self.assertEqual(statuses, {expect_status}, name)

    def test_early_end_removes_every_home(self):
        # The run ends on its own, at a point the checks do not know of.
        cases = [("reader gone", reader_gone, [], {}),
                 ("colour cannot be expanded", colour_unexpandable, [], {})]
        if not CONFIG.windows:
            cases.append(("run log device full", log_unwritable, [], {}))
        self.box.terminfo_dir = self.box.terminfo()
        for name, start, args, extra in cases:
            with self.subTest(name):
                self.check_case(name, start, CONFIG.runs, args, extra, expect_status=101)

    def test_tool_still_running_at_the_end(self):
        # The tools pause, then write into their homes: the checker ends
        # while all three run, and no home may come back after the end.
        pauses = dict(zip(("FAULTY_JOV_PAUSE_MS_" + c for c in CHECKS), ("100", "600", "900")))
        self.box.terminfo_dir = self.box.terminfo()
        for name, start in (("reader gone", reader_gone),
                            ("colour cannot be expanded", colour_unexpandable)):
            with self.subTest(name):
                self.check_case(name + ", tool pausing", start, max(3, CONFIG.runs // 10),
                                extra=pauses, expect_status=101, settle=0.5)

    def test_interrupt_removes_every_home(self):
        pauses = {"FAULTY_JOV_PAUSE_MS_" + c: "300" for c in CHECKS}
        runs = max(3, CONFIG.runs // 10)
        if CONFIG.windows:
            # Wine turns SIGINT into the console's Ctrl-C event; the process
            # ends with 0xC000013A, of which the host sees the low byte.
            cases = [("Ctrl-C", signal.SIGINT, False, False, 0xC000013A & 0xFF)]
        else:
            cases = [("%s to the %s" % (sig.name, "process group" if group else "checker"),
                      sig, group, False, -sig)
                     for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
                     for group in (False, True)]
            # Ignored from the start: the run goes on to its normal end.
            cases.append(("SIGHUP ignored from the start", signal.SIGHUP, False, True, 0))
        for name, sig, group, ignored, status in cases:
            with self.subTest(name):
                self.check_case(name, interrupted_by(sig, group, ignored), runs, extra=pauses,
                                expect_status=status, settle=0.5)


class NormalEndTest(unittest.TestCase):
    """A run that finished its report ends right after it, also when many
    runs share the machine: the end must not wait on a lock in the
    runtimes' teardown."""

    LATE = 5.0  # seconds a process may live on after its report

    def one_run(self, box):
        """(status, seconds from the report to the end, or why not, what the
        run printed on both streams)."""
        env = env_for(box, {})
        # Standard error goes to a file: a pipe nobody drains could stall the
        # run, and a tool that outlives the checker could hold it open.
        errors = tempfile.TemporaryFile()
        proc = subprocess.Popen(command(["--test-threads", "1"]), env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors)
        out = b""
        reported = None
        while True:
            chunk = proc.stdout.read1(65536)
            if not chunk:
                break
            out += chunk
            if b"\ntest result: " in out and out.endswith(b"\n\n"):
                # The report is whole; a process that hangs at its end
                # keeps the stream open, so no read waits for its close.
                reported = time.monotonic()
                break
        proc.stdout.close()
        try:
            status = proc.wait(timeout=reported is not None and self.LATE + 60 or RUN_TIMEOUT)
            late = time.monotonic() - reported if reported is not None else None
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            status, late = None, "still running %.0f s after its report" % (self.LATE + 60)
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace")
        errors.close()
        return status, late, out.decode("utf-8", "replace"), text

    @staticmethod
    def wine_did_not_start_it(status, out, errors):
        """How Wine, not the checker, failed the run, or None: Wine could not lay
        out a new process's memory and gave up before any of the checker
        ran ("failed to map the shared user data", status 1, no report), or
        it failed a tool's start with its internal error 1359 (a complete
        report whose only failures are such launches, status 101). Such a
        run shows nothing about the end; it is counted apart, never as a
        pass."""
        if not CONFIG.windows:
            return None
        if status == 1:
            return "checker not started" if not out and WINE_START_FAILURE in errors else None
        if status != 101:
            return None
        verdicts = {}
        for line in out.splitlines():
            for check in CHECKS:
                if line.startswith("test %s ... " % check):
                    verdicts[check] = line.rsplit(" ", 1)[1]
        failed = [c for c in CHECKS if verdicts.get(c) == "FAILED"]
        sections = failure_texts(out)
        wine = (set(verdicts.values()) <= {"ok", "FAILED"} and len(verdicts) == len(CHECKS)
                and bool(failed) and sorted(sections) == sorted(failed)
                and all("cannot start `" in sections[c] and WINE_LAUNCH_FAILURE in sections[c]
                        for c in failed)
                and "\ntest result: FAILED." in out)
        return "tool launch failed with 1359" if wine else None

    # Wine fails about one start in several hundred under load: one such run
    # in a short test, or one in twenty of a long one, is allowed; beyond
    # that too few runs were seen to vouch for the end.
    @staticmethod
    def most_not_started(runs):
        return max(1, runs // 20)

    def test_end_follows_the_report_under_load(self):
        import concurrent.futures
        runs = CONFIG.runs * 2
        boxes = [Box() for _ in range(8)]
        try:
            worst, failures, not_started = 0.0, [], collections.Counter()
            with concurrent.futures.ThreadPoolExecutor(len(boxes)) as pool:
                def task(i):
                    return self.one_run(boxes[i % len(boxes)])
                # One box per worker: each run empties nothing the others use.
                for done in range(0, runs, len(boxes)):
                    batch = list(pool.map(task, range(done, min(runs, done + len(boxes)))))
                    for status, late, out, errors in batch:
                        wine = self.wine_did_not_start_it(status, out, errors)
                        if wine:
                            not_started[wine] += 1
                        elif status != 0 or not isinstance(late, float):
                            failures.append((status, late, out, errors))
                        else:
                            worst = max(worst, late)
                    for box in boxes:
                        self.assertEqual(box.left_behind(), [])
            print("normal end: %d runs, 8 at a time, latest end %.2f s after the report; "
                  "%d failed by Wine's own start failures (discounted: %s)"
                  % (runs, worst, sum(not_started.values()), dict(not_started) or "none"),
                  file=sys.stderr)
            shown = "".join("\n--- status %s, %s\n%s\n--- standard error:\n%s"
                            % (status, "%.4f s after the report" % late
                               if isinstance(late, float) else late or "no whole report",
                               out[-3000:] or "(no report)", errors[-3000:] or "(nothing)")
                            for status, late, out, errors in failures[:3])
            self.assertEqual(len(failures), 0, "%d of %d runs failed:%s"
                             % (len(failures), runs, shown))
            self.assertLessEqual(sum(not_started.values()), self.most_not_started(runs),
                                 "of %d runs, Wine's own start failures failed too many: %s"
                                 % (runs, dict(not_started)))
            self.assertLess(worst, self.LATE)
        finally:
            for box in boxes:
                box.remove()


def main():
    runner.main(CONFIG, paths=("checker", "fixture"), runs=30)


if __name__ == "__main__":
    main()
