#!/usr/bin/env python3
"""A run under a tight address-space limit ends, and leaves no home.

The real checker runs under RLIMIT_AS set to each of a range of small
sizes, where some allocation somewhere fails: in start-up, in a check's
body, in its launch threads, or while the result of a check is judged and
sent. Whatever fails, the run must end: each run is given a time limit,
and one that outlives it counts as hung. It must end with a verdict (0 or
101), or with a message on standard error saying why it could not; and
the private temporary directory it made its homes in must be empty
afterwards.

Every limit runs a few times, with the reference tool (passing checks) and
with the fake tool exiting 1 (failing checks, whose results carry the
tool's output), one worker and several. The table says, per limit, how the
runs ended.

  address_space_limits.py --bin DIR [--rounds N] [--from MIB --to MIB --step MIB]
                          [--timeout S]
"""

import argparse
import collections
import os
import resource
import shutil
import subprocess
import sys
import tempfile

SKIP_CODE = 77
# A passing run takes some 30 ms; a loaded machine may make that seconds.
RUN_TIMEOUT = 30

CONFIGURATIONS = [
    ("passing, 4 workers", "jov", ["--test-threads", "4"], {}),
    ("passing, 1 worker", "jov", ["--test-threads", "1"], {}),
    ("failing, 4 workers, json", "fixtures/fake_jov",
     ["--test-threads", "4", "-Z", "unstable-options", "--format", "json"],
     {"FAKE_JOV_READ_STDIN": "none", "FAKE_JOV_EXIT": "1", "FAKE_JOV_STDOUT_BYTES": "40000",
      "FAKE_JOV_STDERR_BYTES": "40000"}),
]


def limited(limit_bytes):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    return set_limit


def run_once(checker, tool, options, extra_env, limit_mib, scratch, timeout):
    """How the run ended: 'hung', 'verdict', 'error' or 'silent', and the
    names it left in its temporary directory."""
    tmp = tempfile.mkdtemp(dir=scratch)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CHECK_", "FAKE_JOV_"))}
    env.update(extra_env)
    env.update({"TMPDIR": tmp, "CHECK_TOOL_EXE_jov": tool, "CHECK_BOOTSTRAP": "1"})
    process = subprocess.Popen([checker] + options, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, preexec_fn=limited(limit_mib << 20))
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        ending = "hung"
    else:
        if process.returncode in (0, 101):
            ending = "verdict"
        elif err.strip():
            ending = "error"
        else:
            ending = "silent"
    left = sorted(os.listdir(tmp))
    shutil.rmtree(tmp, ignore_errors=True)
    return ending, process.returncode, left


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--from", dest="low", type=int, default=8)
    parser.add_argument("--to", dest="high", type=int, default=40)
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=RUN_TIMEOUT,
                        help="seconds after which a run counts as hung")
    args = parser.parse_args()
    if not sys.platform.startswith("linux"):
        print("address-space limits are tried on Linux only: skipped")
        return SKIP_CODE

    checker = os.path.join(args.bin, "new_alarm_intake")
    scratch = tempfile.mkdtemp(prefix="intake-address-space-")
    totals = collections.Counter()
    bad = []
    runs_leaving_homes = 0
    try:
        for label, tool, options, extra_env in CONFIGURATIONS:
            tool_path = os.path.abspath(os.path.join(args.bin, tool))
            print("%s:" % label)
            for limit in range(args.low, args.high + 1, args.step):
                endings = collections.Counter()
                statuses = collections.Counter()
                homes_left = 0
                for _ in range(args.rounds):
                    ending, status, left = run_once(checker, tool_path, options, extra_env,
                                                    limit, scratch, args.timeout)
                    endings[ending] += 1
                    statuses[status] += 1
                    totals[ending] += 1
                    homes_left += len(left)
                    runs_leaving_homes += 1 if left else 0
                    if ending in ("hung", "silent") or left:
                        bad.append("%s at %d MiB: %s, status %s, left %s"
                                   % (label, limit, ending, status, left))
                print("  %3d MiB: %s; statuses %s; homes left %d"
                      % (limit, ", ".join("%s %d" % e for e in sorted(endings.items())),
                         ", ".join("%s x%d" % s for s in sorted(statuses.items())), homes_left))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    runs = sum(totals.values())
    print("%d runs: %s; homes left by %d"
          % (runs, ", ".join("%s %d" % t for t in sorted(totals.items())), runs_leaving_homes))
    for line in bad:
        print("FAILED: " + line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
