"""What the interpreter under test has: its word size and the oracles."""
import importlib.util
import os
import sys

import pytest

# The oracles (NumPy, SciPy) are test-only dependencies that the 32-bit ARM
# interpreter does not have; the golden corpus stands in for them there.
HAVE_ORACLES = all(importlib.util.find_spec(m) for m in ("numpy", "scipy"))
needs_oracles = pytest.mark.skipif(not HAVE_ORACLES, reason="needs NumPy and SciPy")


def scipy_version():
    import scipy

    return tuple(int(part) for part in scipy.__version__.split(".")[:2])


# solve makes SciPy's choices among equal-cost optima as SciPy makes them
# since 1.9; older releases break such ties otherwise, so they cannot judge it.
HAVE_SCIPY_ORACLE = HAVE_ORACLES and scipy_version() >= (1, 9)
needs_scipy_oracle = pytest.mark.skipif(
    not HAVE_SCIPY_ORACLE,
    reason="needs SciPy 1.9 or later (older SciPy breaks ties between equal-cost optima differently)")
IS_32_BIT = sys.maxsize < 2 ** 32

# Under the sanitizer build (make test-asan) every allocation carries the
# sanitizer's own bookkeeping, so address-space budgets do not hold there.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")


def _emulated():
    # Under qemu-user the process is the emulator, and its name says so.
    try:
        with open("/proc/self/comm") as comm:
            return comm.read().startswith("qemu-")
    except OSError:
        return False


EMULATED = _emulated()
