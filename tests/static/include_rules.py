#!/usr/bin/env python3
"""The layering rules of docs/ARCHITECTURE.md, read from the #include lines.

usage: include_rules.py --source DIR            check the tree at DIR
       include_rules.py --source DIR --planted SCRATCH
                                                copy the product code to
                                                SCRATCH, plant one violation
                                                of each rule at a time and
                                                show that each one is caught

The rules:
- a floor includes only its own headers and those of the floors below it:
  checks/ -> harness/ -> platform/, with util/ beside them for all three;
  the reference tool in tool/ uses platform/ and util/;
- inside harness/, no room reaches back up (ROOMS below): run/ uses exec/
  and report/, report/ uses terminal/, so report/ does not include run/ and
  terminal/ does not include report/; every room may use the contract
  headers directly in harness/, but not the entry (run_control), and only
  the entry's source wires the rooms together;
- outside platform/, an angle-bracket include names a standard C++ header.
"""
import argparse
import os
import re
import shutil
import sys

PRODUCT = ("checks", "harness", "platform", "util", "tool")
FLOORS = {
    "util": {"util"},
    "platform": {"platform", "util"},
    "harness": {"harness", "platform", "util"},
    "checks": {"checks", "harness", "platform", "util"},
    "tool": {"tool", "platform", "util"},
}
# The rooms of harness/ each room may include besides its own and the
# contract (the headers directly in harness/ but the entry's).
ROOMS = {
    "cli": set(),
    "exec": set(),
    "run": {"exec", "report"},
    "report": {"terminal"},
    "terminal": set(),
}
ENTRY = ("harness/run_control.h", "harness/run_control.cpp")
# Arrows that break a rule today and are on their way out; each must still
# exist, so that the entry goes with the arrow.
LEAVING: set = set()
STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream print
queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
spanstream sstream stack stacktrace stdexcept stop_token streambuf string string_view syncstream
system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility
valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
# The compiler's C++ ABI header (type-name demangling), not the operating
# system's; its users guard it for the compilers that have it.
COMPILER = {"cxxabi.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def sources(root):
    for top in PRODUCT:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".cpp", ".inc")):
                    path = os.path.join(folder, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def room_of(path):
    """The room of a harness/ path, or None for the files directly in it."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else None


def room_problem(rel, target):
    source_room, target_room = room_of(rel), room_of(target)
    if target_room is not None and target_room not in ROOMS:
        return f"harness/{target_room}/ is no room of the harness (see ROOMS)"
    if source_room is None:
        if target_room is not None and rel not in ENTRY:
            return f"the contract may not include harness/{target_room}/, only the entry does"
        return None
    if source_room not in ROOMS:
        return f"harness/{source_room}/ is no room of the harness (see ROOMS)"
    if target_room is None:
        if target in ENTRY:
            return f"harness/{source_room}/ may not include the entry {target}"
        return None
    if target_room != source_room and target_room not in ROOMS[source_room]:
        return f"harness/{source_room}/ may not include harness/{target_room}/"
    return None


def violations(root):
    found = []
    seen = set()
    for rel, path in sources(root):
        floor = rel.split("/", 1)[0]
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, target = m.groups()
            where = f"{rel}:{number}: {line.strip()}"
            if kind == "<":
                if floor != "platform" and target not in STANDARD and target not in COMPILER:
                    found.append(f"{where}: OS or other non-standard header outside platform/")
                continue
            target_floor = target.split("/", 1)[0]
            if "/" not in target or target_floor not in FLOORS:
                continue  # a generated header or one beside the file
            if (rel, target) in LEAVING:
                seen.add((rel, target))
                continue
            if target_floor not in FLOORS[floor]:
                found.append(f"{where}: {floor}/ may not include {target_floor}/")
            if floor == "harness" and target_floor == "harness":
                problem = room_problem(rel, target)
                if problem:
                    found.append(f"{where}: {problem}")
    for rel, target in sorted(LEAVING - seen):
        found.append(f"{rel} no longer includes {target}: remove it from LEAVING")
    return found


# A planted line, the file it goes into (created when missing) and a piece
# of the message that must report it.
PLANTS = [
    ("harness/run_records.h", '#include "checks/registry.h"', "harness/ may not include checks/"),
    ("platform/env.h", '#include "harness/options.h"', "platform/ may not include harness/"),
    ("util/utf8.h", '#include "platform/fs.h"', "util/ may not include platform/"),
    ("tool/main.cpp", '#include "harness/run_control.h"', "tool/ may not include harness/"),
    ("harness/report/json_report.cpp", '#include "harness/run/shuffle.h"',
     "harness/report/ may not include harness/run/"),
    ("harness/terminal/terminal.cpp", '#include "harness/report/report_sink.h"',
     "harness/terminal/ may not include harness/report/"),
    ("harness/terminal/planted.h", '  #  include "harness/report/json_report.h"',
     "harness/terminal/ may not include harness/report/"),
    ("harness/exec/execution.cpp", '#include "harness/run/worker_count.h"',
     "harness/exec/ may not include harness/run/"),
    ("harness/cli/command_line.cpp", '#include "harness/run_control.h"',
     "harness/cli/ may not include the entry"),
    ("harness/run_records.h", '#include "harness/exec/judgement.h"',
     "the contract may not include harness/exec/"),
    ("harness/run/run_loop.cpp", '#include "harness/colour/palette.h"',
     "harness/colour/ is no room of the harness"),
    ("checks/isolated_home.cpp", "#include <unistd.h>", "non-standard header outside platform/"),
    ("harness/exec/execution.cpp", "#include <windows.h>", "non-standard header outside platform/"),
    ("util/number.cpp", "#include <sys/stat.h>", "non-standard header outside platform/"),
]


def planted(root, scratch):
    failures = []
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    try:
        for top in PRODUCT:
            shutil.copytree(os.path.join(root, top), os.path.join(scratch, top))
        clean = violations(scratch)
        if clean:
            failures.append("the unchanged copy already breaks a rule:\n  " + "\n  ".join(clean))
        for rel, line, wanted in PLANTS:
            path = os.path.join(scratch, rel)
            before = open(path, "rb").read() if os.path.exists(path) else None
            with open(path, "ab") as f:
                f.write(b"\n" + line.encode() + b"\n")
            found = violations(scratch)
            if not any(rel in v and wanted in v for v in found):
                failures.append(f"{line!r} in {rel} is not reported as {wanted!r}: {found}")
            if before is None:
                os.remove(path)
            else:
                with open(path, "wb") as f:
                    f.write(before)
        # A commented-out include is no include.
        path = os.path.join(scratch, "harness/options.h")
        with open(path, "a") as f:
            f.write('\n// #include "checks/registry.h"\n')
        if violations(scratch):
            failures.append(f"a commented-out include is reported: {violations(scratch)}")
        # An arrow on its way out that is gone must be noticed.
        for rel, target in sorted(LEAVING):
            path = os.path.join(scratch, rel)
            text = open(path).read().replace(f'#include "{target}"', "")
            with open(path, "w") as f:
                f.write(text)
            if not any("remove it from LEAVING" in v for v in violations(scratch)):
                failures.append("an arrow gone from LEAVING's file is not noticed")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--planted")
    args = parser.parse_args()
    if args.planted:
        failures = planted(args.source, args.planted)
    else:
        failures = violations(args.source)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
