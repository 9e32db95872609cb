#!/usr/bin/env python3
"""The reports of a check that fails with a lot of captured output, byte for
byte. The real checker runs against fake_jov, which writes a few awkward
bytes (ill-formed UTF-8, a CDATA end, a processing-instruction start, line
breaks, a control character) and then megabytes of filler on each stream,
and exits with 1: the check's failure message holds both streams whole, and
the report shows it in the captured output. Each format's report, with the
figures that vary from run to run (thread id, times) replaced, must hash to
the value the harness gave before its capture path was made to hand its
buffers over instead of copying them; so that no byte is lost, doubled or
moved on the way. So must the report and standard error of a run with
--no-capture, where the failure text goes straight to standard error.

With --memory (Linux) each format runs once more with 64 MiB of filler on
each stream, its report thrown away, and the checker's peak resident size
must stay within 2.5 times the 128 MiB it captured: the failure message
holds both streams and the captured output holds the message, and each
must be handed on: one more whole copy of either passes the bound (the
checker peaks at about 2.0). The filler is each of a table of byte kinds:
letters, which need no escaping; printable text, with some quotes and
backslashes; a
control byte, six bytes escaped in JSON and five in JUnit; 0xFF, no
UTF-8, which the reports show as U+FFFD (three bytes); and the quote,
two bytes in JSON. What the reports make of the bytes must be written a
piece at a time, never held whole.

  big_failure_report.py [--windows [--launcher WINE]] --bin DIR --scratch DIR [--memory]
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys

from intake_tests import wine

HEAD = r"one\xffbad ]]> <? x\r\nnext\x01line\n"
STDOUT_FILLER = (3 << 20) + 7
STDERR_FILLER = (2 << 20) + 3

SKIP_CODE = 77
MEMORY_FILLER = 64 << 20
MEMORY_BOUND = 2.5
# The filler's byte kinds: the name and the FAKE_JOV_FILLER value (empty
# for fake_jov's own printable filler).
BYTE_KINDS = [
    ("letters", "abcdefghijklmnopqrstuvwxyz"),
    ("printable", ""),
    ("0x01 (control)", r"\x01"),
    ("0xFF (no UTF-8)", r"\xff"),
    ('" (quote)', '"'),
]

FORMATS = {
    "pretty": [],
    "json": ["-Z", "unstable-options", "--format", "json"],
    "junit": ["-Z", "unstable-options", "--format", "junit"],
}

# sha256 of each normalised report, by platform. The Windows reports differ
# in the source path's separators and the exit status text.
EXPECTED = {
    "linux": {
        "pretty": "983d7392b78060aa374399ccb0d6f2622813c53add9c48ccf10a5832ae76a0cd",
        "json": "48a2dea21b46d94f12aebb355135120ca196af151dac895f04dfe4835b73a577",
        "junit": "34d7f417b7a83446575da507c55e49dbef3fc0bf6f35d6553cebd06443b93da4",
        "uncaptured": "c90d3e8097e93d9ff4f4cd37445316711446d6a8b32d8b5ea77c1e7a225094aa",
    },
    "windows": {
        "pretty": "6cd8ce2ce47a2da467f2f728e4aa47a38717a208b52b9d7e84d60bf501f3e543",
        "json": "b3e0eefafa38e5eafc13ba622edd17e0fd8e5ec58b493c9e5298d2b244b419a5",
        "junit": "e450468eb2a1b0425c796178051c47ff6285d164ddfb1a537bad6e63254a6277",
        "uncaptured": "cee7c47c866fee0ce1907d66d6023e6fa81bb84e58500e6d7916da0e161c0676",
    },
}

VARYING = [
    (re.compile(rb"' \(\d+\) panicked at (checks(?:/|\\\\|\\)intake_checks\.cpp):\d+:\d+:"),
     rb"' (ID) panicked at \1:L:C:"),
    (re.compile(rb'"exec_time": [0-9.e+-]+'), b'"exec_time": T'),
    (re.compile(rb"finished in \d+\.\d\ds"), b"finished in Ts"),
]


def normalised(report):
    for pattern, replacement in VARYING:
        report = pattern.sub(replacement, report)
    return report


def peak_of_run(command, env):
    """The peak resident bytes of the run's own process, and its status."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss * 1024, process.returncode


def memory(checker, env):
    if not sys.platform.startswith("linux"):
        print("no peak resident size of a child here: skipped")
        return SKIP_CODE
    env = dict(env, FAKE_JOV_STDOUT_BYTES=str(MEMORY_FILLER),
               FAKE_JOV_STDERR_BYTES=str(MEMORY_FILLER))
    captured = 2 * MEMORY_FILLER
    failed = False
    print("peak resident size over the %d MiB captured (bound %.1f):" % (captured >> 20,
                                                                           MEMORY_BOUND))
    print("%-16s %s" % ("tool bytes", " ".join("%-12s" % name for name in FORMATS)))
    for kind, filler in BYTE_KINDS:
        kind_env = dict(env, FAKE_JOV_FILLER=filler)
        cells = []
        for name, options in FORMATS.items():
            peak, status = peak_of_run([checker, "stdin_body_accepted", "--exact"] + options,
                                       kind_env)
            ratio = peak / captured
            ok = status == 101 and ratio <= MEMORY_BOUND
            cell = "%.2fx" % ratio
            if status != 101:
                cell += " (status %d)" % status
            if not ok:
                cell += " OVER"
            cells.append("%-12s" % cell)
            failed = failed or not ok
        print("%-16s %s" % (kind, " ".join(cells)))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--launcher", default="wine")
    parser.add_argument("--checker", help="the checker to run (default: the one in DIR)")
    parser.add_argument("--print", action="store_true", help="print the hashes, judge nothing")
    parser.add_argument("--memory", action="store_true", help="judge the peak memory instead")
    args = parser.parse_args()

    suffix = ".exe" if args.windows else ""
    launcher = [args.launcher] if args.windows else []
    checker = args.checker or os.path.join(args.bin, "new_alarm_intake" + suffix)
    fake = os.path.abspath(os.path.join(args.bin, "fixtures", "fake_jov" + suffix))
    if args.windows:
        fake = wine.windows_path(fake)

    shutil.rmtree(args.scratch, ignore_errors=True)
    os.makedirs(args.scratch)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CHECK_", "FAKE_JOV_", "TERM"))}
    env.update({
        "TMPDIR": os.path.abspath(args.scratch),
        "CHECK_BOOTSTRAP": "1",
        "CHECK_TOOL_EXE_jov": fake,
        "FAKE_JOV_READ_STDIN": "none",
        "FAKE_JOV_STDOUT": HEAD,
        "FAKE_JOV_STDERR": HEAD,
        "FAKE_JOV_STDOUT_BYTES": str(STDOUT_FILLER),
        "FAKE_JOV_STDERR_BYTES": str(STDERR_FILLER),
        "FAKE_JOV_EXIT": "1",
    })
    if args.windows:
        env["WINEDEBUG"] = "-all"

    if args.memory:
        status = memory(checker, env)
        shutil.rmtree(args.scratch, ignore_errors=True)
        return status

    platform_name = "windows" if args.windows else "linux"
    failed = False
    for name, options in list(FORMATS.items()) + [("uncaptured", ["--no-capture"])]:
        done = subprocess.run(launcher + [checker, "stdin_body_accepted", "--exact"] + options,
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=300, check=False)
        report = done.stdout
        uncaptured = name == "uncaptured"
        if uncaptured:
            # The failure text goes straight to standard error, as the
            # reports would show it.
            report += b"\n--- standard error ---\n" + done.stderr
        digest = hashlib.sha256(normalised(report)).hexdigest()
        if args.print:
            print('"%s": "%s",  # %d bytes, status %d' % (name, digest, len(report),
                                                          done.returncode))
            continue
        problems = []
        if done.returncode != 101:
            problems.append("exit status %d, wanted 101" % done.returncode)
        if done.stderr and not uncaptured:
            problems.append("standard error: %r" % done.stderr[:500])
        # The message holds both streams whole: the report is at least as
        # large as both fillers.
        if len(report) < STDOUT_FILLER + STDERR_FILLER:
            problems.append("a report of %d bytes is shorter than the output" % len(report))
        wanted = EXPECTED[platform_name][name]
        if digest != wanted:
            problems.append("report hashes to %s, wanted %s" % (digest, wanted))
        print("%s: %d bytes, %s" % (name, len(report), "; ".join(problems) or "ok"))
        failed = failed or bool(problems)
    shutil.rmtree(args.scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
