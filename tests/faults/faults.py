#!/usr/bin/env python3
"""End-to-end fault tests: the real checker against a tool that misbehaves
(the faulty_jov fixture) and against a hostile environment.

Every test checks the verdict of each check, the messages, the exit status
(0 when every check passed, 101 otherwise), that no scratch home is left
behind and that nothing outside the homes was touched.

  faults.py --checker PATH --fixture PATH [--windows] [unittest arguments]
  faults.py --names [--windows]

With --windows both programs are Windows executables run under Wine; the
tests that need POSIX facilities skip themselves there.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from intake_tests import fault_modes, runner, wine

CONFIG = argparse.Namespace()
CHECKS = fault_modes.CHECKS
RUN_TIMEOUT = 300


def host_path(path):
    """A path the Windows program reported, as this host sees it."""
    return wine.host_path(path) if CONFIG.windows else path


class Outcome:
    def __init__(self, code, out, err, homes, seconds, max_rss_kib=None):
        self.code = code
        self.out = out
        self.err = err
        self.text = (out + b"\n" + err).decode("utf-8", "replace")
        self.homes = homes
        self.seconds = seconds
        self.max_rss_kib = max_rss_kib

    def verdict(self, check):
        """'ok', 'FAILED' or None, from the check's report line."""
        for line in self.out.decode("utf-8", "replace").splitlines():
            if line.startswith("test " + check + " ... "):
                return line.rsplit(" ", 1)[1]
        return None


class Sandbox:
    """A private directory: the temporary directory the checker uses, the
    fixture's record directory, and a victim directory outside both."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="intake-faults-")
        self.mounts = []
        self.tmp = os.path.join(self.root, "tmp")
        self.record = os.path.join(self.root, "record")
        self.victim = os.path.join(self.root, "victim")
        for d in (self.tmp, self.record, self.victim, os.path.join(self.victim, "sub")):
            os.mkdir(d)
        with open(os.path.join(self.victim, "keep.txt"), "w") as f:
            f.write("outside the home\n")
        with open(os.path.join(self.victim, "sub", "inner.txt"), "w") as f:
            f.write("also outside\n")
        with open(os.path.join(self.tmp, "sentinel"), "w") as f:
            f.write("not a home\n")

    def snapshot(self, top):
        """Every entry below `top` with its kind, mode and content."""
        seen = {}
        for dirpath, dirnames, filenames in os.walk(top):
            for name in dirnames + filenames:
                p = os.path.join(dirpath, name)
                st = os.lstat(p)
                content = None
                if os.path.isfile(p) and not os.path.islink(p):
                    with open(p, "rb") as f:
                        content = f.read()
                seen[os.path.relpath(p, top)] = (st.st_mode, content)
        return seen

    def remove(self):
        for where in reversed(self.mounts):
            subprocess.run(["umount", "-l", where])
        # The faults may leave directories without permissions behind.
        for dirpath, dirnames, _ in os.walk(self.root):
            for name in dirnames:
                p = os.path.join(dirpath, name)
                if not os.path.islink(p):
                    try:
                        os.chmod(p, 0o700)
                    except OSError:
                        pass
        shutil.rmtree(self.root, ignore_errors=True)


class FaultTest(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.victim_before = self.box.snapshot(self.box.victim)

    def tearDown(self):
        self.box.remove()

    # -- running the checker -------------------------------------------------

    def env(self, extra=None, tmpdir=None):
        env = {k: v for k, v in os.environb.items()
               if not k.startswith((b"FAULTY_JOV_", b"CHECK_"))}
        fixture = wine.windows_path(CONFIG.fixture) if CONFIG.windows else CONFIG.fixture
        record = wine.windows_path(self.box.record) if CONFIG.windows else self.box.record
        victim = wine.windows_path(self.box.victim) if CONFIG.windows else self.box.victim
        env[b"CHECK_TOOL_EXE_jov"] = os.fsencode(fixture)
        env[b"FAULTY_JOV_RECORD"] = os.fsencode(record)
        env[b"FAULTY_JOV_VICTIM"] = os.fsencode(victim)
        env[b"TMPDIR"] = os.fsencode(tmpdir if tmpdir is not None else self.box.tmp)
        if CONFIG.windows:
            env[b"WINEDEBUG"] = b"-all"
        for k, v in (extra or {}).items():
            env[os.fsencode(k)] = os.fsencode(v) if isinstance(v, str) else v
        return env

    def command(self, args):
        base = ["wine", CONFIG.checker] if CONFIG.windows else [CONFIG.checker]
        return base + list(args)

    def recorded(self, lead):
        """The values of the record lines that start with `lead`."""
        found = []
        for name in sorted(os.listdir(self.box.record)):
            with open(os.path.join(self.box.record, name), "rb") as f:
                for line in f.read().decode("utf-8", "surrogateescape").splitlines():
                    if line.startswith(lead):
                        found.append(line[len(lead):])
        return found

    def homes(self):
        return [host_path(h) for h in self.recorded("home ")]

    def run_checker(self, mode="proper", args=(), extra=None, tmpdir=None, stdout=None,
                    measure=False, preexec=None):
        env = self.env(dict(extra or {}, FAULTY_JOV_MODE=mode), tmpdir)
        start = time.monotonic()
        if measure:
            return self._run_measured(args, env, start)
        proc = subprocess.Popen(self.command(args), env=env, stdin=subprocess.DEVNULL,
                                stdout=stdout if stdout is not None else subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=preexec)
        try:
            out, err = proc.communicate(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("the checker did not finish within %d s" % RUN_TIMEOUT)
        return Outcome(proc.returncode, out or b"", err, self.homes(),
                       time.monotonic() - start)

    def _run_measured(self, args, env, start):
        # Outputs go to files so that this process's own buffers do not
        # count; wait4 gives the peak memory of the checker alone.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(self.command(args), env=env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err)
            deadline = start + RUN_TIMEOUT
            while True:
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid == proc.pid:
                    break
                if time.monotonic() > deadline:
                    proc.kill()
                    os.wait4(proc.pid, 0)
                    self.fail("the checker did not finish within %d s" % RUN_TIMEOUT)
                time.sleep(0.05)
            proc.returncode = os.waitstatus_to_exitcode(status)
            out.seek(0)
            err.seek(0)
            return Outcome(proc.returncode, out.read(), err.read(), self.homes(),
                           time.monotonic() - start, usage.ru_maxrss)

    # -- what every run must show ---------------------------------------------

    def assert_clean(self, outcome, tmpdir=None):
        for home in outcome.homes:
            self.assertFalse(os.path.lexists(home), "scratch home left behind: " + home)
        if not CONFIG.windows:
            top = tmpdir if tmpdir is not None else self.box.tmp
            if os.path.isdir(top):
                left = [n for n in os.listdir(top) if n.startswith(".tmp")]
                self.assertEqual(left, [], "scratch homes left in the temporary directory")
        self.assertEqual(self.box.snapshot(self.box.victim), self.victim_before,
                         "something outside the home was changed")
        self.assertTrue(os.path.isfile(os.path.join(self.box.tmp, "sentinel")),
                        "a file beside the homes was removed")

    def assert_verdicts(self, outcome, passing, selected=CHECKS):
        """`passing`: the set of checks that must pass; the others must fail."""
        report = outcome.text
        self.assertGreaterEqual(outcome.code, 0, "the checker died of a signal:\n" + report)
        for check in selected:
            want = "ok" if check in passing else "FAILED"
            self.assertEqual(outcome.verdict(check), want, check + "\n" + report)
        failed = [c for c in selected if c not in passing]
        if failed:
            self.assertEqual(outcome.code, 101, report)
            self.assertIn("test result: FAILED. %d passed; %d failed;"
                          % (len(selected) - len(failed), len(failed)), report)
        else:
            self.assertEqual(outcome.code, 0, report)
            self.assertIn("test result: ok. %d passed; 0 failed;" % len(selected), report)
        self.assert_clean(outcome)

    def expect_mode(self, mode, messages=(), **kwargs):
        outcome = self.run_checker(mode, **kwargs)
        passing = {c for c in CHECKS if fault_modes.passes(mode, c)}
        self.assert_verdicts(outcome, passing)
        self.assertEqual(len(outcome.homes), 3, "each check should have launched the tool")
        for m in messages:
            self.assertIn(m, outcome.text)
        return outcome

    def posix_only(self):
        if CONFIG.windows:
            self.skipTest("POSIX facility")

    # -- the tool misbehaves -----------------------------------------------

    def test_proper_tool_passes(self):
        self.expect_mode("proper")

    def test_crash_is_a_failure_with_the_exit_code(self):
        if CONFIG.windows:
            # Wine's debugger writes a crash dump to the tool's standard
            # output, so only the start of that message is fixed there.
            self.expect_mode("segfault", [
                "expected success; status=ExitStatus(ExitStatus(3221225477)) stdout=",
                "expected success; status=ExitStatus(ExitStatus(3221225477)) stderr="
                "NEW-ALARM-SCHEDULED"])
            return
        code = 128 + signal.SIGSEGV
        self.expect_mode("segfault", [
            "expected success; status=ExitStatus(ExitStatus(%d)) stdout= stderr="
            "NEW-ALARM-SCHEDULED" % code,
            "expected success; status=ExitStatus(ExitStatus(%d)) stderr=NEW-ALARM-SCHEDULED"
            % code])

    def test_abort_is_a_failure_with_the_exit_code(self):
        code = "3" if CONFIG.windows else str(128 + signal.SIGABRT)
        self.expect_mode("abort", ["status=ExitStatus(ExitStatus(%s))" % code])

    def test_streams_closed_early(self):
        self.expect_mode("close_early", ["expected scheduled status; stderr=\n",
                                         "expected rejection diagnostic; stderr=\n"])

    def test_exit_before_input_was_read(self):
        self.expect_mode("exit_before_input")

    def test_grandchild_holding_the_pipes(self):
        # The marker comes from the grandchild after it lingered: the run
        # passes only if the checker read the pipes to their real end.
        outcome = self.expect_mode("grandchild", extra={"FAULTY_JOV_LINGER_MS": "1500"})
        self.assertGreaterEqual(outcome.seconds, 1.5)

    def test_tool_deletes_its_home(self):
        self.expect_mode("delete_home")

    def test_tool_makes_its_home_read_only(self):
        self.expect_mode("readonly_home")

    def test_links_out_of_the_home_are_not_followed(self):
        self.expect_mode("escape_links")
        links = self.recorded("link ")
        if CONFIG.windows and not links:
            self.skipTest("no links could be made here")
        # The links were really there to be followed.
        self.assertEqual(len(links), 15, links)

    def test_ill_formed_utf8_around_the_markers(self):
        self.expect_mode("bad_utf8")

    def test_tool_accepting_everything(self):
        self.expect_mode("accept_all", [
            "expected non-zero exit; stderr=NEW-ALARM-SCHEDULED NEW-ALARM-INVALID"])

    def test_silent_success(self):
        self.expect_mode("silent_ok", ["expected scheduled status; stderr=\n",
                                       "expected non-zero exit; stderr=\n"])

    def test_streams_closed_one_at_a_time_and_blanket_verdicts(self):
        # One stream closed, a tool that refuses every body, a slow tool:
        # each check's verdict follows from what reached standard error.
        for mode, messages in (
                ("close_stdout", []),
                ("close_stderr", ["expected scheduled status; stderr=\n",
                                  "expected rejection diagnostic; stderr=\n"]),
                ("reject_all", ["expected success; status=ExitStatus(ExitStatus(2)) stderr="
                                "NEW-ALARM-INVALID: every body is refused"]),
                ("sleep", [])):
            with self.subTest(mode=mode):
                self.box.remove()
                self.box = Sandbox()
                self.victim_before = self.box.snapshot(self.box.victim)
                outcome = self.expect_mode(mode, messages,
                                           extra={"FAULTY_JOV_SLEEP_MS": "300"})
                if mode == "sleep":
                    self.assertGreaterEqual(outcome.seconds, 0.3)

    def test_flood_of_a_gibibyte_on_each_stream(self):
        self.posix_only()
        size = 1 << 30
        outcome = self.run_checker(
            "flood", args=["--exact", "positional_mangled_body_rejected"],
            extra={"FAULTY_JOV_FLOOD_BYTES": str(size)}, measure=True)
        # Both streams are kept whole (2 GiB) and the standard error is
        # decoded once more; allow for string growth on top, not more.
        retained_kib = 2 * size // 1024
        print("flood: peak RSS %d MiB for %d MiB retained, %.1f s"
              % (outcome.max_rss_kib // 1024, retained_kib // 1024, outcome.seconds),
              file=sys.stderr)
        self.assert_verdicts(outcome, {"positional_mangled_body_rejected"},
                             selected=["positional_mangled_body_rejected"])
        self.assertLess(outcome.max_rss_kib, 2.5 * retained_kib + 256 * 1024)

    # -- the temporary directory ---------------------------------------------

    def expect_setup_failure(self, tmpdir, words):
        outcome = self.run_checker("proper", tmpdir=tmpdir)
        self.assert_verdicts(outcome, set())
        for w in words:
            self.assertIn(w, outcome.text)
        self.assert_clean(outcome, tmpdir)
        return outcome

    def test_temp_directory_missing(self):
        self.posix_only()
        missing = os.path.join(self.box.root, "no-such-dir")
        self.expect_setup_failure(missing, [missing])
        self.assertFalse(os.path.exists(missing))

    def mount_tmpfs(self, where, options):
        os.mkdir(where)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.box.mounts.append(where)

    def test_temp_directory_read_only(self):
        self.posix_only()
        ro = os.path.join(self.box.root, "ro")
        if os.geteuid() == 0:
            # Permission bits do not stop root; a read-only mount does.
            self.mount_tmpfs(ro, "ro,size=64k")
        else:
            os.mkdir(ro)
            os.chmod(ro, 0o555)
        self.expect_setup_failure(ro, [ro])
        self.assertEqual(os.listdir(ro), [])

    def test_temp_directory_full(self):
        self.posix_only()
        full = os.path.join(self.box.root, "full")
        self.mount_tmpfs(full, "size=64k")
        fd = os.open(os.path.join(full, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        self.expect_setup_failure(full, [])
        self.assertEqual(os.listdir(full), ["filler"])

    def shared_directory(self, mode):
        shared = os.path.join(self.box.root, "shared-%o" % mode)
        os.mkdir(shared)
        os.chmod(shared, mode)
        return shared

    def test_shared_temp_directory_without_the_sticky_bit_is_refused(self):
        # Others who may write to the directory could rename a home away
        # and put a link in its place: every check fails, naming the
        # directory and why, and nothing is made there. With the sticky
        # bit they cannot, and the run passes.
        self.posix_only()
        for mode in (0o777, 0o770, 0o702):
            with self.subTest(mode="%o" % mode):
                shared = self.shared_directory(mode)
                self.expect_setup_failure(shared, [shared, "sticky bit"])
                self.assertEqual(os.listdir(shared), [])
        sticky = self.shared_directory(0o1777)
        outcome = self.run_checker("proper", tmpdir=sticky)
        self.assert_verdicts(outcome, set(CHECKS))
        self.assertEqual(os.listdir(sticky), [])

    def test_attacker_in_a_shared_temp_directory_touches_nothing_outside(self):
        # Another user in a temporary directory without the sticky bit
        # renames each new home away and puts a link to the victim in its
        # place. Nothing may be written through the link, in any run.
        self.posix_only()
        shared = self.shared_directory(0o777)
        away = os.path.join(self.box.root, "away")
        os.mkdir(away)
        stop = threading.Event()
        swaps = []

        def attack():
            while not stop.is_set():
                for name in os.listdir(shared):
                    path = os.path.join(shared, name)
                    if not name.startswith(".tmp") or os.path.islink(path):
                        continue
                    try:
                        os.rename(path, os.path.join(away, "%s-%d" % (name, len(swaps))))
                        os.symlink(self.box.victim, path)
                        swaps.append(name)
                    except OSError:
                        pass

        attacker = threading.Thread(target=attack)
        attacker.start()
        try:
            outcomes = [self.run_checker("proper", tmpdir=shared) for _ in range(10)]
        finally:
            stop.set()
            attacker.join()
        print("attacker's swaps over %d runs: %d" % (len(outcomes), len(swaps)))
        for outcome in outcomes:
            self.assertEqual(self.box.snapshot(self.box.victim), self.victim_before,
                             "written through the attacker's link")
            self.assertEqual(outcome.code, 101, outcome.text)
            self.assertIn("sticky bit", outcome.text)
        self.assertEqual(swaps, [], "a home was made in the shared directory")

    def test_tool_puts_another_directory_in_place_of_its_home(self):
        # The tool moves its home aside and another directory into its
        # place: the removal takes only the directory the checker made,
        # never the stranger.
        self.posix_only()
        stranger = os.path.join(self.box.root, "stranger")
        os.mkdir(stranger)
        with open(os.path.join(stranger, "keep.txt"), "w") as f:
            f.write("not the checker's\n")
        away = os.path.join(self.box.root, "away")
        os.mkdir(away)
        tool = os.path.join(self.box.root, "swapping-jov")
        with open(tool, "w") as f:
            f.write('#!/bin/sh\ncat >/dev/null\nmv "$HOME" "%s/home" || exit 70\n'
                    'mv "%s" "$HOME" || exit 71\necho NEW-ALARM-SCHEDULED >&2\n'
                    % (away, stranger))
        os.chmod(tool, 0o755)
        outcome = self.run_checker("proper", args=["--exact", "stdin_body_accepted"],
                                   extra={"CHECK_TOOL_EXE_jov": tool})
        self.assertEqual(outcome.verdict("stdin_body_accepted"), "ok", outcome.text)
        left = [n for n in os.listdir(self.box.tmp) if n.startswith(".tmp")]
        self.assertEqual(len(left), 1, "the stranger at the home's path was removed")
        with open(os.path.join(self.box.tmp, left[0], "keep.txt")) as f:
            self.assertEqual(f.read(), "not the checker's\n")
        shutil.rmtree(os.path.join(self.box.tmp, left[0]))
        self.assertEqual(self.box.snapshot(self.box.victim), self.victim_before)

    def test_few_file_descriptors_leave_no_home(self):
        # With a tight descriptor limit the checks fail cleanly, and every
        # home still goes: a removal that met the limit while other checks
        # held their pipes is tried again.
        self.posix_only()
        import resource
        left_runs = {}
        for limit in (8, 12, 16):
            def preexec(limit=limit):
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
            left_runs[limit] = 0
            for _ in range(20):
                outcome = self.run_checker("proper", preexec=preexec)
                self.assertGreaterEqual(outcome.code, 0, outcome.text)
                left = [n for n in os.listdir(self.box.tmp) if n.startswith(".tmp")]
                if left:
                    left_runs[limit] += 1
                    for name in left:
                        shutil.rmtree(os.path.join(self.box.tmp, name), ignore_errors=True)
        print("runs with homes left, by descriptor limit: %s" % left_runs)
        self.assertEqual(left_runs, {8: 0, 12: 0, 16: 0})
        self.assertEqual(self.box.snapshot(self.box.victim), self.victim_before)

    # -- the environment -----------------------------------------------------

    def test_settings_holding_ill_formed_utf8(self):
        self.posix_only()
        odd_tmp = os.path.join(os.fsencode(self.box.root), b"tmp\xff\xfe")
        os.mkdir(odd_tmp)
        odd_bin = os.path.join(os.fsencode(self.box.root), b"bin\xc3(")
        os.mkdir(odd_bin)
        os.symlink(os.fsencode(CONFIG.fixture), os.path.join(odd_bin, b"jov"))
        extra = {
            "CHECK_TOOL_EXE_jov": os.path.join(odd_bin, b"jov"),
            "CHECK_THREADS": b"\xff",
            "CHECK_MIN_STACK": b"\xff",
            "CHECK_BACKTRACE": b"\xed\xa0\x80",
            "CHECK_SHUFFLE_SEED": b"1\xff",
            "CHECK_TIME_UNIT": b"\xff,1",
            "CHECK_NOCAPTURE": b"\xff",
            "CHECK_TARGET_X86_64_LINUX_GNU_RUNNER": b"\xff",
            "TERM": b"xterm\xff",
            "TERMINFO": b"/\xff",
            "TERMINFO_DIRS": b"\xff:",
            "MSYSCON": b"\xff",
            "HOME": b"/\xff",
        }
        outcome = self.run_checker("proper", extra=extra, tmpdir=odd_tmp)
        self.assert_verdicts(outcome, set(CHECKS))
        self.assertEqual(os.listdir(odd_tmp), [])
        self.assertFalse(any(os.path.lexists(h) for h in outcome.homes))

    # -- the checker's own standard output -------------------------------------

    def test_standard_output_reader_gone(self):
        self.posix_only()
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            outcome = self.run_checker("proper", stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(outcome.code, 101, "killed by a signal?" if outcome.code < 0 else "")
        self.assertNotEqual(outcome.err.strip(), b"", "no message on standard error")
        self.assert_clean(outcome)

    def test_standard_output_device_full(self):
        self.posix_only()
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "wb") as full:
            outcome = self.run_checker("proper", stdout=full)
        self.assertEqual(outcome.code, 101)
        self.assertNotEqual(outcome.err.strip(), b"", "no message on standard error")
        self.assert_clean(outcome)

    def test_reader_leaving_in_the_middle_of_a_run(self):
        # The report's reader goes away while two checks still run: the
        # checker ends with 101 and their homes must still be removed.
        self.posix_only()
        extra = {"FAULTY_JOV_PAUSE_MS_stdin_body_accepted": "1500",
                 "FAULTY_JOV_PAUSE_MS_positional_mangled_body_rejected": "1500"}
        env = self.env(dict(extra, FAULTY_JOV_MODE="proper"))
        proc = subprocess.Popen(self.command(["--test-threads", "3"]), env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.readline()  # the plan line
        proc.stdout.close()
        try:
            err = proc.stderr.read()
            proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            self.fail("the checker did not finish")
        self.assertEqual(proc.returncode, 101)
        self.assertNotEqual(err.strip(), b"")
        time.sleep(2)  # the abandoned tools end in the meantime
        self.assert_clean(Outcome(proc.returncode, b"", err, self.homes(), 0))

    def test_fail_fast_with_checks_still_running(self):
        # The positional check fails at once; the other two still run when
        # the checker stops, and their homes must go with it.
        extra = {"FAULTY_JOV_PAUSE_MS_stdin_body_accepted": "1500",
                 "FAULTY_JOV_PAUSE_MS_message_file_body_accepted": "1500",
                 "CHECK_BOOTSTRAP": "1"}
        outcome = self.run_checker("accept_all", args=["-Z", "unstable-options", "--fail-fast",
                                                       "--test-threads", "3"],
                                   extra=extra)
        self.assertEqual(outcome.code, 101, outcome.text)
        self.assertEqual(outcome.verdict("positional_mangled_body_rejected"), "FAILED")
        self.assertIn("expected non-zero exit; stderr=", outcome.text)
        time.sleep(2)  # the abandoned tools end in the meantime
        self.assert_clean(Outcome(outcome.code, b"", b"", self.homes(), 0))


# Faults that need POSIX facilities (mounts, /dev/full, byte-string
# environment values, closing the checker's own pipes, descriptor limits,
# the memory bound): not registered for the Windows build.
POSIX_ONLY = {
    "temp_directory_missing",
    "temp_directory_read_only",
    "temp_directory_full",
    "settings_holding_ill_formed_utf8",
    "standard_output_reader_gone",
    "standard_output_device_full",
    "reader_leaving_in_the_middle_of_a_run",
    "shared_temp_directory_without_the_sticky_bit_is_refused",
    "attacker_in_a_shared_temp_directory_touches_nothing_outside",
    "tool_puts_another_directory_in_place_of_its_home",
    "few_file_descriptors_leave_no_home",
    "flood_of_a_gibibyte_on_each_stream",
}
# CTest labels beyond e2e. A sanitizer's runtime needs descriptors of its
# own (it probes memory through a pipe) and misreports when there are none;
# a memory bound means nothing under a sanitizer's shadow memory: the
# sanitizer runs leave "limits" and "memory" out.
LABELS = {
    "few_file_descriptors_leave_no_home": ["limits"],
    "flood_of_a_gibibyte_on_each_stream": ["slow", "memory"],
}


def case_names(windows):
    """The faults that apply to the build, each with its extra labels."""
    names = [n[len("test_"):] for n in unittest.TestLoader().getTestCaseNames(FaultTest)]
    return [" ".join([n] + LABELS.get(n, [])) for n in names
            if not (windows and n in POSIX_ONLY)]


def main():
    # --names: one fault a line, then its labels beyond e2e.
    runner.main(CONFIG, paths=("checker", "fixture"),
                names=lambda config: case_names(config.windows))


if __name__ == "__main__":
    main()
