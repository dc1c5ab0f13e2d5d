"""The checkout's own helper programs that the emulated runs start."""
import pathlib
import platform
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
OLD_KERNEL = ROOT / "tools" / "old-kernel.py"

pytestmark = [
    pytest.mark.skipif(not OLD_KERNEL.exists(), reason="no tools/ beside the tests (an installed copy of the suite)"),
    pytest.mark.skipif(platform.machine() != "x86_64" or sys.platform != "linux", reason="x86-64 Linux's call numbers"),
]

# A raw statx and a raw faccessat2 of / (x86-64's call numbers), then the
# status of / by the C library's stat and its access: the errno of each, 0
# for success.
PROBE = """
import ctypes, os
libc = ctypes.CDLL(None, use_errno=True)
buffer = ctypes.create_string_buffer(256)
statx = 0 if libc.syscall(332, -100, b"/", 0, 0x7FF, buffer) == 0 else ctypes.get_errno()
faccessat2 = 0 if libc.syscall(439, -100, b"/", os.F_OK, 0) == 0 else ctypes.get_errno()
os.stat("/")
print(statx, faccessat2, 0 if os.access("/", os.F_OK) else "access failed")
"""


@pytest.mark.parametrize("wrapped, expected", [(False, "0 0 0"), (True, "38 38 0")], ids=["plain", "old-kernel"])
def test_old_kernel_refuses_statx_and_faccessat2_alone(wrapped, expected):
    # ENOSYS (38), as a kernel without these calls answers, so that the C
    # library falls back to fstatat and faccessat; every other call works as
    # before.
    command = [sys.executable, "-c", PROBE]
    if wrapped:
        command = [sys.executable, str(OLD_KERNEL)] + command
    done = subprocess.run(command, capture_output=True, text=True)
    assert (done.returncode, done.stdout.strip(), done.stderr) == (0, expected, "")


@pytest.mark.parametrize("arguments, status", [([], 2), (["--help"], 0), (["no-such-command-here"], 127)])
def test_old_kernel_usage(arguments, status):
    done = subprocess.run([sys.executable, str(OLD_KERNEL)] + arguments, capture_output=True, text=True)
    assert done.returncode == status, done.stderr
    assert (done.stdout if status == 0 else done.stderr).strip()
