"""The one way a Python test script runs its cases: unittest."""
import sys
import unittest

# The exit status CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIP_CODE = 77


def run_cases(unittest_arguments):
    """Runs the script's unittest cases (narrowed by the unittest arguments
    given, such as a case name) and ends the process: 1 when one failed,
    SKIP_CODE when every case that ran skipped itself, else 0."""
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + unittest_arguments,
                           exit=False).result
    # The runner shows a skip as one "s"; the reason belongs in the log.
    for case, reason in result.skipped:
        print("skipped %s: %s" % (case.id(), reason), file=sys.stderr)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIP_CODE)
    sys.exit(0)
