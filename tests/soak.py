#!/usr/bin/env python3
"""Soak run: the checker many times against the faulty_jov fixture, which
picks a random fault for each launch from the run's seed, while the run
itself may meet a hostile end (the report's reader leaving at once, a
signal in the middle).

For every run the expected verdict of each check follows from the faults
the fixture picked (fault_modes.pick_mode repeats its pick), and so does
the exit status: 0 when every check passed, 101 otherwise; a run ended by
a signal ends with that signal. Each run has a victim directory outside
its homes, whose entries, contents and modes must be unchanged after it.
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_modes  # noqa: E402
import soak_wine  # noqa: E402

RUN_TIMEOUT = 120
OUTLIVE_S = 5.0
# The usual soft limit of open files on a desktop system: a deep tree must
# be removed within it.
OPEN_FILES = 1024
# Permission bits do not stop root, and a removal that must first make a
# mode-000 directory readable does so only when they stop it: as root, the
# native checker runs as this user (unless --as-root).
UNPRIVILEGED = 65534
DEPTH = 3000
SWAPPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "swapper.py")

# Behaviours that still find a known fault, with what they wait for. Drop a
# name here once its fix is in; --with-pending runs them all regardless.
PENDING: dict = {}

# Tool faults that need POSIX facilities (the tree depth beyond the path
# limit, the swapping helper).
POSIX_ONLY_MODES = {"deep_tree", "swap_dir", "swap_exchange"}

# How a run ends, besides on its own: plain runs are the most frequent.
RUN_KINDS = ("plain",) * 7 + ("reader_gone", "sigint", "sigterm", "sighup", "other_signal")
SIGNALS = {"sigint": signal.SIGINT, "sigterm": signal.SIGTERM, "sighup": signal.SIGHUP}
# The other signals that end a run, one of them picked per run of that kind.
OTHER_SIGNALS = (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU,
                 signal.SIGVTALRM)
POSIX_ONLY_KINDS = set(SIGNALS) | {"other_signal"}


def run_signal(seed, kind):
    """The signal a run of this kind gets, or None."""
    if kind == "other_signal":
        return OTHER_SIGNALS[mix(seed ^ 0x516) % len(OTHER_SIGNALS)]
    return SIGNALS.get(kind)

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
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            content = None
            if stat.S_ISREG(st.st_mode) and st.st_mode & stat.S_IRUSR:
                with open(p, "rb") as f:
                    content = f.read()
            seen[os.path.relpath(p, top)] = (st.st_mode, content)
    return seen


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
    return oct(stat.S_IMODE(mode))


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


def failure_texts(stdout):
    """Each failed check's section of the report."""
    sections = {}
    current = None
    for line in stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("---- ") and line.endswith(" stdout ----"):
            current = line[5:-len(" stdout ----")]
            sections[current] = []
        elif line == "failures:" or line.startswith("test result:"):
            current = None
        elif current is not None:
            sections[current].append(line)
    return {k: "\n".join(v) for k, v in sections.items()}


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
        self.problems = collections.defaultdict(list)
        self.wine_1359 = 0
        self.wine_services = 0
        self.killed = False
        self.homes = []
        self.causes = collections.Counter()

    def add(self, cls, text, check=None):
        """`check`: the check whose launch the problem belongs to, if known."""
        self.problems[cls].append("seed %d (%s, faults %s): %s"
                                  % (self.seed, self.kind, self.picked, text))
        if self.kind != "plain":
            cause = self.kind
        elif check is not None:
            cause = self.picked[check]
        else:
            cause = "+".join(sorted(set(self.picked.values())))
        self.causes[(cls, cause)] += 1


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
        self.kinds = [k for k in RUN_KINDS if k not in excluded]

    def native(self, path):
        return self.wine.native(path) if self.wine else path

    def command(self):
        return ["wine", self.args.checker] if self.wine else [self.args.checker]

    def env(self, run_dir, tmp, seed, kind):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("FAULTY_JOV_", "CHECK_"))}
        env.update({
            "CHECK_TOOL_EXE_jov": self.native(self.args.fixture),
            "FAULTY_JOV_SEED": str(seed),
            "FAULTY_JOV_MODES": ",".join(self.modes),
            "FAULTY_JOV_RECORD": self.native(os.path.join(run_dir, "record")),
            "FAULTY_JOV_VICTIM": self.native(os.path.join(run_dir, "victim")),
            "FAULTY_JOV_FLOOD_BYTES": str((1 if self.wine else 4) << 20),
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
        if run_signal(seed, kind) is not None:
            # Every check is still running when the signal comes.
            for check in fault_modes.CHECKS:
                env["FAULTY_JOV_PAUSE_MS_" + check] = "400"
        return env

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
        env = self.env(run_dir, tmp, seed, kind)
        proc = subprocess.Popen(self.command(), env=env, stdin=subprocess.DEVNULL,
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
        if run_signal(seed, kind) is not None:
            time.sleep(0.05 + (mix(seed) % 250) / 1000.0)
            proc.send_signal(run_signal(seed, kind))
        try:
            proc.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            run.add("outlived report", "no end within %d s" % RUN_TIMEOUT)
            run.killed = True
        ended = time.monotonic()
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
        sig = run_signal(run.seed, run.kind)
        if sig is not None:
            if code != -sig:
                run.add("wrong verdict", "exit status %d after %s, expected death by it"
                        % (code, sig.name))
            elif b"error: run interrupted by %s; " % sig.name.encode() not in err:
                run.add("wrong verdict", "no line on standard error saying %s interrupted it"
                        % sig.name)
            return
        if run.kind == "reader_gone":
            # The report could still be written whole before the reader left.
            if code not in (101, want_code):
                run.add("wrong verdict", "exit status %d with the reader gone, expected 101"
                        % code)
            return
        got = verdicts(out)
        sections = failure_texts(out)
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
                kinds[run.kind] += 1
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
