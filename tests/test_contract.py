"""What a call promises the interpreter around it: after the arguments are
converted no Python code runs and no interpreter-wide state changes, also
when memory runs out halfway; what sequences say about their length reserves
a bounded amount of memory per call."""
import ast
import builtins
import collections
import gc
import importlib.util
import os
import subprocess
import sys
import textwrap

import pytest

import glimmora
from support.environment import EMULATED, IS_32_BIT, SANITIZED
from support.points import points

# Large enough for every result-building path there is: 4,096 pixels and up.
GRID = points([(x, y, (x, y, 7)) for x in range(64) for y in range(64)])
PAIRS = [(p, q) for p, q in zip(GRID, reversed(GRID))]

CALLS = {
    "solve": lambda: glimmora.solve(GRID[:200], GRID[:300]),
    "divide_into_groups": lambda: glimmora.divide_into_groups(GRID),
    "pair_groups": lambda: glimmora.pair_groups([GRID[:10], GRID[10:20]], [GRID, GRID[:100]]),
    "interpolate_point_pairs": lambda: glimmora.interpolate_point_pairs(PAIRS, 0.25),
}


class Spy:
    """Stands in for a module and records every attribute read of it."""

    def __init__(self, name, log):
        self._name, self._log = name, log

    def __getattr__(self, attribute):
        self._log.append(f"{self._name}.{attribute}")
        raise KeyboardInterrupt(f"{self._name}.{attribute} was read")


@pytest.mark.parametrize("name", list(CALLS))
def test_no_import_and_no_collector_call(name, monkeypatch):
    # The inputs convert without any import; so whatever the hooks see comes
    # from the module itself. What they raise must not be swallowed either.
    log = []
    real_import = builtins.__import__

    def hooked_import(module, *args, **kwargs):
        log.append(f"import {module}")
        raise KeyboardInterrupt(f"import {module}")

    expected = CALLS[name]()
    monkeypatch.setitem(sys.modules, "gc", Spy("gc", log))
    monkeypatch.setattr(builtins, "__import__", hooked_import)
    try:
        result = CALLS[name]()
    finally:
        builtins.__import__ = real_import
    assert log == []
    assert result == expected


testcapi = importlib.util.find_spec("_testcapi")


@pytest.mark.skipif(testcapi is None, reason="needs the interpreter's _testcapi")
@pytest.mark.parametrize("name", ["divide_into_groups", "interpolate_point_pairs"])
def test_collector_state_survives_every_failed_allocation(name, InternalPanic, capfd, monkeypatch):
    # One allocation fails at a time, the 1st, the 2nd, ... of the call,
    # until a run of calls succeeds: the failure can hit binding, conversion,
    # the operation or any object of the result. Under emulation every 16th.
    import _testcapi

    # The interpreter's own collector may start inside the call, as at any
    # allocation, and report an allocation that failed there as unraisable.
    monkeypatch.setattr(sys, "unraisablehook", lambda unraisable: None)

    call = CALLS[name]
    expected = call()
    step = 16 if IS_32_BIT else 1
    was_enabled = gc.isenabled()
    failures = collections.Counter()
    try:
        for enabled in (True, False):
            (gc.enable if enabled else gc.disable)()
            k, successes = 0, 0
            while successes < 20:
                k += step
                _testcapi.set_nomemory(k, k + 1)
                try:
                    result = call()
                except BaseException as e:  # noqa: B902
                    _testcapi.remove_mem_hooks()
                    failures[type(e)] += 1
                    successes = 0
                else:
                    _testcapi.remove_mem_hooks()
                    assert result == expected
                    successes += 1
                assert gc.isenabled() is enabled, (k, failures)
    finally:
        _testcapi.remove_mem_hooks()
        (gc.enable if was_enabled else gc.disable)()
    capfd.readouterr()  # the failure reports and the printed MemoryErrors
    assert set(failures) <= {MemoryError, InternalPanic}, failures
    assert failures[InternalPanic] > 0


LYING_GROUPS = """
import collections, os, resource, sys
import glimmora
P = collections.namedtuple("P", "x y color")

class Liar(list):
    def __len__(self):
        return 10 ** 12 if sys.maxsize > 2 ** 32 else 2 ** 27

def mapped():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

# Room for the interpreter as it is now and a few hundred MiB more.
if SET_LIMIT:
    limit = mapped() + (384 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
smaller = [Liar([P(k, 0, (1, 2, 3))]) for k in range(200)]
larger = Liar([Liar([P(k, 1, (4, 5, 6))]) for k in range(200)])
pairs = glimmora.pair_groups(smaller, larger)
assert len(pairs) == 200 and pairs[0] == ([(0, 0, (1, 2, 3))], [(0, 1, (4, 5, 6))]), pairs[:2]
groups = glimmora.divide_into_groups(Liar(P(0, k, (0, 0, 0)) for k in range(200)))
assert len(groups) == 1 and len(groups[0]) == 200
print("ok")
"""


def test_lying_lengths_reserve_a_bounded_amount_per_call():
    # Each of 400 groups claims far more elements than it holds. Under an
    # address-space limit a few hundred MiB above the interpreter's own, the
    # call must still succeed. The sanitizer runtime maps terabytes of shadow
    # memory and qemu does not pass the limit on, so there no limit is set:
    # there the 32-bit address space is the limit.
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    under_sanitizer = "asan" in env.get("LD_PRELOAD", "")
    script = textwrap.dedent(LYING_GROUPS).replace("SET_LIMIT", str(not under_sanitizer and not IS_32_BIT))
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env,
                          timeout=600)
    assert proc.returncode == 0 and proc.stdout.strip() == "ok", proc.stderr[-3000:]


# Calls whose own C++ allocation is far larger than the interpreter's room
# under the limit, while the objects they read already exist: a reservation
# of 50 MB for a range that reports ten million elements (made before any is
# read), and 4,096 copies of one 4,096-point group (80 MB) that reports no
# length, so that each copy grows element by element. Converting named-tuple
# Points with cached ints allocates nothing in the interpreter, so the first
# allocation that fails is the module's own.
NATIVE_ALLOCATION_FAILS = """
import collections, resource, sys
import glimmora
P = collections.namedtuple("P", "x y color")

class Unsized(list):
    def __len__(self):
        return 0

group = [P(k % 256, k // 256, (1, 2, 3)) for k in range(4096)]
CALLS = {
    "reservation": lambda: glimmora.divide_into_groups(range(10 ** 7)),
    "growth": lambda: glimmora.pair_groups([group[:1]], [Unsized(group)] * 4096),
}

def mapped():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

limit = mapped() + (16 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    bytearray(64 << 20)
except MemoryError:
    pass
else:
    print("limit not enforced")
    sys.exit()
for name, call in CALLS.items():
    try:
        call()
    except MemoryError as e:
        assert e.args == (), (name, e.args)
    except BaseException as e:
        print(name, type(e).__name__, e)
        sys.exit(1)
    else:
        print(name, "no MemoryError")
        sys.exit(1)
    # Nothing of the failed call remains in the way of the next one.
    assert glimmora.divide_into_groups(group[:2]) == [[(0, 0, (1, 2, 3)), (1, 0, (1, 2, 3))]]
print("ok")
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime maps terabytes of shadow memory")
def test_failed_native_allocation_raises_memory_error():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    proc = subprocess.run([sys.executable, "-c", NATIVE_ALLOCATION_FAILS], capture_output=True, text=True,
                          env=env, timeout=300)
    if proc.stdout.strip() == "limit not enforced":
        pytest.skip("the address-space limit is not enforced here (qemu does not pass it on)")
    assert proc.returncode == 0 and proc.stdout.strip() == "ok", (proc.stdout, proc.stderr[-3000:])


# Memory used up to the last byte that malloc can give (an address-space
# limit, then malloc until it fails), and then a call that throws inside the
# module: the C++ runtime must not need memory for its per-thread exception
# state then, on the importing thread or on another that called before.
MEMORY_GONE = """
import ctypes, resource, sys, threading
import glimmora
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.malloc.argtypes = [ctypes.c_size_t]
libc.free.argtypes = [ctypes.c_void_p]
held = (ctypes.c_void_p * 100000)()

def mapped():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def without_memory(call):
    hard = resource.getrlimit(resource.RLIMIT_AS)[1]
    resource.setrlimit(resource.RLIMIT_AS, (mapped(), hard))
    n, size = 0, 1 << 24
    try:
        try:
            while size >= 8 and n < len(held):
                p = libc.malloc(size)
                if p:
                    held[n] = p
                    n += 1
                else:
                    size //= 2
        except MemoryError:  # the interpreter's own room ran out first
            pass
        try:
            call()
            return "returned"
        except BaseException as e:
            return type(e).__name__
    finally:
        for k in range(n):
            libc.free(held[k])
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))

if without_memory(lambda: bytearray(1 << 20)) != "MemoryError":
    print("limit not enforced")
    sys.exit()
outcomes = [without_memory(lambda: glimmora.pair_groups([[]], []))]
def other_thread():
    glimmora.solve([], [])
    outcomes.append(without_memory(lambda: glimmora.pair_groups([[]], [])))
thread = threading.Thread(target=other_thread)
thread.start()
thread.join()
print(outcomes)
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer runtime maps terabytes of shadow memory")
def test_memory_gone_at_a_threads_first_exception():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    proc = subprocess.run([sys.executable, "-c", MEMORY_GONE], capture_output=True, text=True, env=env,
                          timeout=300)
    if proc.stdout.strip() == "limit not enforced":
        pytest.skip("the address-space limit is not enforced here (qemu does not pass it on)")
    if EMULATED:
        # qemu-user puts the limit on itself, and it dies when it cannot
        # make room for the code it translates, whatever the module does.
        pytest.skip("under qemu-user the limit starves the emulator itself")
    assert proc.returncode == 0, proc.stderr[-3000:]
    outcomes = ast.literal_eval(proc.stdout.strip())
    assert len(outcomes) == 2 and set(outcomes) <= {"MemoryError", "InternalPanic"}, outcomes
