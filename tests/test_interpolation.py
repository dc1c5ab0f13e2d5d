"""interpolate_point_pairs: float32 blending, byte conversion, first Point wins."""
import math
import random
import struct

import pytest

import glimmora
from support.environment import HAVE_ORACLES, needs_oracles
from support.points import points

if HAVE_ORACLES:
    from support import float32_model


def f32(v):
    """Rounds a double to single precision, to nearest."""
    return struct.unpack("f", struct.pack("f", v))[0]


def pairs(*spec):
    return [tuple(points([a, b])) for a, b in spec]


CASES = [
    ("empty", [], 0.5, []),
    ("truncation", [((0, 0, (0, 0, 0)), (3, 255, (255, 128, 1)))], 0.5, [(1, 127, (127, 64, 0))]),
    ("first point wins", [((0, 0, (0, 0, 0)), (10, 20, (255, 128, 0))),
                          ((5, 9, (1, 1, 1)), (5, 11, (9, 9, 9))),
                          ((2, 2, (7, 7, 7)), (8, 8, (7, 7, 7)))], 0.5,
     [(5, 10, (127, 64, 0)), (5, 5, (7, 7, 7))]),
    ("equal channel drops by one", [((3, 3, (3, 3, 3)), (3, 3, (3, 3, 3)))], 0.1, [(3, 3, (2, 2, 2))]),
    ("start exact", [((1, 2, (3, 4, 5)), (6, 7, (8, 9, 10)))], 0, [(1, 2, (3, 4, 5))]),
    ("end exact", [((1, 2, (3, 4, 5)), (6, 7, (8, 9, 10)))], 1, [(6, 7, (8, 9, 10))]),
    ("extrapolate 1.5", [((100, 10, (100, 0, 200)), (200, 0, (220, 50, 100)))], 1.5, [(250, 0, (255, 75, 50))]),
    ("extrapolate -0.5", [((100, 10, (100, 0, 200)), (200, 0, (220, 50, 100)))], -0.5, [(50, 15, (40, 0, 250))]),
    ("nan", [((9, 9, (9, 9, 9)), (200, 100, (1, 2, 3))), ((1, 1, (1, 1, 1)), (2, 2, (2, 2, 2)))], math.nan,
     [(0, 0, (0, 0, 0))]),
    ("infinity", [((5, 2, (3, 4, 5)), (5, 7, (8, 9, 10)))], math.inf, [(0, 255, (0, 0, 0))]),
    ("order decides the colour", [((4, 4, (1, 1, 1)), (4, 4, (1, 1, 1))), ((4, 4, (2, 2, 2)), (4, 4, (2, 2, 2)))],
     1, [(4, 4, (1, 1, 1))]),
    ("order decides the colour, reversed",
     [((4, 4, (2, 2, 2)), (4, 4, (2, 2, 2))), ((4, 4, (1, 1, 1)), (4, 4, (1, 1, 1)))], 1, [(4, 4, (2, 2, 2))]),
]


@pytest.mark.parametrize("name, spec, percent, expected", CASES, ids=[c[0] for c in CASES])
def test_cases(name, spec, percent, expected):
    assert glimmora.interpolate_point_pairs(pairs(*spec), percent) == expected
    if HAVE_ORACLES:
        assert float32_model.interpolate_point_pairs(spec, percent) == expected


def test_empty_pairs_still_convert_percent():
    with pytest.raises(TypeError, match="argument 'percent'"):
        glimmora.interpolate_point_pairs([], "half")


def test_no_fused_multiply_add():
    # Find a start a, distance d and fraction t where a + t * d truncates
    # differently with the product rounded on its own and with a fused
    # multiply-add (the exact product, rounded once with the sum). Products
    # and sums of these floats are exact in double, so f32() rounds once.
    for k in range(1, 4000):
        t = f32(k / 4000 - 1.0)
        for a in range(1, 256, 3):
            d = 255 - a
            separate = f32(a + f32(t * d))
            fused = f32(a + t * d)
            if math.trunc(separate) != math.trunc(fused):
                out = glimmora.interpolate_point_pairs(pairs(((a, 0), (255, 0))), t)
                assert out[0][0] == max(0, math.trunc(separate))
                return
    pytest.fail("no distinguishing case found")


@needs_oracles
def test_random_against_float32_model():
    rng = random.Random(11)
    fractions = [0.0, 1.0, 0.1, 0.25, 0.5, 1 / 3, 0.9999999, -0.5, 1.5, 2.0, -3.0, math.inf, -math.inf, math.nan,
                 1e-8, 1e39, -1e39]
    for _ in range(300):
        n = rng.randrange(0, 40)
        spec = []
        for _ in range(n):
            a = (rng.randrange(256), rng.randrange(256), tuple(rng.randrange(256) for _ in range(3)))
            b = (rng.randrange(256), rng.randrange(256), tuple(rng.randrange(256) for _ in range(3)))
            if rng.random() < 0.3:
                b = (a[0], b[1], a[2])
            spec.append((a, b))
        t = rng.choice(fractions) if rng.random() < 0.5 else rng.uniform(-1.5, 2.5)
        assert glimmora.interpolate_point_pairs(pairs(*spec), t) == float32_model.interpolate_point_pairs(spec, t)


@needs_oracles
def test_many_pairs_keep_first_per_position():
    spec = [((x, y, (x, y, 0)), (255 - x, 255 - y, (0, 0, 0))) for x in range(256) for y in range(256)]
    out = glimmora.interpolate_point_pairs(pairs(*spec), 0.5)
    assert len(out) == len({p[:2] for p in out})
    assert out == float32_model.interpolate_point_pairs(spec, 0.5)
