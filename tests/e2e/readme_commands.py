#!/usr/bin/env python3
"""Runs the fenced commands of one README section against built trees.

    readme_commands.py README SECTION --linux-build DIR [--windows-build DIR]
                       [--block N] [--expect TEXT]

The section is the "## SECTION" heading up to the next heading of that level.
Each ```sh block runs in a fresh scratch directory under bash with errexit,
nounset and pipefail, with the native checker's directory first on PATH;
"build/linux/" and "build/windows/" in it name the given build trees. Each
```powershell block is run as far as a Linux host can: its environment
assignments are applied and its `.\\new_alarm_intake.exe ... | Out-File ...
report.xml` pipeline runs the Windows checker under Wine, standard output
going to the file; any other PowerShell line is an error, so that nothing in
the README goes unexercised unnoticed. A report.xml a block leaves behind
must be a well-formed JUnit document (xmllint).

A block that needs the Windows build when there is none prints "skipped:"
and the reason, and counts as passed; CTest marks it skipped.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def section_blocks(readme, section):
    lines = open(readme, encoding="utf-8").read().split("\n")
    inside = False
    blocks = []
    fence = None
    for line in lines:
        if not fence and line.startswith("## "):
            inside = line[3:].strip() == section
            continue
        if not inside:
            continue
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
    text = body.replace("build/linux/", args.linux_build + "/")
    if "build/windows/" in text:
        if not args.windows_build or not os.path.exists(
                os.path.join(args.windows_build, "bin", "new_alarm_intake.exe")):
            print("skipped: no Windows build at %s (build the windows preset first)"
                  % args.windows_build)
            return None
        text = text.replace("build/windows/", args.windows_build + "/")
    env = dict(os.environ)
    env["PATH"] = os.path.join(args.linux_build, "bin") + os.pathsep + env.get("PATH", "")
    env.setdefault("WINEDEBUG", "-all")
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
        m = re.match(r'^\$env:(\w+)\s*=\s*"([^"]*)"$', line)
        if m:
            env[m.group(1)] = m.group(2)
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
    args = parser.parse_args()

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
            for text in args.expect:
                if text not in output:
                    sys.exit("block %d: %r not in its output" % (number, text))
            check_report(scratch, args.xmllint)


if __name__ == "__main__":
    main()
