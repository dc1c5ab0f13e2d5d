"""divide_into_groups: seeds, wrap-around neighbours and depth-first fill order."""
import random

import pytest

import glimmora
from support import reference
from support.points import points
from support.randomcases import random_points

a, b, c, d = (1, 1, 1), (2, 2, 2), (3, 3, 3), (4, 4, 4)

CASES = [
    ("empty", [], []),
    ("no seed column", [(64, 0, a), (200, 3, b)], []),
    ("far corner", [(255, 255, a)], []),
    ("joins through a later seed", [(64, 0, a), (63, 0, b)], [[(63, 0, b), (64, 0, a)]]),
    ("chain away from the seed", [(65, 1, a), (64, 1, b), (63, 1, c)],
     [[(63, 1, c), (64, 1, b), (65, 1, a)]]),
    ("wrap in x", [(0, 5, a), (255, 5, b)], [[(0, 5, a), (255, 5, b)]]),
    ("wrap on the diagonal", [(0, 0, a), (255, 255, b)], [[(0, 0, a), (255, 255, b)]]),
    ("duplicate seeds", [(5, 5, a), (5, 5, b), (6, 6, c)], [[(5, 5, a), (6, 6, c)]]),
    ("duplicate reached by the fill", [(5, 5, a), (6, 6, b), (6, 6, c)], [[(5, 5, a), (6, 6, b)]]),
    ("colour never separates", [(10, 10, a), (50, 50, b), (11, 11, c)],
     [[(10, 10, a), (11, 11, c)], [(50, 50, b)]]),
    ("seed order, far pixel dropped", [(100, 7, a), (63, 7, b), (62, 30, c), (64, 7, d)],
     [[(63, 7, b), (64, 7, d)], [(62, 30, c)]]),
    ("blob without seed dropped", [(70, 10, a), (20, 10, b), (69, 11, c), (21, 11, d)],
     [[(20, 10, b), (21, 11, d)]]),
    ("two seeds, one group", [(63, 0, a), (64, 0, b), (62, 0, c)],
     [[(63, 0, a), (64, 0, b), (62, 0, c)]]),
]


# The tables run through the module and through the reference model, so a
# table that drifts from the model fails too.
IMPLEMENTATIONS = {
    "glimmora": lambda src: glimmora.divide_into_groups(points(src)),
    "reference": lambda src: [[(p[0], p[1], tuple(p[2])) for p in g] for g in reference.divide_into_groups(src)],
}


@pytest.mark.parametrize("implementation", list(IMPLEMENTATIONS))
@pytest.mark.parametrize("name, src, expected", CASES, ids=[c[0] for c in CASES])
def test_cases(name, src, expected, implementation):
    assert IMPLEMENTATIONS[implementation](src) == expected


POSITION_CASES = [
    ("neighbour order", [(10, 10), (12, 10), (11, 10)], [(10, 10), (11, 10), (12, 10)]),
    ("plus sign", [(5, 5), (6, 5), (4, 5), (5, 6), (5, 4)], [(5, 5), (6, 5), (5, 6), (4, 5), (5, 4)]),
    ("diagonal cross", [(5, 5), (6, 6), (4, 4), (6, 4), (4, 6)], [(5, 5), (6, 6), (6, 4), (4, 6), (4, 4)]),
    ("3x3 square", [(1, 1)] + [(x, y) for y in range(3) for x in range(3) if (x, y) != (1, 1)],
     [(1, 1), (2, 1), (2, 2), (1, 2), (0, 2), (0, 1), (0, 0), (1, 0), (2, 0)]),
]


@pytest.mark.parametrize("implementation", list(IMPLEMENTATIONS))
@pytest.mark.parametrize("name, src, order", POSITION_CASES, ids=[c[0] for c in POSITION_CASES])
def test_fill_order(name, src, order, implementation):
    (group,) = IMPLEMENTATIONS[implementation]([(x, y, (0, 0, 0)) for x, y in src])
    assert [(p[0], p[1]) for p in group] == order


def test_full_grid_is_one_group():
    rng = random.Random(1)
    grid = [(x, y, (x, y, 0)) for x in range(256) for y in range(256)]
    rng.shuffle(grid)
    (group,) = glimmora.divide_into_groups(points(grid))
    assert len(group) == 65536
    assert group[0] == next(p for p in grid if p[0] <= 63)
    assert len({(p[0], p[1]) for p in group}) == 65536


def test_long_chain_needs_no_call_stack():
    # A serpentine single-pixel path of about 32,000 pixels.
    path = [(x if y % 4 == 0 else 255 - x, y) for y in range(0, 256, 2) for x in range(256)]
    links = [(255 if y % 4 == 0 else 0, y + 1) for y in range(0, 254, 2)]
    (group,) = glimmora.divide_into_groups(points(path + links))
    assert len(group) == len(path) + len(links)


def test_random_against_reference():
    rng = random.Random(2024)
    for _ in range(400):
        src = random_points(rng)
        expected = [[(p[0], p[1], tuple(p[2])) for p in g] for g in reference.divide_into_groups(src)]
        assert glimmora.divide_into_groups(points(src)) == expected, src
