"""Nothing leaked: every function on its success and error paths, called in
a loop, leaves the interpreter's reference total (on a debug build) or its
allocated blocks unchanged, and the caller's objects with their refcounts."""
import gc
import sys

import pytest

import glimmora
from support.points import Pt, points

A = points([(1, 1, (1, 2, 3)), (2, 2, (4, 5, 6)), (70, 3, (7, 8, 9))])
B = points([(3, 3, (9, 9, 9)), (1, 2, (0, 0, 0))])


class RaisingTypeError:
    y = 1
    color = (1, 2, 3)

    @property
    def x(self):
        raise TypeError("bad x")


class Enormous(list):
    def __len__(self):
        return sys.maxsize


def caught_panic():
    try:
        glimmora.pair_groups([[]], [])
    except BaseException as e:
        return e


PANIC = caught_panic()


class RaisingPanic:
    y = 1
    color = (1, 2, 3)

    @property
    def x(self):
        # A fresh instance: re-raising one object grows its traceback.
        raise type(PANIC)(*PANIC.args)


PANIC_TYPE = type(PANIC)


class Index:
    """A coordinate that is no int but has __index__, as NumPy integers are."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# Ints of the caller that __index__ hands back: every call must give back
# the reference it takes to each. 1000 is cached by no interpreter (small
# ints are immortal since 3.12), so its count is its own everywhere.
SEVEN = 7
THOUSAND = int("1000")
INDEXED = [Pt(Index(SEVEN), Index(1), (Index(SEVEN), 2, Index(200))), Pt(2, Index(2), [Index(3), 4, 5])]
OUT_OF_RANGE = [Pt(1, 1, (1, 2, 3)), Pt(Index(SEVEN), Index(THOUSAND), (0, 0, 0))]
CALLER_INTS = [SEVEN, THOUSAND]

# Each scenario with what it must give: a result, or the type of exception.
SCENARIOS = {
    "solve": (lambda: glimmora.solve(A, B), ([0, 1], [1, 0])),
    "solve by keyword": (lambda: glimmora.solve(points2=B, points1=A), ([0, 1], [1, 0])),
    "divide_into_groups": (lambda: glimmora.divide_into_groups(A),
                           [[(1, 1, (1, 2, 3)), (2, 2, (4, 5, 6))]]),
    "pair_groups": (lambda: glimmora.pair_groups([A], [B, A]),
                    [([(1, 1, (1, 2, 3)), (2, 2, (4, 5, 6)), (70, 3, (7, 8, 9))],
                      [(3, 3, (9, 9, 9)), (1, 2, (0, 0, 0)), (1, 1, (1, 2, 3)), (2, 2, (4, 5, 6)),
                       (70, 3, (7, 8, 9))])]),
    "interpolate_point_pairs": (lambda: glimmora.interpolate_point_pairs([(A[0], B[0]), (A[1], B[1])], 0.3),
                                [(1, 1, (3, 4, 4)), (1, 2, (2, 3, 4))]),
    "binding: missing": (lambda: glimmora.solve(A), TypeError),
    "binding: too many": (lambda: glimmora.divide_into_groups(A, B), TypeError),
    "binding: unexpected keyword": (lambda: glimmora.solve(A, B, **{"\udcff": 1}), TypeError),
    "binding: multiple values": (lambda: glimmora.solve(A, points1=B), TypeError),
    "field error": (lambda: glimmora.solve(A, [Pt(256, 0, (0, 0, 0))]), TypeError),
    "field error, colour": (lambda: glimmora.divide_into_groups([Pt(0, 0, (1, 2))]), TypeError),
    "wrapper": (lambda: glimmora.divide_into_groups([RaisingTypeError()]), TypeError),
    "attribute error": (lambda: glimmora.divide_into_groups([1]), AttributeError),
    "type mismatch": (lambda: glimmora.interpolate_point_pairs([[A[0], B[0]]], 0.5), TypeError),
    "percent error": (lambda: glimmora.interpolate_point_pairs([], "x"), TypeError),
    "panic": (lambda: glimmora.pair_groups([], [A]), PANIC_TYPE),
    "capacity overflow": (lambda: glimmora.solve(Enormous(), []), PANIC_TYPE),
    "resumed panic": (lambda: glimmora.divide_into_groups([RaisingPanic()]), PANIC_TYPE),
    "__index__ coordinates": (lambda: glimmora.divide_into_groups(INDEXED),
                              [[(7, 1, (7, 2, 200))], [(2, 2, (3, 4, 5))]]),
    "__index__ pairs": (lambda: glimmora.interpolate_point_pairs([(INDEXED[0], INDEXED[1])], 1),
                        [(2, 2, (3, 4, 5))]),
    "__index__ out of range": (lambda: glimmora.solve(A, OUT_OF_RANGE), TypeError),
}

try:
    import numpy
except ImportError:  # a test-only dependency, which the debug interpreter lacks
    numpy = None
if numpy is not None:
    # Their __index__ makes a new int each time (here the cached 7 and 200).
    NUMPY_POINTS = [Pt(numpy.uint8(7), numpy.int64(1), (numpy.int32(7), 2, numpy.uint16(200)))]
    SCENARIOS["NumPy integer coordinates"] = (lambda: glimmora.divide_into_groups(NUMPY_POINTS),
                                              [[(7, 1, (7, 2, 200))]])


# Named-tuple Points read from their tuples: a subclass, a type whose field
# comes and goes while it is read (so its check is confirmed or refused),
# and a tuple type that is refused at once.
class SubPt(Pt):
    __slots__ = ()


class Flips:
    """An x whose __index__ adds or removes SubPt.y (a property giving the
    same value as the item)."""

    def __index__(self):
        if "y" in SubPt.__dict__:
            del SubPt.y
        else:
            SubPt.y = property(lambda self: tuple.__getitem__(self, 1))
        return 2


class Refused(tuple):
    x = property(lambda self: self[0])
    y = property(lambda self: self[1])
    color = property(lambda self: self[2])


# A call reads a type's items from the tuple only after many Points of it:
# each scenario's Points come after enough of their type.
def warmed(points):
    warm = [tuple.__new__(type(points[0]), (0, 0, (0, 0, 0)))] * 50
    return [(p, p) for p in warm + points]


SCENARIOS.update({
    "named tuples, subclass": (
        lambda: glimmora.interpolate_point_pairs(warmed([SubPt(1, 1, (1, 2, 3)), SubPt(2, 2, (4, 5, 6))]), 0),
        [(0, 0, (0, 0, 0)), (1, 1, (1, 2, 3)), (2, 2, (4, 5, 6))]),
    "named tuples, changed while read": (
        lambda: glimmora.interpolate_point_pairs(
            warmed([SubPt(1, 1, (1, 2, 3)), SubPt(Flips(), 2, (4, 5, 6)), SubPt(3, 3, (7, 8, 9))]), 0),
        [(0, 0, (0, 0, 0)), (1, 1, (1, 2, 3)), (2, 2, (4, 5, 6)), (3, 3, (7, 8, 9))]),
    "named tuples, refused type": (
        lambda: glimmora.interpolate_point_pairs(warmed([Refused((1, 1, (1, 2, 3)))]), 0),
        [(0, 0, (0, 0, 0)), (1, 1, (1, 2, 3))]),
    "named tuples, short": (
        lambda: glimmora.interpolate_point_pairs(warmed([SubPt(1, 1, (1, 2, 3)), tuple.__new__(SubPt, (1, 1))]), 0),
        IndexError),
})

def call(scenario):
    """Runs a scenario; any outcome but the one it states fails."""
    run, expected = scenario
    if isinstance(expected, type) and issubclass(expected, BaseException):
        try:
            run()
        except BaseException as e:  # noqa: B902
            assert type(e) is expected, (type(e), e)
        else:
            raise AssertionError(f"no {expected.__name__}")
    else:
        assert run() == expected


def refs():
    gc.collect()
    return sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else 0


@pytest.mark.parametrize("name", list(SCENARIOS))
def test_no_leak(name, capfd):
    scenario = SCENARIOS[name]
    count = 1000 if "panic" in name else 2000
    # Immortal objects (small ints from 3.12 on) are left out: the module's
    # stable-ABI reference counting moves their counts, which mean nothing.
    watched = [o for o in (A, B, *A, *B, *INDEXED, *CALLER_INTS) if sys.getrefcount(o) < 2**30]
    before_objects = [sys.getrefcount(o) for o in watched]
    # Warm up: the first tracebacks printed fill the interpreter's caches.
    for _ in range(300):
        call(scenario)
    capfd.readouterr()
    refs_before = refs()
    blocks_before = sys.getallocatedblocks()
    for _ in range(count):
        call(scenario)
    refs_after = refs()
    blocks_after = sys.getallocatedblocks()
    capfd.readouterr()
    assert [sys.getrefcount(o) for o in watched] == before_objects
    assert A == points([(1, 1, (1, 2, 3)), (2, 2, (4, 5, 6)), (70, 3, (7, 8, 9))])
    # A leak of one object per call shows up as `count` here.
    assert refs_after - refs_before < 10, f"reference total grew by {refs_after - refs_before}"
    assert blocks_after - blocks_before < count // 4, f"allocated blocks grew by {blocks_after - blocks_before}"
