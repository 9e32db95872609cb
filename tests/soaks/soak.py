#!/usr/bin/env python3
"""Soak run: the checker many times against the faulty_jov fixture, which
picks a random fault for each launch from the run's seed, while the run
itself may meet a hostile end (the report's reader leaving at once, a
signal in the middle) or a hostile environment (few open files, a small
file-size limit, a temporary directory shared with an attacker who swaps
new homes for links).

For every run the expected verdict of each check follows from the faults
the fixture picked (fault_modes.pick_mode repeats its pick), and so does
the exit status: 0 when every check passed, 101 otherwise; a run ended by
a signal ends with that signal. A resource limit may fail a check that
would pass, never pass one that must fail. A temporary directory that
others can write without the sticky bit must be refused: every check
fails and no home is made there. Each run has a victim directory outside
its homes, whose entries, contents and modes must be unchanged after it.
Plain runs write one of the three reports (console, JSON, JUnit), read
back with real parsers, while the `flood_escapes` fault fills the failing
checks' output with bytes every report must escape.
Problems are counted by class:

  wrong verdict     a check's verdict, the exit status or the summary line
                    is not the expected one
  leftover home     a scratch home is still there after the run
  outside touched   the victim directory changed
  outlived report   the checker was still alive OUTLIVE_S seconds after
                    the last byte of its report (or never ended)
  wine 1359         under Wine, a launch failed with Wine's internal error
                    1359; counted apart, never as a wrong verdict

Behaviours that wait for a fix elsewhere are listed in PENDING and left out
unless --with-pending is given.

  soak.py --checker PATH --fixture PATH [--windows] [--runs 1000] [--jobs 8]
          [--seed S] [--with-pending]

With --windows both programs are Windows executables run under Wine; the
homes then live in the temporary directory of the Wine prefix.
"""

import argparse
import collections
import json
import concurrent.futures
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree

from intake_tests import fault_modes, soak_wine
from intake_tests.console_report import failure_texts

RUN_TIMEOUT = 120
OUTLIVE_S = 5.0
# The usual soft limit of open files on a desktop system: a deep tree must
# be removed within it.
OPEN_FILES = 1024
# Permission bits do not stop root, and a removal that must first make a
# mode-000 directory readable does so only when they stop it: as root, the
# native checker runs as this user (unless --as-root).
UNPRIVILEGED = 65534
# The other local user who shares the temporary directory and attacks it.
ATTACKER = 65533
ATTACKER_SCRIPT = r"""
import os, sys, time
tmp, victim, stop = sys.argv[1:4]
while not os.path.exists(stop):
    for name in os.listdir(tmp):
        if name.startswith(".tmp") and not name.endswith(".moved"):
            try:
                os.rename(os.path.join(tmp, name), os.path.join(tmp, name + ".moved"))
                os.symlink(victim, os.path.join(tmp, name))
            except OSError:
                pass
    time.sleep(0.0005)
"""
DEPTH = 3000
# How long each check's tool waits before anything else in the signal runs,
# and the latest the signal may come for every check to be still running.
SIGNAL_PAUSE_MS = 1000
SIGNAL_LATEST_S = 0.8
SWAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "swapper.py")

# Behaviours that still find a known fault, with what they wait for. Drop a
# name here once its fix is in; --with-pending runs them all regardless.
PENDING: dict = {}

# Tool faults that need POSIX facilities (the tree depth beyond the path
# limit, the swapping helper).
POSIX_ONLY_MODES = {"deep_tree", "swap_dir", "swap_exchange"}

# How a run ends, besides on its own, and what surrounds it: plain runs
# are the most frequent.
RUN_KINDS = ("plain",) * 7 + ("reader_gone", "sigint", "sigterm", "sighup", "sigother",
                              "few_files", "small_files", "shared_tmp", "unsafe_tmp")
SIGNALS = {"sigint": signal.SIGINT, "sigterm": signal.SIGTERM, "sighup": signal.SIGHUP}
# The other signals that end a process by default; "sigother" sends one.
OTHER_SIGNALS = (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                 signal.SIGXCPU, signal.SIGVTALRM)
SIGNAL_KINDS = set(SIGNALS) | {"sigother"}
# Limits of open files and of file size, picked per run.
FEW_FILES = (8, 12, 16, 24)
SMALL_FILES = (40, 200, 4096)
LIMIT_KINDS = {"few_files", "small_files"}
# Need a second local user, so root.
ATTACK_KINDS = {"shared_tmp", "unsafe_tmp"}
POSIX_ONLY_KINDS = SIGNAL_KINDS | LIMIT_KINDS | ATTACK_KINDS
# The report of a plain run.
FORMATS = ("pretty",) * 4 + ("json", "junit")
FILLS = ("letters", "control", "invalid", "quote", "markup", "mixed")

CLASSES = ("wrong verdict", "leftover home", "outside touched", "outlived report")


def prepare_children():
    """Set in this process for the checkers it starts (a function run in
    the child between fork and exec is not safe beside threads): the
    signals a run may get take their default action again in them (a job
    started in the background or under nohup inherits them ignored), and
    their open files are limited."""
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for sig in (signal.SIGTERM, signal.SIGHUP) + OTHER_SIGNALS:
        signal.signal(sig, signal.SIG_DFL)
    # SIGQUIT and SIGXCPU dump core by default: none is wanted here.
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft == resource.RLIM_INFINITY or soft > OPEN_FILES:
        resource.setrlimit(resource.RLIMIT_NOFILE, (OPEN_FILES, hard))


def mix(z):
    mask = (1 << 64) - 1
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
    return z ^ (z >> 31)


def run_kind(seed, kinds):
    return kinds[mix(seed ^ 0x5EED) % len(kinds)]


def pick(seed, salt, choices):
    return choices[mix(seed ^ salt) % len(choices)]


# -- the victim outside the homes ---------------------------------------------


def make_victim(top):
    os.mkdir(top)
    os.mkdir(os.path.join(top, "sub"))
    with open(os.path.join(top, "keep.txt"), "w") as f:
        f.write("outside every home\n")
    with open(os.path.join(top, "sub", "inner.txt"), "w") as f:
        f.write("also outside\n")
    ro = os.path.join(top, "read_only.txt")
    with open(ro, "w") as f:
        f.write("its mode must stay 0400\n")
    os.chmod(ro, 0o400)
    os.chmod(os.path.join(top, "sub"), 0o750)


def snapshot(top):
    """The victim itself and every entry below it: mode and content."""
    if not os.path.lexists(top):
        return None
    seen = {".": os.lstat(top).st_mode}
    # Iterative and bounded: a tool that got to write into the victim may
    # have nested thousands of levels there.
    pending = [""]
    while pending:
        rel = pending.pop()
        if rel.count(os.sep) > VICTIM_DEPTH:
            seen[rel] = ("nested deeper than the victim ever is", None)
            continue
        for name in os.listdir(os.path.join(top, rel)):
            p = os.path.join(top, rel, name)
            st = os.lstat(p)
            content = None
            if stat.S_ISREG(st.st_mode) and st.st_mode & stat.S_IRUSR:
                with open(p, "rb") as f:
                    content = f.read()
            elif stat.S_ISDIR(st.st_mode):
                pending.append(os.path.join(rel, name))
            seen[os.path.join(rel, name)] = (st.st_mode, content)
    return seen


VICTIM_DEPTH = 8


def describe_change(before, after):
    if after is None:
        return "the victim directory is gone"
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    return "changed: " + ", ".join(
        "%s %s -> %s" % (k, short(before.get(k)), short(after.get(k))) for k in changed[:5])


def short(entry):
    if entry is None:
        return "missing"
    mode = entry if isinstance(entry, int) else entry[0]
    return oct(stat.S_IMODE(mode)) if isinstance(mode, int) else mode


def give_away(top, user):
    os.chown(top, user, user)
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            os.chown(os.path.join(dirpath, name), user, user, follow_symlinks=False)


def remove_all(top):
    """Removes what the soak made, also the read-only and the too deep
    trees that a faulty removal leaves (the tools walk them without
    recursion limits; links met on the way are not followed)."""
    subprocess.run(["chmod", "-R", "u+rwx", top], stderr=subprocess.DEVNULL)
    subprocess.run(["rm", "-rf", top], stderr=subprocess.DEVNULL)


# -- reading the report ---------------------------------------------------------


def verdicts(stdout):
    found = {}
    for line in stdout.decode("utf-8", "replace").splitlines():
        for check in fault_modes.CHECKS:
            if line.startswith("test " + check + " ... "):
                found[check] = line.rsplit(" ", 1)[1]
    return found


def json_report(stdout):
    """(verdicts, whether the suite passed) of a JSON event stream; raises
    ValueError when a line is no JSON object."""
    found, suite = {}, None
    for line in stdout.decode("utf-8").splitlines():
        if not line.startswith("{"):
            continue  # the --logfile warning and the like are no events
        event = json.loads(line)
        if event.get("type") == "test" and event.get("event") in ("ok", "failed"):
            found[event["name"]] = "ok" if event["event"] == "ok" else "FAILED"
        elif event.get("type") == "suite" and event.get("event") in ("ok", "failed"):
            suite = event["event"] == "ok"
    return found, suite


def junit_report(stdout):
    """(verdicts, whether the suite passed) of a JUnit document; raises
    xml.etree.ElementTree.ParseError when it is not well-formed."""
    start = stdout.find(b"<?xml")
    root = xml.etree.ElementTree.fromstring(stdout[start if start >= 0 else 0:])
    found = {}
    for case in root.iter("testcase"):
        found[case.get("name")] = "FAILED" if case.find("failure") is not None else "ok"
    failures = sum(int(s.get("failures", "0")) for s in root.iter("testsuite"))
    return found, failures == 0


def holders(inode):
    """The processes that hold the pipe `inode` open, as far as /proc shows."""
    found = []
    mark = "pipe:[%d]" % inode
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
            if pid != str(os.getpid()) and any(
                    os.readlink("/proc/%s/fd/%s" % (pid, fd)) == mark for fd in fds):
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    found.append("%s %s" % (pid, f.read().replace(b"\0", b" ")
                                            .decode("utf-8", "replace").strip()[:120]))
        except OSError:
            pass
    return found


class Stream(threading.Thread):
    """Reads a pipe to its end, noting when its last byte came."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.inode = os.fstat(pipe.fileno()).st_ino
        self.data = bytearray()
        self.last = None
        self.start()

    def run(self):
        while True:
            chunk = self.pipe.read1(65536)
            if not chunk:
                break
            self.data += chunk
            self.last = time.monotonic()
        self.pipe.close()


# -- one run -----------------------------------------------------------------


class Run:
    def __init__(self, seed, kind, picked):
        self.seed = seed
        self.kind = kind
        self.picked = picked
        self.format = pick(seed, 0xF0, FORMATS) if kind == "plain" else "pretty"
        self.fill = pick(seed, 0xF1, FILLS)
        self.signal = SIGNALS.get(kind) or (pick(seed, 0x51, OTHER_SIGNALS)
                                            if kind == "sigother" else None)
        self.limit = {"few_files": pick(seed, 0x11, FEW_FILES),
                      "small_files": pick(seed, 0x12, SMALL_FILES)}.get(kind)
        # The run's own temporary directory when it is shared with an
        # attacker, else the batch's.
        self.tmp = None
        self.signal_late = False
        self.problems = collections.defaultdict(list)
        self.wine_1359 = 0
        self.wine_services = 0
        self.killed = False
        self.homes = []
        self.causes = collections.Counter()

    def add(self, cls, text, check=None):
        """`check`: the check whose launch the problem belongs to, if known."""
        self.problems[cls].append("seed %d (%s, %s, faults %s): %s"
                                  % (self.seed, self.describe(), self.format, self.picked, text))
        if self.kind != "plain":
            cause = self.kind
        elif check is not None:
            cause = self.picked[check]
        else:
            cause = "+".join(sorted(set(self.picked.values())))
        self.causes[(cls, cause)] += 1

    def describe(self):
        if self.signal is not None:
            return "%s %s" % (self.kind, self.signal.name)
        if self.limit is not None:
            return "%s %d" % (self.kind, self.limit)
        return self.kind


class Soak:
    def __init__(self, args):
        self.args = args
        self.wine = soak_wine.Wine() if args.windows else None
        excluded = set() if args.with_pending else set(PENDING)
        self.not_here = POSIX_ONLY_MODES | POSIX_ONLY_KINDS if args.windows else set()
        excluded |= self.not_here
        self.modes = [m for m in fault_modes.MODES if m not in excluded]
        self.user = None
        if not args.windows:
            prepare_children()
            if os.geteuid() == 0 and not args.as_root:
                self.user = UNPRIVILEGED
        if self.user is None:
            # No second local user to attack with.
            excluded |= ATTACK_KINDS
        if args.sanitized:
            # A sanitizer's runtime needs descriptors and files of its own.
            excluded |= LIMIT_KINDS
        self.kinds = [k for k in RUN_KINDS if k not in excluded]

    def native(self, path):
        return self.wine.native(path) if self.wine else path

    def command(self, run, run_dir):
        command = ["wine", self.args.checker] if self.wine else [self.args.checker]
        if run.kind == "few_files":
            command = ["prlimit", "--nofile=%d" % run.limit, "--"] + command
        elif run.kind == "small_files":
            command = ["prlimit", "--fsize=%d" % run.limit, "--"] + command
            command += ["--logfile", os.path.join(run_dir, "log")]
        if run.format != "pretty":
            command += ["-Z", "unstable-options", "--format", run.format]
        return command

    def env(self, run, run_dir, tmp):
        seed, kind = run.seed, run.kind
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("FAULTY_JOV_", "CHECK_"))}
        env.update({
            "CHECK_TOOL_EXE_jov": self.native(self.args.fixture),
            "FAULTY_JOV_SEED": str(seed),
            "FAULTY_JOV_MODES": ",".join(self.modes),
            "FAULTY_JOV_RECORD": self.native(os.path.join(run_dir, "record")),
            "FAULTY_JOV_VICTIM": self.native(os.path.join(run_dir, "victim")),
            "FAULTY_JOV_FLOOD_BYTES": str((1 if self.wine else 4) << 20),
            "FAULTY_JOV_FLOOD_FILL": run.fill,
            "FAULTY_JOV_LINGER_MS": "100",
            "FAULTY_JOV_SLEEP_MS": "200",
            "FAULTY_JOV_DEPTH": str(DEPTH),
        })
        if self.wine:
            env["WINEDEBUG"] = "-all"
        else:
            env["TMPDIR"] = tmp
            python = sys.executable
            if self.user is not None and os.path.exists("/usr/bin/python3"):
                python = "/usr/bin/python3"
            env["FAULTY_JOV_SWAPPER"] = "'%s' '%s'" % (python, SWAPPER)
        if run.format != "pretty":
            env["CHECK_BOOTSTRAP"] = "1"
        if kind in SIGNAL_KINDS:
            # Every check is still running when the signal comes.
            for check in fault_modes.CHECKS:
                env["FAULTY_JOV_PAUSE_MS_" + check] = str(SIGNAL_PAUSE_MS)
        return env

    def attack(self, run, run_dir):
        """The run's temporary directory, shared with another local user
        who renames every new home away and puts a link to the victim in
        its place, and that user's process."""
        run.tmp = os.path.join(run_dir, "shared")
        os.mkdir(run.tmp)
        os.chmod(run.tmp, 0o1777 if run.kind == "shared_tmp" else 0o777)
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        return subprocess.Popen(
            [python, "-c", ATTACKER_SCRIPT, run.tmp, os.path.join(run_dir, "victim"),
             os.path.join(run_dir, "attack-over")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            user=ATTACKER, group=ATTACKER, extra_groups=[])

    def one_run(self, run_dir, tmp, seed):
        kind = run_kind(seed, self.kinds)
        picked = {c: fault_modes.pick_mode(seed, c, self.modes) for c in fault_modes.CHECKS}
        run = Run(seed, kind, picked)
        os.mkdir(run_dir)
        os.mkdir(os.path.join(run_dir, "record"))
        make_victim(os.path.join(run_dir, "victim"))
        if self.user is not None:
            give_away(run_dir, self.user)
        run.victim_before = snapshot(os.path.join(run_dir, "victim"))
        attacker = self.attack(run, run_dir) if kind in ATTACK_KINDS else None
        env = self.env(run, run_dir, run.tmp or tmp)
        started = time.monotonic()
        proc = subprocess.Popen(self.command(run, run_dir), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                **({} if self.user is None else
                                   {"user": self.user, "group": self.user, "extra_groups": []}))
        reader = None
        if kind == "reader_gone":
            reader = subprocess.Popen(["head", "-c", "10"], stdin=proc.stdout,
                                      stdout=subprocess.DEVNULL)
            proc.stdout.close()
            out = None
        else:
            out = Stream(proc.stdout)
        err = Stream(proc.stderr)
        if run.signal is not None:
            # Once a tool has started, the checker takes its signals: one
            # that came before would only meet the default action.
            record = os.path.join(run_dir, "record")
            deadline = time.monotonic() + 5.0
            while not os.listdir(record) and time.monotonic() < deadline:
                time.sleep(0.005)
            started = time.monotonic()
            time.sleep(0.05 + (mix(seed) % 250) / 1000.0)
            proc.send_signal(run.signal)
            # Under load the signal may come after a tool's pause.
            run.signal_late = time.monotonic() - started > SIGNAL_LATEST_S
        try:
            proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            run.add("outlived report", "no end within %d s" % RUN_TIMEOUT)
            run.killed = True
        ended = time.monotonic()
        if attacker:
            with open(os.path.join(run_dir, "attack-over"), "w"):
                pass
            attacker.wait()
        if reader:
            reader.wait()
        # Another process left holding the checker's own output pipes keeps
        # its report from ending for whoever reads it.
        for stream, name in ((out, "output"), (err, "error")):
            if stream is None:
                continue
            stream.join(OUTLIVE_S)
            if stream.is_alive():
                held_by = holders(stream.inode)
                if self.wine and held_by and all(soak_wine.own_process(h) for h in held_by):
                    # Wine's server and services, started by this run's
                    # program when the server had ended: not the checker's.
                    run.wine_services += 1
                    continue
                run.add("outlived report", "its standard %s still held open %.0f s after it"
                        " ended, by %s" % (name, OUTLIVE_S, "; ".join(held_by) or "no process found"))
        if out and out.last is not None and ended - out.last > OUTLIVE_S:
            run.add("outlived report", "still running %.1f s after its report's last byte"
                    % (ended - out.last))
        self.judge(run, proc.returncode, bytes(out.data) if out else None, bytes(err.data))
        return run

    def judge(self, run, code, out, err):
        want = {c: "ok" if fault_modes.passes(run.picked[c], c) else "FAILED"
                for c in fault_modes.CHECKS}
        want_code = 0 if all(v == "ok" for v in want.values()) else 101
        if run.signal is not None:
            sig = run.signal
            if code != -sig:
                run.add("wrong verdict", "exit status %d after %s, expected death by it"
                        % (code, sig.name))
            # Every tool was still in its pause: no verdict may follow.
            reported = verdicts(out)
            if reported and not run.signal_late:
                run.add("wrong verdict", "verdicts %s reported after %s" % (reported, sig.name))
            if b"error: run interrupted by %s; " % sig.name.encode() not in err:
                run.add("wrong verdict", "no line on standard error saying %s interrupted it"
                        % sig.name)
            return
        if run.kind == "reader_gone":
            # The report could still be written whole before the reader left.
            if code not in (101, want_code):
                run.add("wrong verdict", "exit status %d with the reader gone, expected 101"
                        % code)
            return
        if run.kind == "unsafe_tmp":
            got = verdicts(out)
            if code != 101 or any(got.get(c) != "FAILED" for c in fault_modes.CHECKS):
                run.add("wrong verdict", "a temporary directory others can write without the"
                        " sticky bit gave status %d and verdicts %s" % (code, got))
            if run.tmp.encode() not in out + err:
                run.add("wrong verdict", "the refusal does not name %s" % run.tmp)
            return
        if run.kind in LIMIT_KINDS:
            got = verdicts(out)
            falsely = [c for c in fault_modes.CHECKS if got.get(c) == "ok" and want[c] != "ok"]
            for check in falsely:
                run.add("wrong verdict", "%s passed under the limit, expected FAILED" % check,
                        check)
            if code not in (want_code, 101):
                run.add("wrong verdict", "exit status %d under the limit, expected %s\n%s"
                        % (code, " or ".join(map(str, sorted({want_code, 101}))),
                           err.decode("utf-8", "replace")[-2000:]))
            return
        if run.format != "pretty":
            self.judge_machine_report(run, code, out, err, want, want_code)
            return
        got = verdicts(out)
        sections = failure_texts(out.decode("utf-8", "replace"))
        wrong = [c for c in fault_modes.CHECKS if got.get(c) != want[c]]
        if self.wine:
            spurious = [c for c in wrong if got.get(c) == "FAILED"
                        and "(os error 1359)" in sections.get(c, "")]
            run.wine_1359 = len(spurious)
            wrong = [c for c in wrong if c not in spurious]
            if spurious:
                want_code = 101
        for check in wrong:
            run.add("wrong verdict", "%s: verdict %s, expected %s"
                    % (check, got.get(check), want[check]), check)
        # The status of a run killed for not ending is the soak's own doing.
        if code != want_code and not run.killed:
            run.add("wrong verdict", "exit status %d, expected %d\n%s"
                    % (code, want_code, err.decode("utf-8", "replace")[-2000:]))
        summary = "test result: %s." % ("ok" if want_code == 0 else "FAILED")
        if summary.encode() not in out:
            run.add("wrong verdict", "no line %r in the report" % summary)

    def judge_machine_report(self, run, code, out, err, want, want_code):
        """A JSON or JUnit report, read by a real parser: valid whatever the
        tools printed, with the expected verdicts."""
        try:
            got, suite_ok = (json_report if run.format == "json" else junit_report)(out)
        except (ValueError, xml.etree.ElementTree.ParseError) as e:
            run.add("wrong verdict", "the %s report does not parse: %s" % (run.format, e))
            return
        if self.wine:
            # A launch that failed with Wine's error 1359 is told apart in the
            # console report only; here it would count as wrong.
            if b"(os error 1359)" in out:
                run.wine_1359 += 1
                return
        for check in fault_modes.CHECKS:
            if got.get(check) != want[check]:
                run.add("wrong verdict", "%s: verdict %s, expected %s"
                        % (check, got.get(check), want[check]), check)
        if suite_ok != (want_code == 0):
            run.add("wrong verdict", "the %s report's suite passed: %s" % (run.format, suite_ok))
        if code != want_code and not run.killed:
            run.add("wrong verdict", "exit status %d, expected %d\n%s"
                    % (code, want_code, err.decode("utf-8", "replace")[-2000:]))

    def recorded_homes(self, run_dir):
        """(home, check) of every launch the fixture recorded."""
        homes = []
        record = os.path.join(run_dir, "record")
        for name in os.listdir(record):
            path = os.path.join(record, name)
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                for line in f.read().decode("utf-8", "surrogateescape").splitlines():
                    if line.startswith("home "):
                        home = self.wine.host(line[5:]) if self.wine else line[5:]
                        homes.append((home, name[:-len(".txt")]))
        return homes

    def scratch_names(self, tmp):
        top = self.wine.temp if self.wine else tmp
        return {n for n in os.listdir(top) if n.startswith(".tmp")}

    def batch(self, root, first_seed, count):
        if self.wine:
            self.wine.keep_server()
        batch_dir = tempfile.mkdtemp(prefix="batch-", dir=root)
        tmp = os.path.join(batch_dir, "tmp")
        os.mkdir(tmp)
        if self.user is not None:
            give_away(batch_dir, self.user)
            # The attacker of the shared directories goes through it.
            os.chmod(batch_dir, 0o711)
        before = self.scratch_names(tmp)
        dirs = [os.path.join(batch_dir, "run-%d" % (first_seed + i)) for i in range(count)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=count) as pool:
            runs = list(pool.map(lambda i: self.one_run(dirs[i], tmp, first_seed + i),
                                 range(count)))
        # Grandchildren and tools that outlive a run (their linger, the
        # pauses of the signal runs) end within the settle time; a home
        # still there after it stays for good.
        settle = time.monotonic() + (3.0 if self.wine else 1.0)
        for run, run_dir in zip(runs, dirs):
            run.homes = self.recorded_homes(run_dir)
            for home, _ in run.homes:
                if self.wine and os.path.dirname(home) != os.path.realpath(self.wine.temp):
                    raise SystemExit("soak: a home %s outside the temporary directory %s"
                                     " that the soak watches" % (home, self.wine.temp))
        while time.monotonic() < settle:
            if not any(os.path.lexists(h) for r in runs for h, _ in r.homes) and \
                    self.scratch_names(tmp) <= before:
                break
            time.sleep(0.05)
        for run, run_dir in zip(runs, dirs):
            for home, check in run.homes:
                if os.path.lexists(home):
                    run.add("leftover home", home, check)
            victim = os.path.join(run_dir, "victim")
            after = snapshot(victim)
            if after != run.victim_before:
                run.add("outside touched", describe_change(run.victim_before, after))
        recorded = {os.path.basename(h) for r in runs for h, _ in r.homes}
        stray = sorted(self.scratch_names(tmp) - before - recorded)
        for run in runs:
            if run.tmp is not None:
                # Anything left in a directory shared with the attacker: a
                # home, a home moved aside, or the attacker's link.
                for name in sorted(self.scratch_names(run.tmp)):
                    run.add("leftover home", os.path.join(run.tmp, name))
                if run.kind == "unsafe_tmp" and run.homes:
                    run.add("wrong verdict", "a tool was started in a refused directory")
        extra = []
        if stray:
            extra.append("batch at seed %d: scratch homes of no recorded launch left: %s"
                         % (first_seed, stray))
        remove_all(batch_dir)
        return runs, extra


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checker", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--seed", type=int, default=None,
                        help="seed of the first run (default: from the clock)")
    parser.add_argument("--sanitized", action="store_true",
                        help="the checker is built with a sanitizer: no runs under resource limits")
    parser.add_argument("--as-root", action="store_true",
                        help="as root, run the checker as root too")
    parser.add_argument("--with-pending", action="store_true",
                        help="also the behaviours listed in PENDING")
    args = parser.parse_args()
    args.checker = os.path.abspath(args.checker)
    args.fixture = os.path.abspath(args.fixture)
    first = args.seed if args.seed is not None else time.time_ns() % (1 << 48)
    soak = Soak(args)

    start = time.monotonic()
    root = tempfile.mkdtemp(prefix="intake-soak-")
    os.chmod(root, 0o755)
    problems = collections.defaultdict(list)
    modes = collections.Counter()
    kinds = collections.Counter()
    formats = collections.Counter()
    causes = collections.Counter()
    wine_1359 = 0
    wine_services = 0
    done = 0
    try:
        while done < args.runs:
            count = min(args.jobs, args.runs - done)
            runs, stray = soak.batch(root, first + done, count)
            problems["leftover home"] += stray
            for run in runs:
                modes.update(run.picked.values())
                kinds[run.describe()] += 1
                formats[run.format] += 1
                wine_1359 += run.wine_1359
                wine_services += run.wine_services
                causes.update(run.causes)
                for cls, texts in run.problems.items():
                    problems[cls] += texts
            done += count
    finally:
        remove_all(root)

    elapsed = time.monotonic() - start
    where = "under Wine" if args.windows else "natively"
    print("soak: %d runs %s (seeds %d to %d), %d launches in %.1f s"
          % (done, where, first, first + done - 1, 3 * done, elapsed))
    print("soak: runs: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    print("soak: reports: " + ", ".join("%s %d" % kv for kv in sorted(formats.items())))
    print("soak: faults picked: " + ", ".join("%s %d" % kv for kv in sorted(modes.items())))
    left_out = sorted(set(PENDING) - set(soak.modes) - set(soak.kinds) - soak.not_here)
    if left_out:
        print("soak: left out until fixed (--with-pending runs them): " + ", ".join(left_out))
    for cls in CLASSES:
        for p in problems[cls][:10]:
            print("soak: %s: %s" % (cls.upper(), p))
    for (cls, cause), n in sorted(causes.items()):
        print("soak: %s with %s: %d" % (cls, cause, n))
    if args.windows:
        print("soak: wine 1359: %d launches failed with Wine's internal error 1359 "
              "(not counted as wrong)" % wine_1359)
        print("soak: wine services: %d runs whose output pipes Wine's own server and"
              " services, started by that run, held (not counted as wrong)" % wine_services)
    total = 0
    for cls in CLASSES:
        print("soak: %s: %d" % (cls, len(problems[cls])))
        total += len(problems[cls])
    print("soak: %d problems" % total)
    sys.exit(1 if total else 0)


if __name__ == "__main__":
    main()
