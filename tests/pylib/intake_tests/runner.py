"""The one way a Python test script runs its cases: unittest."""
import argparse
import os
import sys
import unittest

# The exit status CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIP_CODE = 77


def run_cases(unittest_arguments, after_success=None):
    """Runs the script's unittest cases (narrowed by the unittest arguments
    given, such as a case name) and ends the process: 1 when one failed,
    SKIP_CODE when every case that ran skipped itself, else 0. A case that
    keeps what it made for a look after a failure removes it through
    after_success."""
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + unittest_arguments,
                           exit=False).result
    # The runner shows a skip as one "s"; the reason belongs in the log.
    for case, reason in result.skipped:
        print("skipped %s: %s" % (case.id(), reason), file=sys.stderr)
    if not result.wasSuccessful():
        sys.exit(1)
    if after_success is not None:
        after_success()
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIP_CODE)
    sys.exit(0)


def main(config, paths=(), runs=None, names=None, more_options=None, after_success=None):
    """The command line of a test script, read into `config`, then its cases
    run; what is left of the command line goes to unittest.

    paths: the options naming the programs and folders the cases use
    (--NAME PATH, required, made absolute). --windows: the programs are the
    Windows build, run under Wine. runs: with a number, --runs N, that
    number the default. names: a function of `config` giving the cases that
    apply, one a line, that --names prints instead of running them (for
    CTest to register a test each). more_options: a function that adds the
    script's own options to the parser. after_success: as for run_cases."""
    parser = argparse.ArgumentParser(add_help=False)
    for name in paths:
        parser.add_argument("--" + name)
    parser.add_argument("--windows", action="store_true")
    if runs is not None:
        parser.add_argument("--runs", type=int, default=runs)
    if names is not None:
        parser.add_argument("--names", action="store_true")
    if more_options is not None:
        more_options(parser)
    _, rest = parser.parse_known_args(namespace=config)
    if names is not None and config.names:
        print("\n".join(names(config)))
        sys.exit(0)
    missing = ["--" + name for name in paths if getattr(config, name) is None]
    if missing:
        parser.error(" and ".join(missing) + " required")
    for name in paths:
        setattr(config, name, os.path.abspath(getattr(config, name)))
    run_cases(rest, after_success)
