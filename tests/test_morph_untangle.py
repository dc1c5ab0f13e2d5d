"""The plan's crossed partners undone: neighbours of one image whose
partners lie the other way round in the other swap them, and every other
pair stays as it is."""
import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

from glimmora_morph import cli, plan  # noqa: E402
from glimmora_morph.untangle import untangled  # noqa: E402
from test_morph import EXAMPLES, sprites  # noqa: E402


def layout(*places):
    xs, ys = zip(*places)
    return plan.Layout(np.array(xs, np.intp), np.array(ys, np.intp))


# (a's pixels, b's pixels, ia, ib, the pairs (ia, ib) that come back)
CASES = {
    "crossed along a row": ([(10, 5), (11, 5)], [(20, 5), (21, 5)], [0, 1], [1, 0], ([0, 1], [0, 1])),
    "crossed along a column": ([(3, 7), (3, 8)], [(9, 30), (9, 32)], [0, 1], [1, 0], ([0, 1], [0, 1])),
    "crossed in b only": ([(10, 5), (30, 9)], [(20, 5), (21, 5)], [1, 0], [0, 1], ([0, 1], [0, 1])),
    "in order": ([(10, 5), (11, 5)], [(20, 5), (21, 5)], [0, 1], [0, 1], ([0, 1], [0, 1])),
    "not neighbours": ([(10, 5), (12, 5)], [(20, 5), (21, 9)], [0, 1], [1, 0], ([0, 1], [1, 0])),
    "level, not crossed": ([(10, 5), (11, 5)], [(20, 5), (20, 9)], [0, 1], [1, 0], ([0, 1], [1, 0])),
    "one in two pairs": ([(10, 5), (11, 5)], [(20, 5), (21, 5), (22, 5)], [0, 1, 1], [2, 0, 1],
                         ([0, 1, 1], [2, 0, 1])),
    "a row reversed": ([(x, 0) for x in range(6)], [(x, 4) for x in range(6)], list(range(6)), list(range(5, -1, -1)),
                       (list(range(6)), list(range(6)))),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_crossed_neighbours_swap_partners(name):
    here, there, ia, ib, expected = CASES[name]
    a, b = layout(*here), layout(*there)
    given = list(ia), list(ib)
    got_a, got_b = untangled(a, b, ia, ib)
    assert sorted(zip(got_a.tolist(), got_b.tolist())) == sorted(zip(*expected)), name
    assert (ia, ib) == given  # the caller's lists are left as they were


def crossed(a, b, ia, ib):
    """Neighbours (left and right, above and below) of either image, each in
    one pair, whose partners lie the other way round."""
    ia, ib = np.asarray(ia), np.asarray(ib)
    once = (np.bincount(ia)[ia] == 1) & (np.bincount(ib)[ib] == 1)
    count = 0
    for mine, theirs, here, there in ((ia, ib, a, b), (ib, ia, b, a)):
        where = {(int(here.x[m]), int(here.y[m])): int(t) for m, t, o in zip(mine, theirs, once) if o}
        for (x, y), t in where.items():
            for dx, dy in ((1, 0), (0, 1)):
                u = where.get((x + dx, y + dy))
                if u is not None and (there.x[u] < there.x[t] if dx else there.y[u] < there.y[t]):
                    count += 1
    return count


def test_the_plan_leaves_no_neighbours_crossed():
    """The bundled pair, whose chunks' matching crossed eight neighbours."""
    a, b = sprites(EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png")
    ia, ib = plan.plan(a, b, 8, cli.Clock())
    assert crossed(a, b, ia, ib) == 0
    assert sorted(set(ia.tolist())) == list(range(len(a))) and sorted(set(ib.tolist())) == list(range(len(b)))
