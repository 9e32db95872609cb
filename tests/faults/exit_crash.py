#!/usr/bin/env python3
"""A run that ends early ends with its own status, never by a crash.

The checker ends itself at once when its report cannot be written (the
reader left) or when it is interrupted, while its worker threads may be
ending too. Under Wine, a process that terminates itself while one of its
threads is on its way out could crash instead (the host sees the Wine
process killed by SIGSEGV): about one run in a thousand under load. So this
runs many early ends, several at a time and beside busy loops, and counts
every end that is not the expected status.

The crash is rare: a short run passing shows little; the figures it prints
(runs, statuses, wrong ends per 1,000) are what to compare, and the long
form (--runs in the thousands) is what shows a change. A start that Wine
itself gave up on, before any of the program ran, is shown in the statuses
apart and is no end of the checker's.

  exit_crash.py --checker PATH --tool PATH [--windows] [--runs N]
                [--parallel P] [--busy B] [--mode reader-gone|interrupt|both]
"""

import argparse
import collections
import concurrent.futures
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

from intake_tests import wine

RUN_TIMEOUT = 120
CHECKS = ("stdin_body_accepted", "message_file_body_accepted", "positional_mangled_body_rejected")
WINE_START_FAILURE = "failed to map the shared user data"
# The status of a sound early end of each kind (the interrupt's depends on
# the build; see main).
EXPECTED = {"reader-gone": 101}


class Runner:
    def __init__(self, config):
        self.config = config
        base = ["wine", config.checker] if config.windows else [config.checker]
        self.command = base
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("FAULTY_JOV_", "CHECK_", "TERM"))}
        env["CHECK_TOOL_EXE_jov"] = wine.windows_path(config.tool) if config.windows else config.tool
        env["FAULTY_JOV_TOUCH_HOME"] = "1"
        if config.windows:
            # Quiet but for the one message that tells a start Wine itself
            # failed (see end_of).
            env["WINEDEBUG"] = "-all,err+virtual"
        self.env = env
        # The statuses of a sound end (or of a normal one), and what the
        # first few other ends wrote on standard error.
        self.expected = set()
        self.lock = threading.Lock()
        self.wrong_texts = []

    def env_for_run(self):
        env = dict(self.env)
        # Most runs race at full speed; some give one check a pause, which
        # spreads the end over the other workers' last steps.
        if random.random() < 0.5:
            env["FAULTY_JOV_PAUSE_MS_" + random.choice(CHECKS)] = str(random.randint(1, 30))
        return env

    def reader_gone(self):
        """Reads the run's first line, or its first ten bytes, and leaves."""
        errors = tempfile.TemporaryFile()
        proc = subprocess.Popen(self.command, env=self.env_for_run(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=errors)
        want = 10 if random.random() < 0.5 else None
        got = b""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], 0.1)
            if not ready:
                continue
            chunk = os.read(proc.stdout.fileno(), 1 if want is None else want - len(got))
            got += chunk
            if not chunk or (want is not None and len(got) >= want) or got.count(b"\n") >= 2:
                break
        proc.stdout.close()
        status = self.end_of(proc, errors)
        # The whole report fitted in the pipe before the reader left.
        return ("finished", status) if status == 0 else status

    def interrupt(self):
        """Interrupts the run, as Ctrl-C does, while its tools run: the end
        then waits for the checks to let go of their homes, and comes right
        as the last of them ends."""
        with tempfile.TemporaryDirectory(prefix="intake-exit-crash-",
                                         ignore_cleanup_errors=True) as record:
            env = dict(self.env)
            env["FAULTY_JOV_RECORD"] = wine.windows_path(record) if self.config.windows else record
            for check in CHECKS:
                env["FAULTY_JOV_PAUSE_MS_" + check] = str(random.randint(20, 200))
            errors = tempfile.TemporaryFile()
            proc = subprocess.Popen(self.command, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=errors,
                                    start_new_session=True)
            # The first tool has started: the checker handles the signal by now.
            deadline = time.monotonic() + 30
            while not os.listdir(record) and proc.poll() is None and time.monotonic() < deadline:
                time.sleep(0.002)
            time.sleep(random.uniform(0, 0.1))
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT)
            status = self.end_of(proc, errors)
        # A run that had finished before the signal came, or that finished
        # its report as the signal came, ended normally; any other status
        # is judged as an early end's.
        return ("finished", status) if status == 0 else status

    def end_of(self, proc, errors):
        try:
            status = proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            status = "hung"
        errors.seek(0)
        text = errors.read().decode("utf-8", "replace").strip()
        errors.close()
        # Now and then Wine cannot lay out a new process's memory and gives
        # up before any of the program ran ("failed to map the shared user
        # data", status 1): no end of the checker's, and counted apart.
        if self.config.windows and status == 1 and WINE_START_FAILURE in text:
            return ("wine did not start it", status)
        if status not in self.expected:
            with self.lock:
                if len(self.wrong_texts) < 5:
                    self.wrong_texts.append("status %s: %s" % (status, text[-600:] or "(nothing)"))
        return status


def busy_loops(count):
    """Processes that keep processors busy for the length of the runs."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL) for _ in range(count)]


def run_mode(runner, mode, runs, parallel):
    start = getattr(runner, mode.replace("-", "_"))
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        return collections.Counter(pool.map(lambda _: start(), range(runs)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--parallel", type=int, default=8)
    parser.add_argument("--busy", type=int, default=2)
    parser.add_argument("--mode", choices=("reader-gone", "interrupt", "both"), default="both")
    config = parser.parse_args()
    config.checker = os.path.abspath(config.checker)
    config.tool = os.path.abspath(config.tool)
    expected = dict(EXPECTED)
    # Wine turns SIGINT into the console's Ctrl-C event; the process then
    # ends with 0xC000013A, of which the host sees the low byte.
    expected["interrupt"] = (0xC000013A & 0xFF) if config.windows else -signal.SIGINT

    runner = Runner(config)
    runner.expected = set(expected.values()) | {0}
    modes = ("reader-gone", "interrupt") if config.mode == "both" else (config.mode,)
    wrong = 0
    loops = busy_loops(config.busy)
    try:
        for mode in modes:
            began = time.monotonic()
            statuses = run_mode(runner, mode, config.runs, config.parallel)
            took = time.monotonic() - began
            finished = sum(n for s, n in statuses.items() if isinstance(s, tuple))
            ended_early = config.runs - finished
            bad = {s: n for s, n in statuses.items()
                   if not isinstance(s, tuple) and s != expected[mode]}
            bad_count = sum(bad.values())
            wrong += bad_count
            per_thousand = 1000.0 * bad_count / ended_early if ended_early else 0.0
            print("%s: %d runs (%d ended early), %d at a time beside %d busy loops, %.0f s; "
                  "statuses %s; wrong ends %d (%.2f per 1,000 early ends)"
                  % (mode, config.runs, ended_early, config.parallel, config.busy, took,
                     dict(sorted(statuses.items(), key=str)), bad_count, per_thousand))
            for text in runner.wrong_texts:
                print("  " + text.replace("\n", "\n  "))
            runner.wrong_texts.clear()
            if ended_early == 0:
                print("%s: no run ended early, which shows nothing" % mode)
                wrong += 1
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    sys.exit(1 if wrong else 0)


if __name__ == "__main__":
    main()
