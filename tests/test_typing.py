"""The shipped type stubs: mypy accepts correct use and rejects wrong use,
and they declare what the module has at run time, nothing more."""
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


def test_stubs_match_the_module():
    # stubtest imports the module and compares it with the stubs: every public
    # name and signature of the stubs must exist at run time.
    out = subprocess.run([sys.executable, "-m", "mypy.stubtest", "glimmora"], capture_output=True, text=True)
    assert out.returncode == 0, out.stdout + out.stderr
