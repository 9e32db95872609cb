#!/usr/bin/env python3
"""Soak run: the checker many times against the faulty_jov fixture, which
picks a random fault for each launch from the run's seed.

For every run the expected verdict of each check follows from the faults
the fixture picked (fault_modes.pick_mode repeats its pick), and so does
the exit status: 0 when every check passed, 101 otherwise. Runs go in
parallel batches; each batch has a private temporary directory that must
hold no scratch home afterwards, and a victim directory outside the homes
that must stay unchanged.

  soak.py --checker PATH --fixture PATH [--runs 1000] [--jobs 8] [--seed S]
"""

import argparse
import collections
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fault_modes  # noqa: E402

RUN_TIMEOUT = 120


def snapshot(top):
    seen = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            content = None
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    content = f.read()
            seen[os.path.relpath(p, top)] = (os.lstat(p).st_mode, content)
    return seen


def verdicts(stdout):
    found = {}
    for line in stdout.decode("utf-8", "replace").splitlines():
        for check in fault_modes.CHECKS:
            if line.startswith("test " + check + " ... "):
                found[check] = line.rsplit(" ", 1)[1]
    return found


def one_run(args, batch_dir, seed):
    """Runs the checker once; gives a list of problems (empty when right)."""
    record = os.path.join(batch_dir, "record-%d" % seed)
    os.mkdir(record)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("FAULTY_JOV_", "CHECK_"))}
    env.update({
        "CHECK_TOOL_EXE_jov": args.fixture,
        "FAULTY_JOV_SEED": str(seed),
        "FAULTY_JOV_RECORD": record,
        "FAULTY_JOV_VICTIM": os.path.join(batch_dir, "victim"),
        "FAULTY_JOV_FLOOD_BYTES": str(4 << 20),
        "FAULTY_JOV_LINGER_MS": "100",
        "TMPDIR": os.path.join(batch_dir, "tmp"),
    })
    proc = subprocess.Popen([args.checker], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return ["seed %d: no end within %d s" % (seed, RUN_TIMEOUT)], {}

    picked = {c: fault_modes.pick_mode(seed, c) for c in fault_modes.CHECKS}
    want = {c: "ok" if fault_modes.passes(picked[c], c) else "FAILED"
            for c in fault_modes.CHECKS}
    want_code = 0 if all(v == "ok" for v in want.values()) else 101
    problems = []
    got = verdicts(out)
    if got != want:
        problems.append("seed %d: faults %s: verdicts %s, expected %s"
                        % (seed, picked, got, want))
    if proc.returncode != want_code:
        problems.append("seed %d: faults %s: exit status %d, expected %d\n%s"
                        % (seed, picked, proc.returncode, want_code,
                           err.decode("utf-8", "replace")[-2000:]))
    summary = "test result: %s." % ("ok" if want_code == 0 else "FAILED")
    if summary.encode() not in out:
        problems.append("seed %d: no line %r in the report" % (seed, summary))
    for name in os.listdir(record):
        with open(os.path.join(record, name), "rb") as f:
            for line in f.read().decode("utf-8", "surrogateescape").splitlines():
                if line.startswith("home ") and os.path.lexists(line[5:]):
                    problems.append("seed %d: scratch home left: %s" % (seed, line[5:]))
    shutil.rmtree(record, ignore_errors=True)
    return problems, picked


def run_batch(args, root, first_seed, count):
    batch_dir = tempfile.mkdtemp(prefix="batch-", dir=root)
    for d in ("tmp", "victim", os.path.join("victim", "sub")):
        os.mkdir(os.path.join(batch_dir, d))
    with open(os.path.join(batch_dir, "victim", "keep.txt"), "w") as f:
        f.write("outside every home\n")
    before = snapshot(os.path.join(batch_dir, "victim"))
    problems = []
    picks = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=count) as pool:
        futures = [pool.submit(one_run, args, batch_dir, first_seed + i) for i in range(count)]
        for fut in futures:
            p, picked = fut.result()
            problems += p
            picks.append(picked)
    # Grandchildren of the tool may outlive a run by their linger time.
    time.sleep(0.2)
    left = os.listdir(os.path.join(batch_dir, "tmp"))
    if left:
        problems.append("batch at seed %d: temporary directory holds %s" % (first_seed, left))
    if snapshot(os.path.join(batch_dir, "victim")) != before:
        problems.append("batch at seed %d: the victim directory changed" % first_seed)
    for dirpath, dirnames, _ in os.walk(batch_dir):
        for name in dirnames:
            p = os.path.join(dirpath, name)
            if not os.path.islink(p):
                os.chmod(p, 0o700)
    shutil.rmtree(batch_dir, ignore_errors=True)
    return problems, picks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--checker", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--seed", type=int, default=None,
                        help="seed of the first run (default: from the clock)")
    args = parser.parse_args()
    args.checker = os.path.abspath(args.checker)
    args.fixture = os.path.abspath(args.fixture)
    first = args.seed if args.seed is not None else time.time_ns() % (1 << 48)

    start = time.monotonic()
    root = tempfile.mkdtemp(prefix="intake-soak-")
    problems = []
    modes = collections.Counter()
    done = 0
    try:
        while done < args.runs:
            count = min(args.jobs, args.runs - done)
            p, picks = run_batch(args, root, first + done, count)
            problems += p
            for picked in picks:
                modes.update(picked.values())
            done += count
    finally:
        shutil.rmtree(root, ignore_errors=True)

    elapsed = time.monotonic() - start
    print("soak: %d runs (seeds %d to %d), %d launches in %.1f s"
          % (done, first, first + done - 1, 3 * done, elapsed))
    print("soak: faults picked: " + ", ".join("%s %d" % kv for kv in sorted(modes.items())))
    for p in problems[:50]:
        print("soak: WRONG: " + p)
    print("soak: %d wrong results" % len(problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
