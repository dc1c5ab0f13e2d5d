"""solve: least total distance, with SciPy's choice among equal optima."""
import random

import pytest

import glimmora
from support.blobs import blob_pair
from support.environment import HAVE_SCIPY_ORACLE, needs_scipy_oracle
from support.points import points
from support.randomcases import KINDS, random_set, shapes

if HAVE_SCIPY_ORACLE:
    from support.lsap_oracle import scipy_solve

CASES = [
    ("empty first", [], [(1, 1)], ([], [])),
    ("empty second", [(1, 1)], [], ([], [])),
    ("one pair", [(0, 0)], [(3, 4)], ([0], [0])),
    ("crossing", [(0, 0), (10, 0)], [(10, 1), (0, 1)], ([0, 1], [1, 0])),
    ("more rows than columns", [(0, 0), (5, 0), (10, 0)], [(9, 0)], ([2], [0])),
    ("more rows, two columns", [(0, 0), (5, 0), (10, 0)], [(9, 0), (1, 0)], ([0, 2], [1, 0])),
    ("all costs equal", [(5, 5)] * 3, [(0, 5), (10, 5), (5, 0)], ([0, 1, 2], [0, 1, 2])),
    ("all equal, wide", [(5, 5)] * 2, [(5, 5)] * 4, ([0, 1], [0, 1])),
    ("all equal, tall", [(5, 5)] * 4, [(5, 5)] * 2, ([0, 1], [0, 1])),
    ("tie within a row", [(5, 5)], [(0, 0), (6, 5), (4, 5)], ([0], [1])),
    ("tie within a column", [(5, 5), (5, 5)], [(5, 5)], ([0], [0])),
    ("tie within a column, apart", [(0, 0), (2, 0)], [(1, 0)], ([0], [0])),
    ("identical rows", [(0, 1), (0, 1)], [(0, 0), (0, 1)], ([0, 1], [1, 0])),
    ("equal totals", [(0, 0), (1, 0)], [(1, 0), (5, 0)], ([0, 1], [0, 1])),
    ("optimal, not greedy", [(1, 0), (0, 0)], [(0, 0), (3, 0)], ([0, 1], [1, 0])),
]


@pytest.mark.parametrize("name, p1, p2, expected", CASES, ids=[c[0] for c in CASES])
def test_cases(name, p1, p2, expected):
    assert glimmora.solve(points(p1), points(p2)) == expected
    if HAVE_SCIPY_ORACLE:
        assert scipy_solve(p1, p2) == expected


def test_colour_is_ignored():
    a = points([(1, 1, (255, 0, 0)), (9, 9, (0, 0, 0))])
    b = points([(9, 8, (1, 2, 3)), (1, 2, (200, 200, 200))])
    assert glimmora.solve(a, b) == ([0, 1], [1, 0])


@needs_scipy_oracle
@pytest.mark.parametrize("seed, count, limit", [(1, 2000, 30), (2, 600, 120), (3, 120, 300)])
def test_oracle_random(seed, count, limit):
    rng = random.Random(seed)
    for _ in range(count):
        kind = rng.choice(KINDS)
        r, c = shapes(rng, limit)
        p1 = random_set(rng, kind, r)
        p2 = random_set(rng, kind, c, p1)
        assert glimmora.solve(points(p1), points(p2)) == scipy_solve(p1, p2), (kind, p1, p2)


@needs_scipy_oracle
@pytest.mark.parametrize("r, c, kind", [(1000, 1000, "uniform"), (1200, 1000, "ties"),
                                        (800, 1500, "clustered"), (1500, 1500, "duplicates")])
def test_oracle_large(r, c, kind):
    rng = random.Random(r * 7 + c)
    p1 = random_set(rng, kind, r)
    p2 = random_set(rng, kind, c, p1)
    assert glimmora.solve(points(p1), points(p2)) == scipy_solve(p1, p2)


# Dense blobs, as morphing sprites gives them; the corners of the grid
# bound the largest and smallest differences of coordinates.
BLOB_EDGES = [
    ("corner squares", [(x, y) for x in range(28) for y in range(28)],
     [(x, y) for x in range(228, 256) for y in range(228, 256)]),
    ("edge strips", [(x, y) for x in range(256) for y in (0, 1, 2)],
     [(x, y) for x in range(256) for y in (253, 254, 255)]),
    ("tall into wide", [(x, y) for x in range(200, 220) for y in range(30, 90)],
     [(x, y) for x in range(10, 90) for y in range(240, 256)][:1100]),
    ("more rows than columns", [(x, y) for x in range(30, 70) for y in range(30, 60)],
     [(x, y) for x in range(50, 80) for y in range(45, 80) if (x - 65) ** 2 + (y - 62) ** 2 <= 256]),
]


@needs_scipy_oracle
@pytest.mark.parametrize("name, p1, p2", BLOB_EDGES, ids=[c[0] for c in BLOB_EDGES])
def test_oracle_blob_edges(name, p1, p2):
    assert glimmora.solve(points(p1), points(p2)) == scipy_solve(p1, p2)


@needs_scipy_oracle
@pytest.mark.parametrize("seed", range(6))
def test_oracle_blobs(seed):
    p1, p2 = blob_pair(random.Random(seed), 300, 1000)
    assert glimmora.solve(points(p1), points(p2)) == scipy_solve(p1, p2), seed
