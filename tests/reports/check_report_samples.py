#!/usr/bin/env python3
"""Runs the report_samples fixture and checks its output with real parsers.

usage: check_report_samples.py json|junit COMMAND...

The command is the fixture, possibly behind a launcher (Wine). What reaches
its standard output must be exactly what the writers produce: UTF-8 with
line feeds only, every JSON line a JSON object with its keys in the
documented order, the JUnit document well formed for xmllint and for
Python's own parser, with every text reading back as the check left it.
"""
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

FAILURES = []


def expect(condition, what):
    if not condition:
        FAILURES.append(what)


def equal(actual, wanted, what):
    expect(actual == wanted, f"{what}: got {actual!r}, wanted {wanted!r}")


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if done.returncode != 0:
        sys.exit(f"fixture failed with {done.returncode}: {done.stderr.decode(errors='replace')}")
    out = done.stdout
    expect(b"\r" not in out, "a raw carriage return reached standard output")
    return out


KEY_ORDERS = {
    ("suite", "discovery"): ["type", "event"],
    ("test", "discovered"): ["type", "event", "name", "ignore", "ignore_message", "source_path",
                             "start_line", "start_col", "end_line", "end_col"],
    ("suite", "completed"): ["type", "event", "tests", "benchmarks", "total", "ignored"],
    ("suite", "started"): ["type", "event", "test_count", "shuffle_seed"],
    ("test", "started"): ["type", "event", "name"],
    ("suite", "failed"): ["type", "event", "passed", "failed", "ignored", "measured",
                          "filtered_out", "exec_time"],
}

# What each result line of the run carries beyond type, name and event.
JSON_RESULTS = {
    "plain_pass": ("ok", {"exec_time": "0.412", "stdout": "passing output\n"}),
    "failure_text": ("failed", {
        "exec_time": "1",
        "stdout": "thread 'failure_text' (7) panicked at checks\\intake_checks.cpp:9:5:\n\tboom\n"}),
    "escapes\x1b[1m": ("failed", {"stdout": "\x1b[31mred\x1b[0m\r\nCR LF\r\n"}),
    "sections": ("failed", {"stdout": "a]]>b <?xml?> <![CDATA[\n end",
                            "message": "line\none & <two>"}),
    "ill_formed": ("failed", {"stdout": "bad\ufffd\ufffd \x01\x7f"}),
    "slow": ("failed", {"exec_time": "1.001", "stdout": "not written",
                        "reason": "time limit exceeded"}),
    "ignored \"quoted\" \\ name": ("ignored", {"message": "tab\there"}),
}


def check_json(out):
    expect(out.endswith(b"\n"), "the stream does not end with a line feed")
    lines = out.split(b"\n")[:-1]
    results = {}
    for raw in lines:
        text = raw.decode("utf-8")
        # Numbers are kept as written, to see their form.
        pairs = json.loads(text, object_pairs_hook=list, parse_float=str, parse_int=str)
        keys = [k for k, _ in pairs]
        values = dict(pairs)
        kind = (values.get("type"), values.get("event"))
        if kind == ("test", "discovered"):
            equal(values["source_path"], "checks\\intake_checks.cpp", "listed source path")
        if values.get("type") == "test" and keys[:3] == ["type", "name", "event"]:
            results[values["name"]] = (keys, values)
            continue
        expect(kind in KEY_ORDERS, f"unexpected line {text}")
        if kind in KEY_ORDERS:
            equal(keys, KEY_ORDERS[kind], f"keys of {text}")
        if kind == ("suite", "started"):
            equal(values["shuffle_seed"], "42", "shuffle seed")
        if kind == ("suite", "completed"):
            equal([values[k] for k in ("tests", "total", "ignored")], ["7", "7", "1"], "listing counts")
        if kind == ("suite", "failed"):
            equal([values[k] for k in ("passed", "failed", "ignored", "exec_time")],
                  ["1", "5", "1", "2.5"], "summary")
    equal(len(lines), 1 + 7 + 1 + 1 + 7 * 2 + 1, "number of lines")
    equal(sorted(results), sorted(JSON_RESULTS), "result lines")
    for name, (event, extra) in JSON_RESULTS.items():
        if name not in results:
            continue
        keys, values = results[name]
        equal(values["event"], event, f"event of {name!r}")
        order = [k for k in ("exec_time", "stdout", "message", "reason") if k in extra]
        equal(keys, ["type", "name", "event"] + order, f"keys of {name!r}")
        for key, wanted in extra.items():
            equal(values.get(key), wanted, f"{key} of {name!r}")


# Per test case: class name, failure (type, message) or None, system-out or None.
JUNIT_CASES = [
    ("plain_pass", None, "passing output\n"),
    ("failure_text", ("assert", None),
     "thread 'failure_text' (7) panicked at checks\\intake_checks.cpp:9:5:\n\tboom\n"),
    ("escapes\\u{1b}[1m", ("assert", None), "\\u{1b}[31mred\\u{1b}[0m\r\nCR LF\r\n"),
    ("sections", ("assert", "line\none & <two>"), "a]]>b <?xml?> <![CDATA[\n end"),
    ("ill_formed", ("assert", None), "bad\ufffd\ufffd \\u{1}\x7f"),
    ("slow", ("timeout", None), None),
]


def check_junit(out):
    equal(out.count(b"\n"), 1, "line feeds in the document")
    expect(out.endswith(b"\n"), "the document does not end with a line feed")
    lint = subprocess.run(["xmllint", "--noout", "-"], input=out, stderr=subprocess.PIPE)
    equal(lint.returncode, 0, f"xmllint verdict ({lint.stderr.decode(errors='replace')})")
    root = ET.fromstring(out)
    suite = root.find("testsuite")
    equal({k: suite.get(k) for k in ("failures", "tests", "skipped")},
          {"failures": "5", "tests": "7", "skipped": "1"}, "suite counts")
    cases = suite.findall("testcase")
    equal(len(cases), len(JUNIT_CASES), "number of test cases")
    for case, (name, failure, output) in zip(cases, JUNIT_CASES):
        equal(case.get("classname"), "integration", f"classname of {name!r}")
        equal(case.get("name"), name, "test case name")
        found = case.find("failure")
        equal(None if found is None else (found.get("type"), found.get("message")), failure,
              f"failure of {name!r}")
        system_out = case.find("system-out")
        equal(None if system_out is None else (system_out.text or ""), output,
              f"system-out of {name!r}")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("json", "junit"):
        sys.exit(__doc__)
    out = run(sys.argv[2:] + [sys.argv[1]])
    (check_json if sys.argv[1] == "json" else check_junit)(out)
    for failure in FAILURES:
        print("FAIL:", failure)
    if FAILURES:
        sys.exit(1)
    print(f"{sys.argv[1]} report: all checks passed")


if __name__ == "__main__":
    main()
