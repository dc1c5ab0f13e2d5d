"""Named-tuple Points read from the tuple itself: only where that is what
their attribute reads give, and then without the attribute lookup."""
import os
import platform
import shutil
import subprocess
import sys

import pytest

import glimmora
from support.environment import SANITIZED
from support.points import Pt
from support.tuple_point_cases import TUPLE_POINTS, ByAttribute, Changes, tuple_point_case

# Each case of TUPLE_POINTS is converted twice, and both runs must agree:
# the Points as they are, and the same Points seen through a proxy that
# reads every attribute in Python.


def warm_up(points):
    """Fifty copies of the first plain Point of each type, before the
    Points: a call reads a type's items from the tuple only once it has read
    many Points of it, and the cases must be read so."""
    plain = {}
    for p in points:
        if type(p) not in plain and isinstance(p, tuple) and all(type(v) in (int, tuple) for v in p):
            plain[type(p)] = p
    return [p for p in plain.values() for _ in range(50)]


def converted_one_by_one(points, wrap=lambda p: p):
    """What each Point converts to, or the exception it raises, in order,
    each in a call of its own after the warm-up."""
    warm = [wrap(p) for p in warm_up(points)]
    out = []
    for p in points:
        try:
            out.append(glimmora.pair_groups([warm + [wrap(p)]], [[Pt(0, 0, (0, 0, 0))]])[0][0][-1])
        except Exception as e:
            cause = e.__cause__
            out.append((type(e), str(e), type(cause), str(cause)))
    return out


def converted_together(points):
    """All Points in one call: a group that receives nothing, as it was given."""
    try:
        return glimmora.pair_groups([points], [[Pt(0, 0, (0, 0, 0))]])[0][0]
    except Exception as e:
        return type(e), str(e)


def warmed(points, wrap=lambda p: p):
    return [wrap(p) for p in warm_up(points) + points]


@pytest.mark.parametrize("make", TUPLE_POINTS, ids=lambda f: f.__name__[1:])
def test_tuple_points_read_as_their_attributes(make):
    assert converted_one_by_one(make()) == converted_one_by_one(make(), ByAttribute)
    assert converted_together(warmed(make())) == converted_together(warmed(make(), ByAttribute))


def test_tuple_points_changed_between_points():
    # A Point released by the list (so its __del__ runs when the conversion
    # lets it go) and a sequence whose __getitem__ runs as it is iterated,
    # each changing the type of the Points that follow.
    T = tuple_point_case()

    class U(T):
        __slots__ = ()

        def __del__(self):
            U.x = property(lambda self: 48)

    warm = [U(0, 0, (3, 4, 5))] * 50
    group = warm + [U(Changes(lambda: group.pop(50), 1), 1, (3, 4, 5)), U(2, 2, (3, 4, 5)), U(3, 3, (3, 4, 5))]
    assert converted_together(group) == [(0, 0, (3, 4, 5))] * 50 + [(1, 1, (3, 4, 5)), (48, 3, (3, 4, 5))]

    V = tuple_point_case()

    class Items:
        points = [V(0, 0, (3, 4, 5))] * 50 + [V(1, 1, (3, 4, 5)), V(2, 2, (3, 4, 5))]

        def __len__(self):
            return 52

        def __getitem__(self, k):
            if k == 51:
                V.x = property(lambda self: 49)
            return self.points[k]

    assert converted_together(Items()) == [(0, 0, (3, 4, 5))] * 50 + [(1, 1, (3, 4, 5)), (49, 2, (3, 4, 5))]


# The fast path is seen only in what it saves: the module keeps no counter
# and has no attribute for tests. Under callgrind, whose counts are exact,
# the same named-tuple Points cost far more instructions each once their
# type is one that the check refuses (a class dictionary with a non-str
# key), which reads every field by attribute.
COUNTED = """
import collections, sys
import glimmora
T = collections.namedtuple("T", "x y color")
U = type("U", (T,), {"__slots__": (), **({0: None} if sys.argv[1] == "refused" else {})})
points = [U(k % 256, k // 256, (1, 2, 3)) for k in range(5000)]
glimmora.solve(points, [])
"""


def instructions(kind):
    env = dict(os.environ, PYTHONHASHSEED="0")
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [env.get("PYTHONPATH"), *sys.path]))
    return subprocess.Popen(["setarch", platform.machine(), "-R", "valgrind", "--tool=callgrind", "-q",
                             "--callgrind-out-file=/dev/stdout", "--dump-instr=no", "--dump-line=no",
                             sys.executable, "-c", COUNTED, kind],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def total(proc):
    out, err = proc.communicate(timeout=600)
    assert proc.returncode == 0, err[-3000:]
    return int(next(line for line in out.splitlines() if line.startswith("totals:")).split()[1])


@pytest.mark.skipif(platform.machine() != "x86_64" or not shutil.which("valgrind") or not shutil.which("setarch")
                    or SANITIZED, reason="counts x86-64 instructions under valgrind's callgrind, unsanitized")
def test_named_tuples_are_read_from_the_tuple():
    fast, refused = instructions("fast"), instructions("refused")
    saved_per_point = (total(refused) - total(fast)) / 5000
    assert saved_per_point > 150, saved_per_point
