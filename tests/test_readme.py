"""The examples in the README run and print what it says."""
import doctest
import pathlib

import pytest

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def test_readme_examples():
    if not README.exists():
        pytest.skip("no README.md beside the tests (an installed copy of the suite)")
    # What `python -m doctest README.md` runs: every example, outputs exact.
    results = doctest.testfile(str(README), module_relative=False, verbose=False)
    assert results.failed == 0 and results.attempted >= 5, results
