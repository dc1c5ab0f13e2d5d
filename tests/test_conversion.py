"""Argument conversion: what converts, and the exact errors for what does not."""
import dataclasses
import math
import sys
import types

import pytest

import glimmora
from support.environment import IS_32_BIT
from support.points import Pt, points


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


@dataclasses.dataclass
class DataPoint:
    x: object
    y: object
    color: object


def group_of(obj):
    """divide_into_groups of one Point: its converted form."""
    return glimmora.divide_into_groups([obj])[0][0]


@pytest.mark.parametrize("obj, expected", [
    (Pt(1, 2, (3, 4, 5)), (1, 2, (3, 4, 5))),
    (DataPoint(True, Index(7), [0, 255, 9]), (1, 7, (0, 255, 9))),
    (types.SimpleNamespace(x=0, y=0, color=b"\x01\x02\x03"), (0, 0, (1, 2, 3))),
    (types.SimpleNamespace(x=0, y=0, color=bytearray(b"abc")), (0, 0, (97, 98, 99))),
    (types.SimpleNamespace(x=0, y=0, color=range(3)), (0, 0, (0, 1, 2))),
])
def test_point_like_objects_convert(obj, expected):
    assert group_of(obj) == expected


@pytest.mark.parametrize("container", [[], (), range(0)])
def test_empty_sequences(container):
    assert glimmora.divide_into_groups(container) == []
    assert glimmora.solve(container, container) == ([], [])


def test_tuple_converts_like_list_and_len_is_only_a_hint():
    class Lying(list):
        def __len__(self):
            raise RuntimeError("no length")

    src = points([(1, 1), (2, 2)])
    expected = glimmora.divide_into_groups(src)
    assert glimmora.divide_into_groups(tuple(src)) == expected
    assert glimmora.divide_into_groups(Lying(src)) == expected

    class Huge(list):
        def __len__(self):
            return 10 ** 15

    assert glimmora.divide_into_groups(Huge(src)) == expected


def field_error(name, cause_type, cause_message=None):
    return ("TypeError", f"failed to extract field Point.{name}", cause_type, cause_message)


BAD_POINTS = [
    (Pt(256, 0, (0, 0, 0)), field_error("x", OverflowError, "out of range integral type conversion attempted")),
    (Pt(-1, 0, (0, 0, 0)), field_error("x", OverflowError, "out of range integral type conversion attempted")),
    (Pt(0, 1.5, (0, 0, 0)), field_error("y", TypeError)),
    (Pt(2.0, 0, (0, 0, 0)), field_error("x", TypeError)),
    (Pt(2 ** 200, 0, (0, 0, 0)), field_error("x", OverflowError)),
    (Pt(0, 0, (1, 2)), field_error("color", ValueError, "expected a sequence of length 3 (got 2)")),
    (Pt(0, 0, (1, 2, 3, 4)), field_error("color", ValueError, "expected a sequence of length 3 (got 4)")),
    (Pt(0, 0, 7), field_error("color", TypeError, "'int' object cannot be converted to 'Sequence'")),
    (Pt(0, 0, {1, 2, 3}), field_error("color", TypeError, "'set' object cannot be converted to 'Sequence'")),
    (Pt(0, 0, "abc"), field_error("color", TypeError)),
    (Pt(0, 0, (1, 2, 300)), field_error("color", OverflowError, "out of range integral type conversion attempted")),
]


@pytest.mark.parametrize("obj, error", BAD_POINTS)
def test_field_errors(obj, error):
    _, message, cause_type, cause_message = error
    with pytest.raises(TypeError) as info:
        glimmora.divide_into_groups([obj])
    assert str(info.value) == "argument 'points': " + message
    cause = info.value.__cause__
    assert type(cause) is cause_type
    if cause_message is not None:
        assert str(cause) == cause_message


# The conversion knows the interpreter's cached ints 0-255 by address once it
# has read enough values; -1 and 256 are cached ints too, next to them. So
# each bad value comes at the end of a list long enough for that table to be
# in use, in every place a channel is read, in every argument that has one.
LONG = points([(k % 256, (3 * k) % 256, (k % 7, 255, k % 256)) for k in range(300)])
OUT_OF_RANGE_LATE = [
    (value, field, bad)
    for value in (256, -1)
    for field, bad in [("x", Pt(value, 0, (0, 0, 0))), ("y", Pt(0, value, (0, 0, 0))),
                       ("color", Pt(0, 0, (value, 0, 0))), ("color", Pt(0, 0, (0, 0, value))),
                       ("color", Pt(0, 0, [0, value, 0]))]
]
LATE_CALLS = {
    "points": lambda bad: glimmora.divide_into_groups(LONG + [bad]),
    "points2": lambda bad: glimmora.solve(LONG[:10], LONG[10:] + [bad]),
    "smaller": lambda bad: glimmora.pair_groups([LONG[:100], LONG[100:] + [bad]], []),
    "pairs": lambda bad: glimmora.interpolate_point_pairs([(p, p) for p in LONG] + [(LONG[0], bad)], 0.5),
}


@pytest.mark.parametrize("param", list(LATE_CALLS))
@pytest.mark.parametrize("value, field, bad", OUT_OF_RANGE_LATE)
def test_out_of_range_after_many_values(param, value, field, bad):
    with pytest.raises(TypeError) as info:
        LATE_CALLS[param](bad)
    assert str(info.value) == f"argument '{param}': failed to extract field Point.{field}"
    cause = info.value.__cause__
    assert type(cause) is OverflowError and str(cause) == "out of range integral type conversion attempted"


@pytest.mark.parametrize("arg, message", [
    ({1, 2}, "argument 'points': 'set' object cannot be converted to 'Sequence'"),
    ({}, "argument 'points': 'dict' object cannot be converted to 'Sequence'"),
    (5, "argument 'points': 'int' object cannot be converted to 'Sequence'"),
    ((p for p in []), "argument 'points': 'generator' object cannot be converted to 'Sequence'"),
    (iter([]), "argument 'points': 'list_iterator' object cannot be converted to 'Sequence'"),
])
def test_non_sequences(arg, message):
    with pytest.raises(TypeError) as info:
        glimmora.divide_into_groups(arg)
    assert str(info.value) == message and info.value.__cause__ is None


def test_str_is_refused_as_a_list():
    for call, param in [(lambda: glimmora.divide_into_groups("abc"), "points"),
                        (lambda: glimmora.pair_groups(["ab"], []), "smaller"),
                        (lambda: glimmora.solve([], "x"), "points2")]:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value).startswith(f"argument '{param}': ")
        assert "str" in str(info.value) and "list" in str(info.value)


class Text(str):
    """A str subclass: still a str, so still no list."""


# Empty, it would convert to an empty list; with text, its characters would
# be read as Points.
@pytest.mark.parametrize("text", [Text(""), Text("abc")], ids=["empty", "abc"])
@pytest.mark.parametrize("call, param", [
    (lambda t: glimmora.divide_into_groups(t), "points"),
    (lambda t: glimmora.solve([], t), "points2"),
    (lambda t: glimmora.pair_groups([[], t], []), "smaller"),
    (lambda t: glimmora.pair_groups([], t), "larger"),
    (lambda t: glimmora.interpolate_point_pairs(t, 0.5), "pairs"),
])
def test_str_subclass_is_refused_as_a_list(call, param, text):
    with pytest.raises(TypeError) as info:
        call(text)
    assert type(info.value) is TypeError
    assert str(info.value) == f"argument '{param}': Can't convert a 'str' into a list"


def test_missing_attribute_passes_unchanged_and_stops_conversion():
    class Never:
        @property
        def x(self):
            raise AssertionError("read past the first bad element")

    with pytest.raises(AttributeError) as info:
        glimmora.divide_into_groups([Pt(1, 1, (0, 0, 0)), (1, 1, (0, 0, 0)), Never()])
    assert "argument" not in str(info.value)


def test_attribute_order_and_callback_errors():
    seen = []

    class Spy:
        def __getattr__(self, name):
            seen.append(name)
            return {"x": 1, "y": 2, "color": (3, 4, 5)}[name]

    assert group_of(Spy()) == (1, 2, (3, 4, 5))
    assert seen == ["x", "y", "color"]

    class TypeErrorWithCause(TypeError):
        pass

    class Raising:
        def __init__(self, exc):
            self.exc = exc

        @property
        def x(self):
            raise self.exc

    with pytest.raises(ValueError, match="^boom$"):
        group_of(Raising(ValueError("boom")))

    inner = TypeError("bad x")
    inner.__cause__ = KeyError("root")
    with pytest.raises(TypeError) as info:
        group_of(Raising(inner))
    assert str(info.value) == "argument 'points': bad x"
    assert type(info.value.__cause__) is KeyError

    # A TypeError subclass is not wrapped.
    with pytest.raises(TypeErrorWithCause, match="^sub$"):
        group_of(Raising(TypeErrorWithCause("sub")))


def test_wrapper_with_unprintable_exception(monkeypatch):
    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)

    class Unprintable:
        def __str__(self):
            raise RuntimeError("no text")

    class Raising:
        @property
        def x(self):
            raise TypeError(Unprintable())

    with pytest.raises(TypeError) as info:
        group_of(Raising())
    assert str(info.value) == "argument 'points': <unprintable TypeError object>"
    assert [type(r.exc_value) for r in reported] == [RuntimeError]


PAIR_ERRORS = [
    ([[Pt(0, 0, (0, 0, 0))] * 2], TypeError, "argument 'pairs': 'list' object cannot be converted to 'PyTuple'"),
    ([tuple(points([(0, 0)] * 3))], ValueError, "expected tuple of length 2, but got tuple of length 3"),
    ([()], ValueError, "expected tuple of length 2, but got tuple of length 0"),
]


@pytest.mark.parametrize("pairs, exc, message", PAIR_ERRORS)
def test_pair_errors(pairs, exc, message):
    with pytest.raises(exc) as info:
        glimmora.interpolate_point_pairs(pairs, 0.5)
    assert type(info.value) is exc and str(info.value) == message


def test_pairs_from_tuple_storage():
    Pair = __import__("collections").namedtuple("Pair", "a b")

    class Sneaky(tuple):
        def __getitem__(self, k):
            raise AssertionError("tuple subclass __getitem__ consulted")

    a, b = points([(0, 0, (0, 0, 0)), (10, 10, (10, 10, 10))])
    expected = [(5, 5, (5, 5, 5))]
    assert glimmora.interpolate_point_pairs([Pair(a, b)], 0.5) == expected
    assert glimmora.interpolate_point_pairs([Sneaky((a, b))], 0.5) == expected


@pytest.mark.parametrize("percent, exc, message", [
    ("0.5", TypeError, "argument 'percent': must be real number, not str"),
    (10 ** 400, OverflowError, None),
    (None, TypeError, None),
])
def test_percent_errors(percent, exc, message):
    with pytest.raises(exc) as info:
        glimmora.interpolate_point_pairs([], percent)
    assert type(info.value) is exc
    if message:
        assert str(info.value) == message
    if exc is OverflowError:
        assert "percent" not in str(info.value)


def test_first_bad_argument_is_reported():
    with pytest.raises(TypeError, match="argument 'points1'"):
        glimmora.solve({1}, {2})
    with pytest.raises(TypeError, match="argument 'pairs'"):
        glimmora.interpolate_point_pairs({1}, "x")
    with pytest.raises(TypeError, match="argument 'smaller'"):
        glimmora.pair_groups([{1}], [{2}])


def test_percent_narrowing():
    # Observed through interpolation: t = 1e39 -> inf, NaN stays NaN, 1 and True exact.
    pair = [tuple(points([(1, 2, (3, 4, 5)), (6, 7, (8, 9, 10))]))]
    assert glimmora.interpolate_point_pairs(pair, 1) == [(6, 7, (8, 9, 10))]
    assert glimmora.interpolate_point_pairs(pair, True) == [(6, 7, (8, 9, 10))]
    assert glimmora.interpolate_point_pairs(pair, 1e39) == glimmora.interpolate_point_pairs(pair, math.inf)
    assert glimmora.interpolate_point_pairs(pair, math.nan) == [(0, 0, (0, 0, 0))]


def test_channel_beyond_c_long():
    # 2**31 fits a 64-bit C long (then it is out of range for a channel) but
    # not a 32-bit one, where the interpreter's own OverflowError is the cause.
    with pytest.raises(TypeError) as info:
        glimmora.divide_into_groups([Pt(2 ** 31, 0, (0, 0, 0))])
    assert str(info.value) == "argument 'points': failed to extract field Point.x"
    cause = info.value.__cause__
    assert type(cause) is OverflowError
    if IS_32_BIT:
        assert str(cause) != "out of range integral type conversion attempted"
    else:
        assert str(cause) == "out of range integral type conversion attempted"


# Lengths whose list cannot be represented: sys.maxsize anywhere; on a
# 32-bit size type also 2**29 five-byte Points (beyond 2**31 - 1 bytes).
CAPACITY_OVERFLOWS = [
    pytest.param(sys.maxsize, id="sys.maxsize"),
    pytest.param(2 ** 29, id="2**29 points",
                 marks=pytest.mark.skipif(not IS_32_BIT, reason="a length that only a 32-bit size type cannot hold")),
]


@pytest.mark.parametrize("length", CAPACITY_OVERFLOWS)
def test_capacity_overflow(InternalPanic, capfd, length):
    class Claims(list):
        def __len__(self):
            return length

    with pytest.raises(BaseException) as info:
        glimmora.divide_into_groups(Claims())
    assert type(info.value) is InternalPanic and str(info.value) == "capacity overflow"


def test_large_results_leave_the_collector_as_they_found_it():
    import gc

    big = points([(x, y) for x in range(64) for y in range(100)])
    was = gc.isenabled()
    try:
        for enabled in (True, False):
            (gc.enable if enabled else gc.disable)()
            assert len(glimmora.divide_into_groups(big)[0]) == len(big)
            assert len(glimmora.interpolate_point_pairs([(p, p) for p in big], 0.5)) == len(big)
            assert gc.isenabled() is enabled
    finally:
        (gc.enable if was else gc.disable)()


def test_result_lists_are_seen_by_the_collector():
    # Long result lists are hidden from the collector while they are filled;
    # a list the caller puts in a cycle must still be collectable.
    import gc

    groups = glimmora.divide_into_groups(points([(x, y) for x in range(16) for y in range(32)]))
    assert gc.is_tracked(groups) and all(gc.is_tracked(g) for g in groups)
    assert len(groups[0]) >= 256
