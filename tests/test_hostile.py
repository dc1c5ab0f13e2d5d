"""Hostile inputs: caller code that mutates, re-enters, lies and raises while
it is being converted. Each case runs in its own interpreter, where a crash is
the failure; the case asserts its own outcome."""
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import time

import pytest

PRELUDE = """
import collections, sys
import glimmora
P = collections.namedtuple("P", "x y color")
def pt(x=1, y=1, color=(1, 2, 3)):
    return P(x, y, color)
def expect(exc, call, *args):
    try:
        call(*args)
    except BaseException as e:
        assert isinstance(e, exc), (type(e), e)
        return e
    raise AssertionError("no exception")
"""

CASES = {
    "property empties the list being converted": """
        pts = []
        class Evil:
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                pts.clear()
                return 1
        pts.extend([Evil(), pt(2, 2), pt(3, 3)])
        assert glimmora.divide_into_groups(pts) == [[(1, 1, (1, 2, 3))]]
        pts.extend([Evil(), pt(2, 2)])
        assert glimmora.solve(pts, [pt()]) == ([0], [0])
    """,
    "property empties the inner group and the outer list": """
        inner, outer = [], []
        class Evil:
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                inner.clear()
                outer.clear()
                return 1
        inner.extend([Evil(), pt(), pt()])
        outer.extend([inner, [pt(5, 5)], [pt(9, 9)]])
        assert glimmora.pair_groups(outer, [[pt()]]) == [([(1, 1, (1, 2, 3))], [(1, 1, (1, 2, 3))])]
    """,
    "a point drops every other reference to its pair": """
        class Evil:
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                pairs.clear()
                return 1
        pairs = [(Evil(), pt(3, 3)), (pt(), pt())]
        assert glimmora.interpolate_point_pairs(pairs, 0.5) == [(2, 2, (1, 2, 3))]
    """,
    "a Point takes itself out of its list and empties the list when released": """
        class Leaving:
            # Its list holds the only reference; x takes it out, so the
            # conversion's own reference is the last, and letting it go runs
            # __del__, which empties the list.
            def __init__(self, home):
                self.home = home
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                self.home.remove(self)
                return 1
            def __del__(self):
                self.home.clear()
        def leaving_first():
            home = []
            home.extend([Leaving(home), pt(2, 2), pt(3, 3), pt(4, 4)])
            return home
        one = (1, 1, (1, 2, 3))
        assert glimmora.divide_into_groups(leaving_first()) == [[one]]
        assert glimmora.solve(leaving_first(), [pt(), pt()]) == ([0], [0])
        assert glimmora.solve([pt(), pt()], leaving_first()) == ([0], [0])
        assert glimmora.pair_groups([leaving_first()], [[pt()]]) == [([one], [one])]
        assert glimmora.pair_groups([[pt()]], [leaving_first(), [pt(9, 9)]]) == [([one], [one, (9, 9, (1, 2, 3))])]
        # A group that takes itself out of the outer list, and a pair out of
        # the list of pairs, each emptying that list when released.
        class Group(list):
            def __del__(self):
                outer.clear()
        class LeavesOuter:
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                outer.pop(0)
                return 1
        outer = [Group([LeavesOuter()]), [pt(5, 5)], [pt(6, 6)], [pt(7, 7)]]
        assert glimmora.pair_groups(outer, [[pt()]]) == [([one], [one])]
        class Pair(tuple):
            def __del__(self):
                pairs.clear()
        class LeavesPairs:
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                pairs.pop(0)
                return 1
        pairs = [Pair((LeavesPairs(), pt(3, 3))), (pt(), pt()), (pt(), pt()), (pt(), pt())]
        assert glimmora.interpolate_point_pairs(pairs, 0.5) == [(2, 2, (1, 2, 3))]
    """,
    "the collector runs while a short named tuple's IndexError is made": """
        import gc
        # Named-tuple Points read from the tuple, then one without its
        # colour: asking it for item 2 makes an IndexError, whose allocation
        # (under an except clause, where the error is made at once) sets off
        # the collector. A gc callback then replaces that Point, cuts the
        # list there, or gives the type a new x, and the conversion must see it.
        # From 3.12 on the collector waits for the interpreter's loop, after
        # the call, and the short Point fails the call with its IndexError.
        inside = sys.version_info < (3, 12)
        c = (1, 2, 3)
        def case(action):
            T = collections.namedtuple("T", "x y color")
            armed = []
            class Arms:
                y = 1
                color = c
                @property
                def x(self):
                    gc.collect()
                    armed.append([[], [], []])  # tracked objects, counted by the collector
                    gc.set_threshold(1)
                    return 1
            def callback(phase, info):
                if phase == "start" and armed and armed[-1] is not None:
                    armed.append(None)
                    gc.set_threshold(*threshold)
                    k = 62  # the short Point
                    if action == "cut":
                        del points[k:]
                    else:
                        if action == "retype":
                            T.x = property(lambda self: 77)
                        points[k] = T(9, 9, c)
            # The list holds the only reference to the short Point.
            points = [T(k, k, c) for k in range(60)] + [Arms(), T(2, 2, c), tuple.__new__(T, (3, 3)),
                                                        T(5, 5, c), T(6, 6, c)]
            threshold = gc.get_threshold()
            gc.callbacks.append(callback)
            try:
                try:
                    raise KeyError
                except KeyError:
                    return glimmora.pair_groups([points], [[pt(0, 0)]])[0][0][60:]
            except IndexError:
                return "IndexError"
            finally:
                gc.callbacks.remove(callback)
                gc.set_threshold(*threshold)
        x = 77 if inside else 9
        expected = {
            "replace": [(1, 1, c), (2, 2, c), (9, 9, c), (5, 5, c), (6, 6, c)],
            "cut": [(1, 1, c), (2, 2, c)],
            "retype": [(1, 1, c), (2, 2, c), (77, 9, c), (77, 5, c), (77, 6, c)],
        }
        for action in expected:
            got = case(action)
            assert got == (expected[action] if inside else "IndexError"), (action, got)
    """,
    "a C caller's keyword dictionary loses its values during conversion": """
        import ctypes
        call = ctypes.pythonapi.PyObject_Call
        call.restype = ctypes.py_object
        call.argtypes = [ctypes.py_object] * 3
        class Evil:
            y = 1
            color = (1, 2, 3)
            @property
            def x(self):
                kwargs.clear()  # the dictionary held the only reference to its values
                return 1
        kwargs = {"points": [Evil(), pt(2, 2), pt(3, 3)]}
        assert call(glimmora.divide_into_groups, (), kwargs) == [[(1, 1, (1, 2, 3)), (2, 2, (1, 2, 3)), (3, 3, (1, 2, 3))]]
        kwargs = {"smaller": [[Evil()]], "larger": [[pt(5, 5)], [pt(6, 6)]]}
        assert call(glimmora.pair_groups, (), kwargs) == [([(1, 1, (1, 2, 3))], [(5, 5, (1, 2, 3)), (6, 6, (1, 2, 3))])]
        kwargs = {"pairs": [(Evil(), pt(3, 3))], "percent": 0.5 + 0.0 * len(sys.argv)}
        assert call(glimmora.interpolate_point_pairs, (), kwargs) == [(2, 2, (1, 2, 3))]
        kwargs = {"points1": [Evil()], "points2": [pt(7, 7), pt(8, 8)]}
        assert call(glimmora.solve, (), kwargs) == ([0], [0])
    """,
    "a colour lies about its length and mutates itself": """
        class Colour(list):
            def __len__(self):
                return 3
            def __getitem__(self, k):
                self.clear()
                return list.__getitem__(self, k)
        expect(TypeError, glimmora.divide_into_groups, [pt(color=Colour([1, 2, 3]))])
        class Shrinking:
            def __len__(self):
                return 3
            def __getitem__(self, k):
                if k == 2:
                    raise IndexError("gone")
                return 7
        e = expect(TypeError, glimmora.divide_into_groups, [pt(color=Shrinking())])
        assert type(e.__cause__) is IndexError
    """,
    "re-entrant calls from inside a conversion": """
        class Reentrant:
            y = 2
            color = (1, 2, 3)
            @property
            def x(self):
                assert glimmora.solve([pt()], [pt(), pt(4, 4)]) == ([0], [0])
                assert glimmora.divide_into_groups([pt()]) == [[(1, 1, (1, 2, 3))]]
                assert len(glimmora.pair_groups([[pt()]], [[pt()]])) == 1
                assert glimmora.interpolate_point_pairs([(pt(), pt())], 0.5) == [(1, 1, (1, 2, 3))]
                expect(BaseException, glimmora.pair_groups, [[]], [])
                return 1
        r = Reentrant()
        assert glimmora.solve([r, r], [r]) == ([0], [0])
        assert glimmora.interpolate_point_pairs([(r, r)], 0.5) == [(1, 2, (1, 2, 3))]
    """,
    "__len__ returns -1, a huge number or raises": """
        for length in (-1, 2 ** 100):
            class Odd(list):
                def __len__(self, n=length):
                    return n
            assert glimmora.divide_into_groups(Odd([pt()])) == [[(1, 1, (1, 2, 3))]]
        class Raises(list):
            def __len__(self):
                raise MemoryError
        assert glimmora.divide_into_groups(Raises([pt()])) == [[(1, 1, (1, 2, 3))]]
        class Huge(list):
            def __len__(self):
                return 10 ** 15
        assert glimmora.solve(Huge([pt()]), Huge([pt(), pt()])) == ([0], [0])
        class Enormous(list):
            def __len__(self):
                return sys.maxsize
        e = expect(BaseException, glimmora.divide_into_groups, Enormous([pt()]))
        assert type(e).__name__ == "InternalPanic" and str(e) == "capacity overflow"
        assert glimmora.divide_into_groups([pt()]) == [[(1, 1, (1, 2, 3))]]
    """,
    "__iter__ returns a non-iterator": """
        class Bad(list):
            def __iter__(self):
                return 5
        e = expect(TypeError, glimmora.divide_into_groups, Bad([pt()]))
        assert str(e).startswith("argument 'points': iter() returned non-iterator")
        class Seq:
            def __len__(self):
                return 1
            def __getitem__(self, k):
                if k > 0:
                    raise IndexError
                return pt()
        assert glimmora.divide_into_groups(Seq()) == [[(1, 1, (1, 2, 3))]]
    """,
    "__index__ returns a non-int or 2**200": """
        class NotInt:
            def __index__(self):
                return 1.5
        class Big:
            def __index__(self):
                return 2 ** 200
        e = expect(TypeError, glimmora.divide_into_groups, [pt(x=NotInt())])
        assert type(e.__cause__) is TypeError
        e = expect(TypeError, glimmora.divide_into_groups, [pt(color=(1, Big(), 2))])
        assert str(e) == "argument 'points': failed to extract field Point.color"
        assert type(e.__cause__) is OverflowError
    """,
    "properties raise MemoryError, KeyboardInterrupt, a TypeError subclass, an unprintable error": """
        class Sub(TypeError):
            pass
        class Unprintable(Exception):
            def __str__(self):
                raise RuntimeError
        for exc in (MemoryError(), KeyboardInterrupt(), Sub("sub"), Unprintable(), SystemExit(3)):
            class Raising:
                y = 1
                color = (1, 2, 3)
                @property
                def x(self, exc=exc):
                    raise exc
            e = expect(type(exc), glimmora.solve, [Raising()], [])
            assert e is exc
        sys.unraisablehook = lambda *a: None
        class UnprintableType(TypeError):
            pass
        class R2:
            @property
            def x(self):
                raise TypeError(Unprintable())
        e = expect(TypeError, glimmora.divide_into_groups, [R2()])
        assert str(e) == "argument 'points': <unprintable TypeError object>"
    """,
    "an InternalPanic caught and raised again by a callback": """
        try:
            glimmora.pair_groups([], [[pt()]])
        except BaseException as e:
            caught = e
        class Raising:
            @property
            def color(self):
                raise caught
            x = y = 1
        e = expect(BaseException, glimmora.interpolate_point_pairs, [(pt(), Raising())], 0.5)
        assert type(e) is type(caught) and e is not caught and e.args == caught.args
    """,
}


def run_isolated(code):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    script = PRELUDE + textwrap.dedent(code) + "\nprint('ok')\n"
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env,
                          timeout=600)
    return proc


@pytest.mark.parametrize("name", list(CASES))
def test_hostile(name):
    proc = run_isolated(CASES[name])
    assert proc.returncode == 0 and proc.stdout.strip().endswith("ok"), (proc.returncode, proc.stderr[-3000:])


GARBAGE = """
import random
rng = random.Random(SEED)
documented = (TypeError, ValueError, OverflowError, AttributeError)

class Shape:
    def __init__(self, x, y, color):
        self.x, self.y, self.color = x, y, color

def atom():
    return rng.choice([0, 1, -1, 255, 256, 2 ** 31, 2 ** 64, True, 1.5, float("nan"), "s", b"abc", None,
                       (), [], {}, set(), range(3), bytearray(b"xyz"), object(), (1, 2, 3), [1, 2, 3]])

def value(depth=0):
    roll = rng.random()
    if depth > 3 or roll < 0.3:
        return atom()
    if roll < 0.55:
        return Shape(value(depth + 1) if rng.random() < 0.2 else rng.randrange(256),
                     value(depth + 1) if rng.random() < 0.2 else rng.randrange(256),
                     value(depth + 1) if rng.random() < 0.3 else tuple(rng.randrange(256) for _ in range(3)))
    items = [value(depth + 1) for _ in range(rng.randrange(4))]
    return rng.choice([list, tuple])(items)

calls = 0
for _ in range(COUNT):
    name = rng.choice(["solve", "divide_into_groups", "pair_groups", "interpolate_point_pairs"])
    f = getattr(glimmora, name)
    nargs = {"divide_into_groups": 1}.get(name, 2)
    args = [value() for _ in range(nargs)]
    if rng.random() < 0.1:
        args = args[:rng.randrange(len(args) + 2)]
    try:
        f(*args)
    except documented:
        pass
    except BaseException as e:
        panics = ("attempt to divide by zero", "index out of bounds: the len is 0 but the index is 0")
        assert type(e).__name__ == "InternalPanic" and name == "pair_groups" and str(e) in panics, (name, args, e)
    calls += 1
print("garbage calls", calls)
"""


@pytest.mark.parametrize("seed", [1, 2])
def test_random_garbage(seed):
    count = 1500 if sys.maxsize < 2 ** 32 else 4000
    proc = run_isolated(GARBAGE.replace("SEED", str(seed)).replace("COUNT", str(count)))
    assert proc.returncode == 0 and "garbage calls" in proc.stdout, (proc.returncode, proc.stderr[-3000:])


# Daemon threads caught inside calls while their conversions run Python code
# that gives up the GIL. When the interpreter finalises, each such thread is
# ended by pthread_exit as it tries to take the GIL back, which unwinds its
# stack through the call: the unwind must pass, so the process exits with 0.
THREADS_AT_EXIT = """
import threading, time
inside = set()  # the threads whose call has run Python code

def enter():
    inside.add(threading.get_ident())

class Sleepy:
    y = 1
    color = (1, 2, 3)
    @property
    def x(self):
        enter()
        time.sleep(0.001)
        return 1

class Endless:
    def __index__(self):
        enter()
        while True:
            time.sleep(0.001)

class SlowLength(list):
    def __len__(self):
        enter()
        time.sleep(0.001)
        return 1

class SlowFloat:
    def __float__(self):
        enter()
        time.sleep(0.001)
        return 0.5

class Reentrant:
    y = 1
    color = (1, 2, 3)
    @property
    def x(self):
        glimmora.divide_into_groups([Sleepy()] * 3)
        return 1

CALLS = [
    lambda: glimmora.divide_into_groups([Sleepy()] * 50),
    lambda: glimmora.solve([pt(), pt(x=Endless())], []),
    lambda: glimmora.pair_groups([[pt()]], [[pt(color=(1, Endless(), 2))]]),
    lambda: glimmora.pair_groups(SlowLength([SlowLength([pt()])]), []),
    lambda: glimmora.interpolate_point_pairs([(pt(), pt())], SlowFloat()),
    lambda: glimmora.solve([Reentrant()] * 10, [pt()]),
]

def worker(call):
    while True:
        call()

for call in CALLS * 2:
    threading.Thread(target=worker, args=(call,), daemon=True).start()
while len(inside) < len(CALLS) * 2:
    time.sleep(0.001)
"""


def test_threads_inside_calls_at_exit():
    for run in range(20):
        proc = run_isolated(THREADS_AT_EXIT)
        assert proc.returncode == 0 and proc.stdout.strip() == "ok", (run, proc.returncode, proc.stderr[-3000:])


# The main thread ended by pthread_exit or pthread_cancel while a conversion
# runs its Python code (the GIL given up in a ctypes call or a sleep). The
# thread ends there without unwinding the call; the process goes on while
# other threads run, which may still call the module, and exits with status
# 0 when the last one ends, as it does without the module. Each line the
# process prints is written at once, since nothing flushes at such an exit.
MAIN_THREAD_ENDS = """
import ctypes, os, threading, time
libc = ctypes.CDLL(None)
libc.pthread_exit.argtypes = [ctypes.c_void_p]
libc.pthread_cancel.argtypes = [ctypes.c_ulong]
main = threading.main_thread().ident

def say(text):
    os.write(1, text.encode() + b"\\n")

class Exiting:
    y = 1
    color = (1, 2, 3)
    @property
    def x(self):
        say("inside")
        libc.pthread_exit(None)

class Sleeping:
    y = 1
    color = (1, 2, 3)
    @property
    def x(self):
        say("inside")
        # One long sleep, so that a cancel lands in it, where the thread has
        # given up the GIL, not in the wait to take the GIL back between
        # short sleeps (cancelled there, a thread keeps the GIL's lock for
        # good, with or without the module: seen under qemu-aarch64).
        while True:
            time.sleep(60)

def outlive():
    time.sleep(0.3)
    say(repr(glimmora.solve([pt(1, 1), pt(9, 9)], [pt(8, 8), pt(2, 2)])))

def cancel():
    time.sleep(0.3)
    libc.pthread_cancel(main)
    time.sleep(0.3)
    say("cancelled")

def forever():
    say("waiting")
    while True:
        time.sleep(1)

CASE
"""

MAIN_THREAD_CASES = {
    "pthread_exit, no other thread": ("glimmora.divide_into_groups([Exiting()])", ["inside"]),
    "pthread_exit, another thread outlives it": (
        "threading.Thread(target=outlive).start()\nglimmora.pair_groups([[Exiting()]], [])",
        ["inside", "([0, 1], [1, 0])"]),
    "pthread_cancel from another thread": (
        "threading.Thread(target=cancel).start()\nglimmora.interpolate_point_pairs([(pt(), Sleeping())], 0.5)",
        ["inside", "cancelled"]),
}


def start_isolated(code):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    return subprocess.Popen([sys.executable, "-c", PRELUDE + code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


@pytest.mark.parametrize("name", list(MAIN_THREAD_CASES))
def test_main_thread_ended_inside_a_call(name):
    case, lines = MAIN_THREAD_CASES[name]
    proc = start_isolated(MAIN_THREAD_ENDS.replace("CASE", case))
    try:
        out, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        pytest.fail(f"the process did not exit: {out!r} {err[-3000:]!r}")
    assert (proc.returncode, out.splitlines()) == (0, lines), err[-3000:]


def test_main_thread_ended_inside_a_call_leaves_sigterm_working():
    # With a thread that never ends, the process lives on, and SIGTERM ends it.
    proc = start_isolated(MAIN_THREAD_ENDS.replace(
        "CASE", "threading.Thread(target=forever).start()\nglimmora.divide_into_groups([Exiting()])"))
    try:
        assert sorted(proc.stdout.readline() for _ in range(2)) == ["inside\n", "waiting\n"]
        # SIGTERM only once the main thread has ended, so that it finds the
        # thread that remains (a sleeping main thread would block it).
        deadline = time.monotonic() + 60
        while main_thread_state(proc.pid) != "Z" and time.monotonic() < deadline:
            time.sleep(0.01)
        assert main_thread_state(proc.pid) == "Z"
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=60) == -signal.SIGTERM
    finally:
        proc.kill()
        proc.communicate()


def main_thread_state(pid):
    """The state letter of a process's main thread (Z once it has ended)."""
    with open(f"/proc/{pid}/task/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


# An object creation that fails prints the interpreter's error, which runs
# sys.excepthook inside the call; here the hook calls the module again.
# Allocation number START (counted from the call's start by _testcapi) is
# made to fail, in a fresh process each, so that one of them fails while
# the process's first call is still being set up.
EXCEPTHOOK_CALLS_AGAIN = """
import _testcapi
inner = []
def hook(*args):
    inner.append(glimmora.divide_into_groups([pt()]))
sys.excepthook = hook
_testcapi.set_nomemory(START, START + 1)
try:
    glimmora.divide_into_groups([pt()])
    outcome = "returned"
except BaseException as e:
    outcome = type(e).__name__
_testcapi.remove_mem_hooks()
assert outcome in ("returned", "MemoryError", "InternalPanic"), outcome
assert inner in ([], [[[(1, 1, (1, 2, 3))]]]), inner
print(len(inner))
"""


def test_excepthook_calls_the_module_during_its_first_call():
    try:
        import _testcapi
        _testcapi.set_nomemory
    except (ImportError, AttributeError):
        pytest.skip("needs _testcapi.set_nomemory")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    procs = [subprocess.Popen([sys.executable, "-c", PRELUDE + EXCEPTHOOK_CALLS_AGAIN.replace("START", str(start))],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
             for start in range(24)]
    hooked = 0
    for start, proc in enumerate(procs):
        try:
            out, err = proc.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
        assert proc.returncode == 0, (start, proc.returncode, err[-3000:])
        hooked += int(out)
    assert hooked > 0  # some creation failed inside a call, and the hook ran there
