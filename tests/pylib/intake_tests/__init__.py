"""Helpers shared by the Python tests of tests/: importable because CTest
puts tests/pylib on PYTHONPATH (tests/CMakeLists.txt, intake_python_test)."""
