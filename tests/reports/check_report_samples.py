#!/usr/bin/env python3
"""Runs the report_samples fixture and checks its output with real parsers.

usage: check_report_samples.py json|junit COMMAND...

The command is the fixture, possibly behind a launcher (Wine). What reaches
its standard output must be exactly what the writers produce: UTF-8 with
line feeds only, every JSON line a JSON object with its keys in the
documented order, the JUnit document well formed for xmllint and for
Python's own parser, with every text reading back as the check left it.
"""
import argparse
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

from intake_tests import checks, runner

CONFIG = argparse.Namespace()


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


class ReportSamplesTest(checks.Case):
    def sample_output(self, command):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if done.returncode != 0:
            self.fail(f"fixture failed with {done.returncode}: {done.stderr.decode(errors='replace')}")
        out = done.stdout
        self.expect(b"\r" not in out, "a raw carriage return reached standard output")
        return out

    def check_json(self, out):
        self.expect(out.endswith(b"\n"), "the stream does not end with a line feed")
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
                self.equal(values["source_path"], "checks\\intake_checks.cpp", "listed source path")
            if values.get("type") == "test" and keys[:3] == ["type", "name", "event"]:
                results[values["name"]] = (keys, values)
                continue
            self.expect(kind in KEY_ORDERS, f"unexpected line {text}")
            if kind in KEY_ORDERS:
                self.equal(keys, KEY_ORDERS[kind], f"keys of {text}")
            if kind == ("suite", "started"):
                self.equal(values["shuffle_seed"], "42", "shuffle seed")
            if kind == ("suite", "completed"):
                self.equal([values[k] for k in ("tests", "total", "ignored")], ["7", "7", "1"],
                           "listing counts")
            if kind == ("suite", "failed"):
                self.equal([values[k] for k in ("passed", "failed", "ignored", "exec_time")],
                           ["1", "5", "1", "2.5"], "summary")
        self.equal(len(lines), 1 + 7 + 1 + 1 + 7 * 2 + 1, "number of lines")
        self.equal(sorted(results), sorted(JSON_RESULTS), "result lines")
        for name, (event, extra) in JSON_RESULTS.items():
            if name not in results:
                continue
            keys, values = results[name]
            self.equal(values["event"], event, f"event of {name!r}")
            order = [k for k in ("exec_time", "stdout", "message", "reason") if k in extra]
            self.equal(keys, ["type", "name", "event"] + order, f"keys of {name!r}")
            for key, wanted in extra.items():
                self.equal(values.get(key), wanted, f"{key} of {name!r}")

    def check_junit(self, out):
        self.equal(out.count(b"\n"), 1, "line feeds in the document")
        self.expect(out.endswith(b"\n"), "the document does not end with a line feed")
        lint = subprocess.run(["xmllint", "--noout", "-"], input=out, stderr=subprocess.PIPE)
        self.equal(lint.returncode, 0, f"xmllint verdict ({lint.stderr.decode(errors='replace')})")
        root = ET.fromstring(out)
        suite = root.find("testsuite")
        self.equal({k: suite.get(k) for k in ("failures", "tests", "skipped")},
                   {"failures": "5", "tests": "7", "skipped": "1"}, "suite counts")
        cases = suite.findall("testcase")
        self.equal(len(cases), len(JUNIT_CASES), "number of test cases")
        for case, (name, failure, output) in zip(cases, JUNIT_CASES):
            self.equal(case.get("classname"), "integration", f"classname of {name!r}")
            self.equal(case.get("name"), name, "test case name")
            found = case.find("failure")
            self.equal(None if found is None else (found.get("type"), found.get("message")),
                       failure, f"failure of {name!r}")
            system_out = case.find("system-out")
            self.equal(None if system_out is None else (system_out.text or ""), output,
                       f"system-out of {name!r}")

    def test_json(self):
        self.check_json(self.sample_output(CONFIG.command + ["json"]))

    def test_junit(self):
        self.check_junit(self.sample_output(CONFIG.command + ["junit"]))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("json", "junit"):
        sys.exit(__doc__)
    CONFIG.command = sys.argv[2:]
    runner.run_cases(["ReportSamplesTest.test_" + sys.argv[1]])


if __name__ == "__main__":
    main()
