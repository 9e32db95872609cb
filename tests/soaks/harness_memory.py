#!/usr/bin/env python3
"""The harness's memory stays flat in the number of checks, beyond what the
run must keep: the synthetic registry of bench_many_checks (its names and
entries, about 210 bytes a check) and the tally's record of each passed
check (about 280 bytes with its name and source path). Selection, plan,
bookkeeping of running checks, result queue and report writers keep
nothing per check once it has finished (the JUnit writer keeps the element
it will write). Each configuration runs at two counts and the growth of
the peak resident size per added check must stay under the bound.

  harness_memory.py --bench PATH/bench_many_checks
"""

import argparse
import os
import subprocess
import sys

SKIP_CODE = 77
SMALL = 2000
LARGE = 20000
# Bytes of peak resident memory per added check. What must be kept comes to
# about 490; a copy of each entry in the selection or the plan, or a record
# per check kept beyond its run, each pass it.
BOUND = 700

CONFIGURATIONS = [
    ("terse, 16 workers", ["--test-threads", "16", "--format", "terse"]),
    ("pretty, 1 worker", ["--test-threads", "1"]),
    ("junit, 16 workers", ["--test-threads", "16", "-Z", "unstable-options", "--format", "junit"]),
]


def peak_kib(bench, count, options):
    """The peak resident size the run reports of itself, or None."""
    env = dict(os.environ, BENCH_CHECK_COUNT=str(count), BENCH_REPORT_PEAK="1",
               CHECK_BOOTSTRAP="1")
    done = subprocess.run([bench] + options, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=600, check=False)
    if done.returncode != 0:
        sys.exit("%s %s with %d checks ended with %d:\n%s"
                 % (bench, " ".join(options), count, done.returncode, done.stderr.decode()))
    for line in done.stderr.decode().splitlines():
        if line.startswith("peak resident: "):
            return int(line.split()[2])
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    args = parser.parse_args()
    failed = False
    for name, options in CONFIGURATIONS:
        small = peak_kib(args.bench, SMALL, options)
        large = peak_kib(args.bench, LARGE, options)
        if small is None or large is None:
            print("the system tells no peak resident size: skipped")
            return SKIP_CODE
        per_check = (large - small) * 1024 / (LARGE - SMALL)
        verdict = "ok" if per_check <= BOUND else "OVER THE BOUND"
        print("%s: %d KiB at %d checks, %d KiB at %d: %.0f bytes per added check "
              "(bound %d): %s" % (name, small, SMALL, large, LARGE, per_check, BOUND, verdict))
        failed = failed or per_check > BOUND
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
