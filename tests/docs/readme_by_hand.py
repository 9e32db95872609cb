#!/usr/bin/env python3
"""Runs the README's by-hand recipe for Windows under Wine.

    readme_by_hand.py README --windows-build DIR

The ```bat block of the section "What each check gives `jov`" is saved as a
batch file and run by Wine's cmd against the Windows build's jov.exe, from
a batch file that sets HOME and USERPROFILE of its own first. What it
prints must be what the section's transcript shows for the same three
launches (line ends aside), the caller's variables must be as before, and
each home it made must hold what a check's home holds. Without the Windows
build it prints "skipped:" and the reason.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

from intake_tests import wine

SECTION = "What each check gives `jov`"


def section_text(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.index("## " + SECTION + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def fenced(section, lang):
    m = re.search(r"^```" + lang + r"\n(.*?)^```$", section, re.M | re.S)
    if not m:
        sys.exit("no ```%s block in section %r" % (lang, SECTION))
    return m.group(1)


def transcript_output(block):
    """The output lines of the transcript's commands that launch jov."""
    out = []
    for line in block.split("\n"):
        if line.startswith("$ ") or line.startswith("> ") or not line:
            continue
        out.append(line)
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("--windows-build", required=True)
    args = parser.parse_args()
    jov = os.path.join(args.windows_build, "bin", "jov.exe")
    if not os.path.exists(jov):
        print("skipped: no Windows build at %s (build the windows preset first)"
              % args.windows_build)
        return
    section = section_text(args.readme)
    recipe = fenced(section, "bat")
    expected = transcript_output(fenced(section, "console"))

    failures = []
    with tempfile.TemporaryDirectory(prefix="by-hand-") as scratch:
        temp = os.path.join(scratch, "temp")
        os.mkdir(temp)
        with open(os.path.join(scratch, "by_hand.cmd"), "wb") as f:
            f.write(recipe.replace("\n", "\r\n").encode())
        caller = ("@echo off\r\n"
                  "set \"HOME=home of the caller\"\r\n"
                  "set \"USERPROFILE=profile of the caller\"\r\n"
                  "set \"TEMP=%s\"\r\n"
                  "call \"%s\" \"%s\"\r\n"
                  "echo caller: [%%HOME%%] [%%USERPROFILE%%] [%%HUX_HOME%%] [%%jov%%]\r\n"
                  % (wine.windows_path(temp), wine.windows_path(os.path.join(scratch, "by_hand.cmd")),
                     wine.windows_path(jov)))
        with open(os.path.join(scratch, "caller.cmd"), "wb") as f:
            f.write(caller.encode())
        env = {k: v for k, v in os.environ.items() if k not in ("HUX_HOME", "jov")}
        env.setdefault("WINEDEBUG", "-all")
        done = subprocess.run(["wine", "cmd", "/d", "/c", "caller.cmd"], cwd=scratch, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=300)
        got = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        print(got, end="")
        want = expected + "caller: [home of the caller] [profile of the caller] [] []\n"
        if got != want:
            failures.append("the recipe printed:\n%sthe README shows:\n%s" % (got, want))

        homes = sorted(h for h in os.listdir(temp) if os.path.isdir(os.path.join(temp, h)))
        if len(homes) != 3:
            failures.append("%d homes made, not 3: %s" % (len(homes), homes))
        p = wine.windows_path(jov).replace("\\", "/")
        files = {
            os.path.join(".claude", "settings.json"):
                '{"env":{"JOV":"%s","LIVE":"%s live"},"hooks":{}}' % (p, p),
            os.path.join(".claude", "LIVE_AGENT_IDS.json"): '{"ids":[],"last_used":""}',
        }
        for home in homes:
            for name, content in files.items():
                path = os.path.join(temp, home, name)
                data = open(path, "rb").read().decode() if os.path.exists(path) else None
                if data != content:
                    failures.append("%s/%s holds %r, not %r" % (home, name, data, content))
            if not os.path.isdir(os.path.join(temp, home, "hux")):
                failures.append("%s has no hux directory" % home)
        stdin_files = [h for h in os.listdir(temp) if h.endswith(".stdin")]
        if len(stdin_files) != 1 or open(os.path.join(temp, stdin_files[0]), "rb").read() \
                != b"stdin reminder body":
            failures.append("the standard input file is not the 19 bytes: %s" % stdin_files)
    if failures:
        sys.exit("\n".join(failures))
    print("the Windows recipe prints what the README shows")


if __name__ == "__main__":
    main()
