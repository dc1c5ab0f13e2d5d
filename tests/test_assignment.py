"""solve: least total distance, with SciPy's choice among equal optima."""
import random

import numpy as np
import pytest
from scipy.optimize import linear_sum_assignment

import glimmora
from conftest import points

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
    if p1 and p2:
        assert scipy_solve(p1, p2) == expected


def test_colour_is_ignored():
    a = points([(1, 1, (255, 0, 0)), (9, 9, (0, 0, 0))])
    b = points([(9, 8, (1, 2, 3)), (1, 2, (200, 200, 200))])
    assert glimmora.solve(a, b) == ([0, 1], [1, 0])


def cost_matrix(p1, p2):
    a = np.array([q[:2] for q in p1], dtype=float).reshape(-1, 2)
    b = np.array([q[:2] for q in p2], dtype=float).reshape(-1, 2)
    dx = a[:, None, 0] - b[None, :, 0]
    dy = a[:, None, 1] - b[None, :, 1]
    return np.sqrt(dy * dy + dx * dx)


def scipy_solve(p1, p2):
    if not p1 or not p2:
        return [], []
    rows, cols = linear_sum_assignment(cost_matrix(p1, p2))
    return rows.tolist(), cols.tolist()


def random_set(rng, kind, n, other=None):
    if kind == "uniform":
        return [(rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    if kind == "clustered":
        centres = [(rng.randrange(256), rng.randrange(256)) for _ in range(rng.randrange(1, 5))]
        return [((cx + rng.randrange(-6, 7)) % 256, (cy + rng.randrange(-6, 7)) % 256)
                for cx, cy in (rng.choice(centres) for _ in range(n))]
    if kind == "duplicates":
        pool = [(rng.randrange(256), rng.randrange(256)) for _ in range(max(1, n // 4))]
        return [rng.choice(pool) for _ in range(n)]
    if kind == "ties":
        return [(rng.randrange(4), rng.randrange(4)) for _ in range(n)]
    if kind == "equal":
        return [(77, 13)] * n
    if kind == "collinear":
        return [(rng.randrange(256), 100) for _ in range(n)]
    if kind == "reuse" and other:
        return [rng.choice(other) for _ in range(n)]
    return [(rng.randrange(256), rng.randrange(256)) for _ in range(n)]


KINDS = ["uniform", "clustered", "duplicates", "ties", "equal", "collinear", "reuse"]


def shapes(rng, limit):
    r = rng.randrange(limit + 1)
    shape = rng.choice(["square", "wide", "tall"])
    if shape == "square":
        return r, r
    c = rng.randrange(limit + 1)
    return (min(r, c), max(r, c)) if shape == "wide" else (max(r, c), min(r, c))


@pytest.mark.parametrize("seed, count, limit", [(1, 2000, 30), (2, 600, 120), (3, 120, 300)])
def test_oracle_random(seed, count, limit):
    rng = random.Random(seed)
    for _ in range(count):
        kind = rng.choice(KINDS)
        r, c = shapes(rng, limit)
        p1 = random_set(rng, kind, r)
        p2 = random_set(rng, kind, c, p1)
        assert glimmora.solve(points(p1), points(p2)) == scipy_solve(p1, p2), (kind, p1, p2)


@pytest.mark.parametrize("r, c, kind", [(1000, 1000, "uniform"), (1200, 1000, "ties"),
                                        (800, 1500, "clustered"), (1500, 1500, "duplicates")])
def test_oracle_large(r, c, kind):
    rng = random.Random(r * 7 + c)
    p1 = random_set(rng, kind, r)
    p2 = random_set(rng, kind, c, p1)
    assert glimmora.solve(points(p1), points(p2)) == scipy_solve(p1, p2)
