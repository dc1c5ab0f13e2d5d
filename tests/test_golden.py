"""The golden corpus: outputs fixed by the oracles on x86-64, checked on every
platform (the 32-bit ARM target has no NumPy or SciPy to compare with)."""
import json
import math
import pathlib

import pytest

import glimmora
from support import largecases
from support.points import points

GOLDEN = json.loads(pathlib.Path(__file__).with_name("golden.json").read_text())
LARGE = json.loads(pathlib.Path(__file__).with_name("golden_large.json").read_text())["solve"]


def tuples(group):
    return [(p[0], p[1], tuple(p[2])) for p in group]


def ids(name):
    return [f"{name}-{k}" for k in range(len(GOLDEN[name]))]


@pytest.mark.parametrize("case", GOLDEN["divide_into_groups"], ids=ids("divide_into_groups"))
def test_divide_into_groups(case):
    expected = [tuples(g) for g in case["result"]]
    assert glimmora.divide_into_groups(points(case["points"])) == expected


@pytest.mark.parametrize("case", GOLDEN["pair_groups"], ids=ids("pair_groups"))
def test_pair_groups(case):
    expected = [(tuples(a), tuples(b)) for a, b in case["result"]]
    s = [points(g) for g in case["smaller"]]
    l = [points(g) for g in case["larger"]]
    assert glimmora.pair_groups(s, l) == expected


@pytest.mark.parametrize("case", GOLDEN["interpolate_point_pairs"], ids=ids("interpolate_point_pairs"))
def test_interpolate_point_pairs(case):
    pairs = [tuple(points([a, b])) for a, b in case["pairs"]]
    assert glimmora.interpolate_point_pairs(pairs, float(case["percent"])) == tuples(case["result"])


@pytest.mark.parametrize("case", GOLDEN["solve"], ids=ids("solve"))
def test_solve(case):
    assert glimmora.solve(points(case["points1"]), points(case["points2"])) == tuple(case["result"])


def total(p1, p2, rows, cols):
    return math.fsum(math.sqrt((p1[i][0] - p2[j][0]) ** 2 + (p1[i][1] - p2[j][1]) ** 2)
                     for i, j in zip(rows, cols))


@pytest.mark.parametrize("case", LARGE, ids=[f"{c['kind']}-{c['shape'][0]}x{c['shape'][1]}" for c in LARGE])
def test_solve_large(case):
    p1, p2 = largecases.case_points(case["kind"], *case["shape"], case["seed"])
    assert largecases.digest(p1, p2) == case["points"], "the generator made other points"
    rows, cols = glimmora.solve(points(p1), points(p2))
    expected = largecases.unpack(case["rows"]), largecases.unpack(case["cols"])
    if (rows, cols) != expected:
        first = next(k for k, pair in enumerate(zip(rows, cols)) if pair != (expected[0][k], expected[1][k]))
        pytest.fail(f"first difference at pair {first}; total distance {total(p1, p2, rows, cols)!r}, "
                    f"SciPy's {total(p1, p2, *expected)!r}")


def test_corpus_is_substantial():
    assert sum(len(v) for v in GOLDEN.values()) >= 400
