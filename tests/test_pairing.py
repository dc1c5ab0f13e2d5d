"""pair_groups: integer centres, nearest with lowest-index ties, merge order."""
import random

import pytest

import glimmora
from support import reference
from support.points import points
from support.randomcases import random_groups


def groups(*gs):
    return [points(g) for g in gs]


def positions(result):
    return [([p[:2] for p in s], [p[:2] for p in m]) for s, m in result]


A, B = [(0, 0)], [(10, 0)]
CASES = [
    ("nearest, tie and merge order", [A, B], [[(1, 0)], [(9, 0)], [(5, 0)]],
     [([(0, 0)], [(1, 0), (5, 0)]), ([(10, 0)], [(9, 0)])]),
    ("remainder dropped", [[(0, 0), (1, 1)], [(255, 0), (254, 0), (254, 0)]], [[(1, 1)], [(253, 0)]],
     [([(0, 0), (1, 1)], [(1, 1)]), ([(255, 0), (254, 0), (254, 0)], [(253, 0)])]),
    ("duplicate point weighs twice", [[(3, 7), (3, 7)], [(9, 9)]], [[(3, 8)]],
     [([(3, 7), (3, 7)], [(3, 8)])]),
    ("unchosen groups vanish", [[(0, 0)], [(10, 0)], [(200, 200)]], [[(1, 1)]], [([(0, 0)], [(1, 1)])]),
    ("equal centres", [[(4, 4)], [(3, 3), (5, 5)]], [[(4, 5)], [(4, 3)]],
     [([(4, 4)], [(4, 5), (4, 3)])]),
    ("centres, not points", [[(0, 0), (20, 0)], [(30, 0)]], [[(21, 0)]], [([(30, 0)], [(21, 0)])]),
    ("identical groups", [[(5, 5)]], [[(5, 5)]], [([(5, 5)], [(5, 5)])]),
    ("both empty", [], [], []),
    ("larger empty", [[(1, 1)]], [], []),
    ("more smaller than larger", [[(0, 0)], [(50, 50)], [(100, 100)]], [[(99, 99)]],
     [([(100, 100)], [(99, 99)])]),
]


# The table runs through the module and through the reference model, so a
# table that drifts from the model fails too.
IMPLEMENTATIONS = {
    "glimmora": lambda s, l: glimmora.pair_groups(groups(*s), groups(*l)),
    "reference": lambda s, l: reference.pair_groups([[(*p, (0, 0, 0)) for p in g] for g in s],
                                                    [[(*p, (0, 0, 0)) for p in g] for g in l]),
}


@pytest.mark.parametrize("implementation", list(IMPLEMENTATIONS))
@pytest.mark.parametrize("name, smaller, larger, expected", CASES, ids=[c[0] for c in CASES])
def test_cases(name, smaller, larger, expected, implementation):
    assert positions(IMPLEMENTATIONS[implementation](smaller, larger)) == expected


def test_colour_is_carried():
    s = groups([(1, 1, (9, 8, 7))])
    l = groups([(2, 2, (1, 2, 3)), (3, 3, (4, 5, 6))])
    assert glimmora.pair_groups(s, l) == [([(1, 1, (9, 8, 7))], [(2, 2, (1, 2, 3)), (3, 3, (4, 5, 6))])]


@pytest.mark.parametrize("smaller, larger, message", [
    ([[]], [], "attempt to divide by zero"),
    ([[(1, 1)]], [[(2, 2)], []], "attempt to divide by zero"),
    ([], [[(1, 1)], []], "attempt to divide by zero"),
    ([], [[(1, 1)]], "index out of bounds: the len is 0 but the index is 0"),
])
def test_panics(InternalPanic, capfd, smaller, larger, message):
    with pytest.raises(BaseException) as info:
        glimmora.pair_groups(groups(*smaller), groups(*larger))
    assert type(info.value) is InternalPanic
    assert info.value.args == (message,)


def test_random_against_reference():
    rng = random.Random(7)
    for _ in range(300):
        coarse = rng.random() < 0.5  # few distinct centres: ties everywhere
        s = random_groups(rng, rng.randrange(1, 12))
        l = random_groups(rng, rng.randrange(0, 25))
        if coarse:
            s = [[(p[0] % 8, p[1] % 8, p[2]) for p in g] for g in s]
            l = [[(p[0] % 8, p[1] % 8, p[2]) for p in g] for g in l]
        expected = [([(p[0], p[1], tuple(p[2])) for p in a], [(p[0], p[1], tuple(p[2])) for p in b])
                    for a, b in reference.pair_groups(s, l)]
        assert glimmora.pair_groups(groups(*s), groups(*l)) == expected


@pytest.mark.parametrize("layout", ["lattice", "corner", "line", "spread"])
def test_many_groups_against_reference(layout):
    # Enough groups for the row search; lattices, lines and shared
    # positions make equal distances everywhere.
    rng = random.Random(layout)

    def group():
        if layout == "lattice":
            x, y, span = rng.randrange(0, 256, 16), rng.randrange(0, 256, 16), 1
        elif layout == "corner":
            x, y, span = rng.choice([0, 250]), rng.choice([0, 250]), 4
        elif layout == "line":
            x, y, span = rng.randrange(256), rng.choice([7, 9]), 1
        else:
            x, y, span = rng.randrange(256), rng.randrange(256), 9
        return [(min(255, x + rng.randrange(span)), min(255, y + rng.randrange(span)), (rng.randrange(256), 0, 0))
                for _ in range(rng.randrange(1, 4))]

    for _ in range(8):
        s = [group() for _ in range(rng.randrange(64, 300))]
        l = [group() for _ in range(rng.randrange(64, 300))]
        expected = [([(p[0], p[1], tuple(p[2])) for p in a], [(p[0], p[1], tuple(p[2])) for p in b])
                    for a, b in reference.pair_groups(s, l)]
        assert glimmora.pair_groups(groups(*s), groups(*l)) == expected


def test_same_input_same_output():
    rng = random.Random(3)
    s, l = groups(*random_groups(rng, 20)), groups(*random_groups(rng, 60))
    assert glimmora.pair_groups(s, l) == glimmora.pair_groups(s, l)
