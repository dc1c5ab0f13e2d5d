import pytest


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
