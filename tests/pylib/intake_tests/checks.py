"""Assertions that let a case go on past a failed one.

An end-to-end case runs the programs many times and looks at each run from
several sides; stopping at the first difference would hide the others, and
each costs a new run of the whole case (minutes under Wine) to find. Each
check here is a unittest sub-test: a failed one is reported with its
description and the case goes on. Each gives back whether it held, so that
a check that reads what an earlier one vouched for can be left out.
"""
import re
import unittest


class Case(unittest.TestCase):
    # A report that differs is shown whole.
    maxDiff = None

    def expect(self, condition, what):
        """`what` failed unless `condition` holds."""
        with self.subTest():
            if not condition:
                self.fail(what)
        return bool(condition)

    def equal(self, actual, wanted, what):
        """`what` failed unless `actual` equals `wanted`."""
        with self.subTest():
            self.assertEqual(actual, wanted, what)
        return actual == wanted

    def matches(self, pattern, text, what, flags=0):
        """`what` failed unless the whole of `text` matches `pattern`."""
        found = isinstance(text, (str, bytes)) and re.fullmatch(pattern, text, flags) is not None
        return self.expect(found, f"{what}: {text!r} does not match {pattern!r}")
