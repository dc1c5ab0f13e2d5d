import collections
import importlib.util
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

Pt = collections.namedtuple("Pt", "x y color")


def points(spec):
    """Point-like objects from (x, y, color) or (x, y) tuples (colour 0, 0, 0)."""
    return [Pt(p[0], p[1], tuple(p[2]) if len(p) > 2 else (0, 0, 0)) for p in spec]


def panic_type():
    """InternalPanic is no module attribute: provoke one to get the type."""
    import glimmora

    try:
        glimmora.pair_groups([[]], [])
    except BaseException as e:  # noqa: B902
        return type(e)
    raise AssertionError("pair_groups([[]], []) did not fail")


@pytest.fixture(scope="session")
def InternalPanic():
    return panic_type()


def pytest_report_header(config):
    import glimmora

    return f"glimmora: {glimmora.__file__}"


def pytest_sessionfinish(session, exitstatus):
    """Under LeakSanitizer (make test-asan), look for leaks while the
    interpreter is still alive: everything it holds is reachable then, so
    what is reported was lost. At exit a finalising interpreter would drown
    the report in objects it never frees."""
    import os

    if os.environ.get("GLIMMORA_LEAK_CHECK") != "1":
        return
    import ctypes

    check = ctypes.CDLL(None).__lsan_do_recoverable_leak_check
    if check() != 0:
        session.exitstatus = 1
