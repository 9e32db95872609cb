#!/usr/bin/env python3
"""The report transcripts of fixed runs, compared with checked-in baselines.

usage: report_baselines.py --bin DIR [--windows [--launcher WINE]]
                           [--scratch DIR] [--update] [--only RUN]
       report_baselines.py --names

DIR is the build's bin directory (new_alarm_intake, jov, fixtures/...).
Each run of RUNS below is made once per report format it lists, and its
standard output, after the normaliser, must equal
tests/data/reports/<run>.<format>.txt byte for byte; its exit status must be
the one the table gives and its standard error must be empty. A difference
is shown as a unified diff; with --scratch the outputs actually seen are
kept there (scratch/actual/). --update writes the normalised outputs as the new
baselines (and removes baselines of runs no longer in the table), so that
an intended report change reaches review as a diff of these files. A
baseline of no run fails the check. --only takes one run; --names prints
the names of the runs, one a line.

With --windows the .exe programs run under Wine and are compared with the
same files: the Windows build differs only where the normaliser says.

The normaliser masks what varies from run to run or from edit to edit, each
mask only where the text has exactly the form the report gives it (a
figure in another form stays and shows in the diff):

  thread 'NAME' (1234) panicked at          the thread id      -> (<tid>)
  panicked at FILE:12:34:                   line and column    -> :<line>:<col>:
  "start_line": 12, "end_col": 34 (JSON)    listing positions  -> <line>, <col>
  finished in 0.01s                         suite duration     -> #.##s
  <0.004s> (--report-time)                  check duration     -> <#.###s>
  "exec_time": 0.0136 (JSON)                durations          -> #
  time="0.0042" (JUnit; "0" stays)          durations          -> #
  the scratch directory of this script      temporary paths    -> <scratch>
  ESC                                       made visible       -> <ESC>

Source positions move whenever the checks' source is edited, which is no
report change; they are still required to be numbers. Under Wine the
source files of failure positions and of the JSON listing are written with
backslashes (doubled inside JSON strings): those become "/" (a "/" written
there by the Windows build is marked <slash!>, so it differs), and so do the
separators of a masked scratch path, so that one baseline serves both
builds. The run with several workers ("parallel") writes its result lines
in completion order: that block of lines is sorted. Every other run uses one
worker and keeps its order.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

from intake_tests import wine

BASELINES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "reports")
FORMAT_ARGS = {"pretty": [], "terse": ["-q"], "json": ["--format", "json"],
               "junit": ["--format", "junit"]}
ALL = ("pretty", "terse", "json", "junit")

# A fake tool that schedules every body: the positional check, which needs a
# rejection, fails; the other two pass.
ONE_FAILS = {"tool": "fake", "FAKE_JOV_STDERR": "NEW-ALARM-SCHEDULED"}
# A fake tool that says nothing and exits 0: every check fails.
ALL_FAIL = {"tool": "fake"}
# A terminal description with the eight colours, compiled by tic.
TERMINAL = {"TERM": "baseline-term", "TERMINFO": "<terminfo>"}


class Run:
    def __init__(self, name, args, formats, status=0, program=("new_alarm_intake",),
                 unstable=False, sort_results=False, **env):
        self.name, self.args, self.formats, self.status = name, args, formats, status
        # The program, then arguments of its own before the harness's.
        self.program, self.lead = program[0], list(program[1:])
        self.unstable, self.sort_results = unstable, sort_results
        self.tool = env.pop("tool", "jov")
        self.env = env


SERIAL = ["--test-threads", "1"]
RUNS = [
    Run("all_pass", SERIAL, ALL),
    Run("one_failing", SERIAL, ALL, status=101, **ONE_FAILS),
    Run("parallel", ["--test-threads", "3"], ("pretty",), sort_results=True),
    Run("listing", ["--list"], ALL),
    Run("filtered", SERIAL + ["accepted", "--skip", "message"], ALL),
    Run("listing_filtered", ["--list", "accepted"], ("pretty", "json")),
    Run("ignored_only", SERIAL + ["--ignored"], ("pretty", "json", "junit")),
    Run("show_output", SERIAL + ["--show-output"], ALL, status=101, **ONE_FAILS),
    Run("fail_fast", SERIAL + ["--fail-fast"], ALL, status=101, unstable=True, **ALL_FAIL),
    Run("report_time", SERIAL + ["--report-time"], ALL, unstable=True),
    Run("shuffle_seed", SERIAL + ["--shuffle-seed", "7"], ("pretty", "json"), unstable=True),
    Run("missing_tool", SERIAL + ["stdin"], ("pretty", "json"), status=101, tool="missing"),
    Run("colour", SERIAL + ["--color", "always"], ("pretty", "terse"), status=101,
        **TERMINAL, **ONE_FAILS),
    # Past the warning time (0 ms), never near the critical one (an hour).
    Run("colour_report_time", SERIAL + ["--color", "always", "--report-time", "stdin"],
        ("pretty",), unstable=True, CHECK_TIME_INTEGRATION="0,3600000", **TERMINAL),
    # The fixture registry: an ignored check and a passing check that
    # prints, which the checker's own registry does not have.
    Run("probe_show_output", SERIAL + ["--show-output"], ALL,
        program=("fixtures/harness_probe", "basic")),
]

ARGS = None
SCRATCH = None


def exe(name):
    return os.path.join(ARGS.bin, name + (".exe" if ARGS.windows else ""))


def seen(path):
    """A host path as the program under test sees it."""
    if ARGS.windows:
        return wine.windows_path(path)
    return os.path.abspath(path)


def compile_terminal():
    source = os.path.join(SCRATCH, "baseline.src")
    with open(source, "w") as f:
        f.write("baseline-term|terminal of the report baselines,\n"
                "\tcolors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n")
    directory = os.path.join(SCRATCH, "terminfo")
    subprocess.run(["tic", "-o", directory, source], check=True)
    return directory


def environment(run, tmp):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("CHECK_", "FAKE_JOV_", "TERM", "MSYSCON"))}
    if ARGS.windows:
        # The Windows programs take their temporary directory from the
        # prefix's registry; Wine itself finds its server through TMPDIR.
        env["WINEDEBUG"] = "-all"
    else:
        env["TMPDIR"] = tmp
    tools = {"jov": exe("jov"), "fake": exe("fixtures/fake_jov"),
             "missing": os.path.join(SCRATCH, "no-such-jov")}
    env["CHECK_TOOL_EXE_jov"] = seen(tools[run.tool])
    for key, value in run.env.items():
        env[key] = seen(TERMINFO) if value == "<terminfo>" else value
    return env


def arguments(run, fmt):
    unstable = run.unstable or fmt in ("json", "junit")
    return (run.lead + (["-Zunstable-options"] if unstable else []) + run.args +
            FORMAT_ARGS[fmt])


def json_escaped(text):
    return text.replace("\\", "\\\\")


def normalise(text, sort_results):
    # Windows separators in source positions and the JSON listing's paths;
    # a forward slash there is a fault of the Windows build and stays.
    if ARGS.windows:
        text = re.sub(r"(panicked at |\"source_path\": \")([\w.-]*/)", r"\1<slash!>\2", text)
        unslash = lambda m: m.group(1) + re.sub(r"\\\\|\\", "/", m.group(2)) + m.group(3)
        text = re.sub(r"(panicked at )([\w.\\-]+)(:\d+:\d+:)", unslash, text)
        text = re.sub(r'("source_path": ")([\w.\\-]+)(")', unslash, text)
    # A scratch path and the names after it; inside JSON strings its
    # backslashes are doubled, and a single one starts an escape.
    separator = "\\" if ARGS.windows else "/"
    for prefix, sep in ((json_escaped(seen(SCRATCH)), json_escaped(separator)),
                        (seen(SCRATCH), separator)):
        text = re.sub(re.escape(prefix) + r"((?:" + re.escape(sep) + r"[\w.-]+)*)",
                      lambda m: "<scratch>" + m.group(1).replace(sep, "/"), text)
    text = re.sub(r"(thread '[^'\n]*' )\(\d+\)( panicked at )", r"\1(<tid>)\2", text)
    text = re.sub(r"(panicked at [\w./-]+):\d+:\d+:", r"\1:<line>:<col>:", text)
    text = re.sub(r'("(?:start|end)_line": )\d+', r"\1<line>", text)
    text = re.sub(r'("(?:start|end)_col": )\d+', r"\1<col>", text)
    text = re.sub(r"(; finished in )\d+\.\d\ds\n", r"\1#.##s\n", text)
    text = re.sub(r" <\d+\.\d{3}s>", " <#.###s>", text)
    text = re.sub(r'("exec_time": )\d+(?:\.\d+)?', r"\1#", text)
    text = re.sub(r' time="(?!0")\d+(?:\.\d+)?"', ' time="#"', text)
    text = text.replace("\x1b", "<ESC>")
    if sort_results:
        lines = text.split("\n")
        result = [i for i, line in enumerate(lines) if re.match(r"test \S+ \.\.\. ", line)]
        if result:
            first, last = result[0], result[-1] + 1
            lines[first:last] = sorted(lines[first:last])
        text = "\n".join(lines)
    return text


def visible(line):
    """A diff line with control characters other than the line feed shown."""
    return "".join(c if c == "\n" or " " <= c != "\x7f" else repr(c)[1:-1] for c in line)


def first_difference(expected, actual):
    """Where two texts part, with some context: a JUnit document is one long line."""
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    start = max(0, at - 30)
    around = lambda text: visible(text[start:at + 30]).replace("\n", "\\n")
    return (f"first difference at character {at}:\n"
            f"  baseline ...{around(expected)}...\n"
            f"  actual   ...{around(actual)}...\n")


def run_one(run, fmt, problems):
    args = arguments(run, fmt)
    tmp = os.path.join(SCRATCH, "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = environment(run, tmp)
    if "-Zunstable-options" in args:
        env["CHECK_BOOTSTRAP"] = "1"
    launcher = [ARGS.launcher] if ARGS.windows else []
    done = subprocess.run(launcher + [exe(run.program)] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env, timeout=120)
    what = f"{run.name}.{fmt} ({' '.join(args)})"
    if done.returncode != run.status:
        problems.append(f"{what}: exit status {done.returncode}, wanted {run.status}")
    if done.stderr:
        problems.append(f"{what}: standard error {done.stderr!r}")
    if "<ESC>" in done.stdout.decode("utf-8", errors="replace"):
        problems.append(f"{what}: the output holds the normaliser's <ESC> itself")
    if not ARGS.windows and os.listdir(tmp):
        problems.append(f"{what}: scratch homes left behind: {os.listdir(tmp)}")
    return normalise(done.stdout.decode("utf-8", errors="backslashreplace"), run.sort_results)


def main():
    global ARGS, SCRATCH, TERMINFO
    parser = argparse.ArgumentParser()
    parser.add_argument("--names", action="store_true")
    parser.add_argument("--bin")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--launcher", default="wine")
    parser.add_argument("--scratch")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--only")
    ARGS = parser.parse_args()
    if ARGS.names:
        print("\n".join(run.name for run in RUNS))
        return
    if not ARGS.bin:
        parser.error("--bin is required")
    if ARGS.scratch:
        SCRATCH = os.path.abspath(ARGS.scratch)
        shutil.rmtree(SCRATCH, ignore_errors=True)
        os.makedirs(SCRATCH)
    else:
        SCRATCH = tempfile.mkdtemp(prefix="report-baselines.")
    TERMINFO = compile_terminal()
    runs = [r for r in RUNS if not ARGS.only or r.name == ARGS.only]
    if not runs:
        sys.exit(f"no run named {ARGS.only}")

    problems, differing, written = [], [], []
    wanted_files = {f"{r.name}.{fmt}.txt" for r in RUNS for fmt in r.formats}
    actual_dir = os.path.join(SCRATCH, "actual")
    os.makedirs(actual_dir)
    for run in runs:
        for fmt in run.formats:
            name = f"{run.name}.{fmt}.txt"
            known = len(problems)
            text = run_one(run, fmt, problems)
            path = os.path.join(BASELINES, name)
            if ARGS.update:
                if len(problems) > known:
                    continue  # a wrong exit status or stray output is no new baseline
                old = open(path, "rb").read() if os.path.exists(path) else None
                if old != text.encode():
                    with open(path, "wb") as f:
                        f.write(text.encode())
                    written.append(name)
                continue
            with open(os.path.join(actual_dir, name), "wb") as f:
                f.write(text.encode())
            if not os.path.exists(path):
                problems.append(f"{name}: no baseline (run with --update to write it)")
                continue
            with open(path, "rb") as f:
                expected = f.read().decode("utf-8", errors="backslashreplace")
            if expected != text:
                diff = difflib.unified_diff(expected.splitlines(True), text.splitlines(True),
                                            f"baseline/{name}", f"actual/{name}")
                differing.append(name)
                problems.append(f"{name} differs from its baseline:\n" +
                                "".join(visible(line) if line.endswith("\n")
                                        else visible(line) + "\n\\ no line feed at the end\n"
                                        for line in diff) + first_difference(expected, text))
    stale = sorted(f for f in os.listdir(BASELINES) if f.endswith(".txt") and f not in wanted_files)
    if ARGS.update and not ARGS.only:
        for name in stale:
            os.remove(os.path.join(BASELINES, name))
        written += [f"{n} (removed)" for n in stale]
    elif stale and not ARGS.update:
        problems.append(f"baselines of no run (--update removes them): {', '.join(stale)}")

    for problem in problems:
        print("FAIL", problem)
    if ARGS.update:
        print("\n".join(f"written: {n}" for n in written) or "all baselines were up to date")
    if problems and ARGS.scratch:
        if differing:
            print(f"\nThe outputs seen are in {actual_dir}.")
    else:
        shutil.rmtree(SCRATCH, ignore_errors=True)
    if differing:
        print("If the change is intended, scripts/update-baselines rewrites the baselines.")
    if problems:
        sys.exit(1)
    if not ARGS.update:
        print(f"{sum(len(r.formats) for r in runs)} report transcripts match their baselines")


if __name__ == "__main__":
    main()
