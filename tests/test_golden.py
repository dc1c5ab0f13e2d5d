"""The golden corpus: outputs fixed by the oracles on x86-64, checked on every
platform (the 32-bit ARM target has no NumPy or SciPy to compare with)."""
import json
import pathlib

import pytest

import glimmora
from conftest import points

GOLDEN = json.loads(pathlib.Path(__file__).with_name("golden.json").read_text())


def tuples(group):
    return [(p[0], p[1], tuple(p[2])) for p in group]


def test_divide_into_groups():
    for case in GOLDEN["divide_into_groups"]:
        expected = [tuples(g) for g in case["result"]]
        assert glimmora.divide_into_groups(points(case["points"])) == expected


def test_pair_groups():
    for case in GOLDEN["pair_groups"]:
        expected = [(tuples(a), tuples(b)) for a, b in case["result"]]
        s = [points(g) for g in case["smaller"]]
        l = [points(g) for g in case["larger"]]
        assert glimmora.pair_groups(s, l) == expected


def test_interpolate_point_pairs():
    for case in GOLDEN["interpolate_point_pairs"]:
        pairs = [tuple(points([a, b])) for a, b in case["pairs"]]
        assert glimmora.interpolate_point_pairs(pairs, float(case["percent"])) == tuples(case["result"])


def test_solve():
    for case in GOLDEN["solve"]:
        expected = tuple(case["result"])
        assert glimmora.solve(points(case["points1"]), points(case["points2"])) == expected


def test_corpus_is_substantial():
    assert sum(len(v) for v in GOLDEN.values()) >= 400
