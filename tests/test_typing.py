"""The shipped type stubs: mypy accepts correct use and rejects wrong use."""
import importlib.util
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).parent / "typing"
pytestmark = pytest.mark.skipif(importlib.util.find_spec("mypy") is None, reason="needs mypy")


def mypy(path):
    return subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--strict", str(path)],
                          capture_output=True, text=True)


def test_correct_use_passes():
    out = mypy(HERE / "good.py")
    assert out.returncode == 0, out.stdout


def test_wrong_use_is_rejected():
    out = mypy(HERE / "bad.py")
    assert out.returncode == 1, out.stdout
    errors = [line for line in out.stdout.splitlines() if ": error:" in line]
    assert sorted({int(line.split(":")[1]) for line in errors}) == [3, 4, 5, 6, 7, 8], out.stdout
