#!/usr/bin/env python3
"""Runs the fenced commands of one README section against built trees.

    readme_commands.py README SECTION --linux-build DIR [--windows-build DIR]
                       [--block N] [--expect TEXT]

The section is the "## SECTION" heading up to the next heading of that level.
Each ```sh block runs in a fresh scratch directory under bash with errexit,
nounset and pipefail, with the native checker's directory first on PATH;
"build/linux/" and "build/windows/" in it ("$PWD/build/linux/" too) name the
given build trees. Each
```powershell block is run as far as a Linux host can: its environment
assignments are applied ("build\\windows\\" in a value naming the Windows
build tree, as Wine shows it) and its `.\\new_alarm_intake.exe ... | Out-File ...
report.xml` pipeline runs the Windows checker under Wine, standard output
going to the file; any other PowerShell line is an error, so that nothing in
the README goes unexercised unnoticed. A report.xml a block leaves behind
must be a well-formed JUnit document (xmllint).

A block that needs the Windows build when there is none prints "skipped:"
and the reason, and counts as passed; CTest marks it skipped.

    readme_commands.py README SECTION --transcripts --linux-build DIR

runs the ```console blocks instead (SECTION "*": those of every section):
each is a transcript, "$ " lines being commands ("> " lines continuing
one) and the lines under one its output, standard error included. The commands of a block run in order
in one bash session (in a fresh scratch directory, which is also TMPDIR,
with the native checker's directory first on PATH and no CHECK_ or TERM
settings of the caller), and what each prints must be the block's text,
after masking what varies from run to run: thread ids in failure texts,
the suite time of the summary and of the JSON suite line. A comment line
"<!-- transcript: ... -->" right before a block gives NAME=VALUE settings
for its commands ("build/linux/" naming the build tree, as in commands)
and may say "any-order": the "test NAME ... RESULT" lines of a run with
several workers come in the order the checks finish. The JSON lines and
JUnit documents a transcript shows must also read back with Python's JSON
parser and xmllint.
"""

import argparse
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from intake_tests import wine


def section_lines(readme, section, in_block):
    """The README's lines under the heading `section` ("*": under every
    heading), headings left out. in_block() says whether the reader is
    inside a fenced block, where a line starting with "## " is no heading;
    it is asked as the lines go."""
    inside = section == "*"
    for line in open(readme, encoding="utf-8").read().split("\n"):
        if not in_block() and line.startswith("## "):
            inside = section == "*" or line[3:].strip() == section
            continue
        if inside:
            yield line


def section_blocks(readme, section):
    blocks = []
    fence = None
    for line in section_lines(readme, section, lambda: fence is not None):
        if fence is None:
            m = re.match(r"^```(\w+)\s*$", line)
            if m:
                fence = (m.group(1), [])
        elif line.startswith("```"):
            blocks.append(fence)
            fence = None
        else:
            fence[1].append(line)
    return [(lang, "\n".join(body) + "\n") for lang, body in blocks]


def section_transcripts(readme, section):
    """(directive words, [(command, expected output)]) per ```console block."""
    transcripts = []
    block = None
    directive = []
    for line in section_lines(readme, section, lambda: block is not None):
        if block is None:
            m = re.match(r"^<!-- transcript: (.*) -->$", line)
            if m:
                directive = m.group(1).split()
                continue
            if re.match(r"^```console\s*$", line):
                block = []
                continue
            if line.strip():
                directive = []
        elif line.startswith("```"):
            transcripts.append((directive, block))
            block = None
            directive = []
        elif line.startswith("$ "):
            block.append([line[2:], []])
        elif line.startswith("> ") and block and not block[-1][1]:
            block[-1][0] += "\n" + line[2:]  # a command continued
        elif not block:
            sys.exit("a transcript must begin with a \"$ \" line: " + line)
        else:
            block[-1][1].append(line)
    return [(d, [(c, "".join(l + "\n" for l in out)) for c, out in b])
            for d, b in transcripts]


# What varies from one run to the next, and what stands for it.
MASKS = [
    (re.compile(r"(thread '[^'\n]*' )\(\d+\)( panicked at )"), r"\1(ID)\2"),
    (re.compile(r"(finished in )\d+\.\d\ds"), r"\1N.NNs"),
    (re.compile(r'("type": "suite", "event": "(?:ok|failed)", .*"exec_time": )[0-9.]+( })'),
     r"\1N\2"),
]
RESULT_LINE = re.compile(r"^test \S+ \.\.\. .*$", re.M)


def masked(text, any_order):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    if any_order:
        # Each run of result lines in name order.
        lines = text.split("\n")
        out, run = [], []
        for line in lines + [None]:
            if line is not None and RESULT_LINE.match(line):
                run.append(line)
                continue
            out.extend(sorted(run))
            run = []
            if line is not None:
                out.append(line)
        text = "\n".join(out)
    return text


def local_paths(text, linux_build):
    """The build tree a README command names, in this test's build."""
    text = text.replace("$PWD/build/linux/", linux_build + "/")
    return text.replace("build/linux/", linux_build + "/")


def check_shown_reports(command, shown, xmllint):
    """The machine-readable reports a transcript shows must read back."""
    if "--format json" in command:
        for line in shown.splitlines():
            json.loads(line)
    if "--format junit" in command:
        lint = subprocess.run([xmllint, "--noout", "-"], input=shown.encode(),
                              stderr=subprocess.PIPE)
        if lint.returncode != 0:
            sys.exit("the JUnit document shown for %r is not well formed: %s"
                     % (command, lint.stderr.decode(errors="replace")))


def run_transcripts(args):
    args.linux_build = os.path.abspath(args.linux_build)
    transcripts = section_transcripts(args.readme, args.section)
    if not transcripts:
        sys.exit("no transcripts in section %r of %s" % (args.section, args.readme))
    failures = 0
    for number, (directive, steps) in enumerate(transcripts, 1):
        any_order = "any-order" in directive
        settings = {}
        for word in directive:
            if word == "any-order":
                continue
            name, sep, value = word.partition("=")
            if not sep:
                sys.exit("transcript %d: bad setting %r" % (number, word))
            settings[name] = local_paths(value, args.linux_build)
        with tempfile.TemporaryDirectory(prefix="readme-") as scratch:
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith(("CHECK_", "TERM", "MSYSCON"))}
            env["PATH"] = os.path.join(args.linux_build, "bin") + os.pathsep + env.get("PATH", "")
            env["TMPDIR"] = scratch
            env.update(settings)
            # One session: a NUL-framed marker after each command's output.
            script = ""
            for index, (command, _) in enumerate(steps):
                script += (local_paths(command, args.linux_build) +
                           " 2>&1\nprintf '\\0@%d@\\0'\n" % index)
            done = subprocess.run(["bash", "-c", script], cwd=scratch, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            pieces = re.split(rb"\0@\d+@\0", done.stdout)
            for index, (command, expected) in enumerate(steps):
                got = pieces[index].decode("utf-8", "replace") if index < len(pieces) else ""
                print("== transcript %d: $ %s" % (number, command))
                check_shown_reports(command, expected, args.xmllint)
                if masked(got, any_order) != masked(expected, any_order):
                    failures += 1
                    print("README shows:\n" + expected + "the program printed:\n" + got)
                    print("".join(difflib.unified_diff(
                        masked(expected, any_order).splitlines(True),
                        masked(got, any_order).splitlines(True), "README", "program")))
    if failures:
        sys.exit("%d README transcripts differ from what the program prints" % failures)
    print("%d transcripts as the program prints them" % len(transcripts))


def check_report(scratch, xmllint):
    report = os.path.join(scratch, "report.xml")
    if not os.path.exists(report):
        return
    subprocess.run([xmllint, "--noout", report], check=True)
    with open(report, "rb") as f:
        data = f.read()
    data.decode("utf-8")
    if b"<testsuites" not in data:
        sys.exit("report.xml holds no JUnit document:\n" + data.decode("utf-8", "replace"))
    print("report.xml: a well-formed JUnit document of %d bytes" % len(data))


def run_shell(body, args, scratch):
    text = local_paths(body, os.path.abspath(args.linux_build))
    if "build/windows/" in text:
        if not args.windows_build or not os.path.exists(
                os.path.join(args.windows_build, "bin", "new_alarm_intake.exe")):
            print("skipped: no Windows build at %s (build the windows preset first)"
                  % args.windows_build)
            return None
        text = text.replace("build/windows/", args.windows_build + "/")
    env = dict(os.environ)
    env["PATH"] = os.path.join(args.linux_build, "bin") + os.pathsep + env.get("PATH", "")
    # Wine's settings are the block's own: a command that needs one says so.
    env.pop("WINEDEBUG", None)
    print("$ " + text.rstrip().replace("\n", "\n$ "))
    return subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=scratch, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def run_powershell(body, args, scratch):
    windows_bin = os.path.join(args.windows_build or "", "bin")
    if not args.windows_build or not os.path.exists(os.path.join(windows_bin,
                                                                 "new_alarm_intake.exe")):
        print("skipped: no Windows build at %s (build the windows preset first)"
              % args.windows_build)
        return None
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    result = None
    for line in body.split("\n"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        print("PS> " + line)
        m = re.match(r'^\$env:(\w+)\s*=\s*"([^"]*)"(?:\s+#.*)?$', line)
        if m:
            wine_build = wine.windows_path(args.windows_build) + "\\"
            env[m.group(1)] = m.group(2).replace("build\\windows\\", wine_build)
            continue
        if re.match(r"^\[Console\]::OutputEncoding\s*=\s*\[System\.Text\.Encoding\]::UTF8$",
                    line):
            continue  # what PowerShell decodes the pipe with; no Wine counterpart
        if line == "exit $LASTEXITCODE":
            break  # the step's status is the checker's, as judged below
        m = re.match(r"^\.\\new_alarm_intake\.exe((?: [^|]+)?) \| "
                     r"Out-File -Encoding utf8 report\.xml$", line)
        if not m:
            sys.exit("cannot exercise this PowerShell line on this host: " + line)
        with open(os.path.join(scratch, "report.xml"), "wb") as out:
            result = subprocess.run(["wine", "new_alarm_intake.exe"] + m.group(1).split(),
                                    cwd=windows_bin, env=env, stdout=out,
                                    stderr=subprocess.PIPE)
        if result.returncode != 0:
            sys.stdout.write(result.stderr.decode("utf-8", "replace"))
            break
        result.stdout = result.stderr
    if result is None:
        sys.exit("the PowerShell block runs no checker")
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("section")
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--windows-build")
    parser.add_argument("--block", type=int, help="1-based; default: every block")
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("--xmllint", default=shutil.which("xmllint") or "xmllint")
    parser.add_argument("--transcripts", action="store_true")
    args = parser.parse_args()
    if args.transcripts:
        run_transcripts(args)
        return

    blocks = section_blocks(args.readme, args.section)
    if not blocks:
        sys.exit("no fenced commands in section %r of %s" % (args.section, args.readme))
    chosen = range(1, len(blocks) + 1) if args.block is None else [args.block]
    for number in chosen:
        if number < 1 or number > len(blocks):
            sys.exit("section %r has %d blocks, not %d" % (args.section, len(blocks), number))
        lang, body = blocks[number - 1]
        print("== %s, block %d (%s)" % (args.section, number, lang))
        with tempfile.TemporaryDirectory(prefix="readme-") as scratch:
            if lang == "sh":
                result = run_shell(body, args, scratch)
            elif lang == "powershell":
                result = run_powershell(body, args, scratch)
            else:
                continue  # sample output, not a command
            if result is None:
                continue
            output = result.stdout.decode("utf-8", "replace") if result.stdout else ""
            sys.stdout.write(output)
            if result.returncode != 0:
                sys.exit("block %d ended with status %d" % (number, result.returncode))
            if re.search(r"^[0-9a-f]{4}:(?:fixme|err|warn|trace):", output, re.M):
                sys.exit("block %d: Wine's own messages reached the output" % number)
            for text in args.expect:
                if text not in output:
                    sys.exit("block %d: %r not in its output" % (number, text))
            check_report(scratch, args.xmllint)


if __name__ == "__main__":
    main()
