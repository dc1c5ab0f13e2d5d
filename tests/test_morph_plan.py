"""The plan's shortcuts around glimmora's calls: the nearest pixel found with
fewer pixels in pair_groups, pieces of one shape matched by one solve call,
and blobs paired by their centres, each against the plain answer (a
brute-force nearest search, a solve call per piece, pair_groups of the
blobs' pixels)."""
import types

import pytest

np = pytest.importorskip("numpy")

import glimmora  # noqa: E402
from glimmora_morph import cutting, nearest, plan  # noqa: E402
from glimmora_morph.pixels import BLACK, Sprite, points  # noqa: E402


def brute_nearest(there, here):
    """The first pixel of `there` at the least distance from each of `here`."""
    dx = here[0][:, None] - there[0][None, :]
    dy = here[1][:, None] - there[1][None, :]
    return np.argmin(dx * dx + dy * dy, axis=1)


def block(x0, y0, w, h):
    y, x = np.mgrid[y0:y0 + h, x0:x0 + w]
    return x.ravel(), y.ravel()


def scattered(rng, n, lo, hi):
    return rng.integers(lo, hi, n), rng.integers(lo, hi, n)


def joined(*sets):
    return tuple(np.concatenate([s[k] for s in sets]).astype(np.intp) for k in (0, 1))


def checkered(xy, rule):
    """The pixels with x + y even (rule 1), or with x and y even (rule 2)."""
    x, y = xy
    keep = (x + y) % 2 == 0 if rule == 1 else (x % 2 == 0) & (y % 2 == 0)
    return x[keep], y[keep]


def shuffled(rng, xy):
    order = rng.permutation(len(xy[0]))
    return xy[0][order], xy[1][order]


NEAREST_CASES = {
    # a filled block (its inside never wins) and pixels around it, some on it
    "block and its surroundings": lambda rng: (
        shuffled(rng, joined(block(40, 40, 30, 20), scattered(rng, 20, 30, 80))), scattered(rng, 300, 20, 90)),
    # many pixels of `there` at one position: the first one wins
    "repeated positions": lambda rng: (scattered(rng, 400, 100, 108), scattered(rng, 200, 95, 115)),
    # equal distances everywhere: the lower index wins
    "ties on a lattice": lambda rng: (
        joined(*(block(x, y, 1, 1) for x in range(0, 60, 6) for y in range(0, 60, 6))), scattered(rng, 300, 0, 60)),
    # the grid's edges: a pixel in a corner has neighbours missing
    "edges of the grid": lambda rng: (joined(block(0, 0, 8, 8), block(248, 248, 8, 8), block(0, 250, 256, 6)),
                                      joined(scattered(rng, 100, 0, 256), block(250, 0, 6, 6))),
    # ties beside a pixel (a checkerboard) and at its corners (every second row and column)
    "checkerboard": lambda rng: (shuffled(rng, checkered(block(30, 30, 20, 20), 1)), scattered(rng, 200, 28, 52)),
    "every second row and column": lambda rng: (shuffled(rng, checkered(block(30, 30, 20, 20), 2)),
                                                scattered(rng, 200, 28, 52)),
    "every sought pixel on `there`": lambda rng: (block(10, 10, 20, 20), shuffled(rng, block(12, 12, 5, 5))),
    "one pixel": lambda rng: (block(200, 3, 1, 1), scattered(rng, 50, 0, 256)),
}


@pytest.mark.parametrize("name", NEAREST_CASES)
def test_nearest_is_the_first_pixel_at_the_least_distance(name):
    rng = np.random.default_rng(7)
    for _ in range(3):
        there, here = NEAREST_CASES[name](rng)
        there, here = joined(there), joined(here)
        assert nearest.nearest(there, here).tolist() == brute_nearest(there, here).tolist()


def plain_match(b, pa, na, pb, nb, x, y):
    """One solve call per piece of even sides, in order."""
    pairs_a, pairs_b = [], []
    ends_a, ends_b = np.cumsum(na) - na, np.cumsum(nb) - nb
    for i, j, n, m in zip(ends_a, ends_b, na, nb):
        if n != m:
            continue
        laid = points(x[i:i + n].tolist(), y[i:i + n].tolist(), [BLACK] * n)
        theirs = [b.points[k] for k in pb[j:j + m]]
        rows, cols = glimmora.solve(laid, theirs)
        pairs_a += pa[i + np.array(rows, np.intp)].tolist()
        pairs_b += pb[j + np.array(cols, np.intp)].tolist()
    return pairs_a, pairs_b


def pieces(rng, shapes, copies, uneven, drift=0):
    """Pieces as plan.chunks gives them: `copies` moved copies of each of
    `shapes` random shapes (both sides moved alike, but with `drift` the
    second side a few pixels more or less: another problem), shuffled, with
    `uneven` pieces of unequal sides among them."""
    made = []
    for _ in range(shapes):
        n = int(rng.integers(1, 10))
        side_a, side_b = rng.integers(0, 12, (2, n)), rng.integers(0, 12, (2, n))
        for _ in range(copies):
            step = rng.integers(0, 240, (2, 1))
            made.append((side_a + step, side_b + step + rng.integers(0, drift + 1, (2, 1))))
    for _ in range(uneven):
        made.append((rng.integers(0, 256, (2, int(rng.integers(1, 5)))), rng.integers(0, 256, (2, 6))))
    made = [made[k] for k in rng.permutation(len(made))]
    bx = np.concatenate([s[0] for _, s in made])
    by = np.concatenate([s[1] for _, s in made])
    b = types.SimpleNamespace(x=bx, y=by, points=points(bx.tolist(), by.tolist(), [(1, 2, 3)] * len(bx)))
    x = np.concatenate([s[0] for s, _ in made])
    y = np.concatenate([s[1] for s, _ in made])
    na = np.array([s.shape[1] for s, _ in made], np.intp)
    nb = np.array([s.shape[1] for _, s in made], np.intp)
    # pixel numbers of a out of order, so that a mix-up of places and numbers shows
    pa = rng.permutation(len(x)).astype(np.intp)
    pb = np.arange(len(bx), dtype=np.intp)
    return b, pa, na, pb, nb, x, y


@pytest.mark.parametrize("shapes, copies, uneven, drift", [(30, 8, 0, 0), (60, 1, 5, 0), (5, 40, 20, 0),
                                                           (0, 0, 3, 0), (20, 10, 0, 3)])
def test_pieces_of_one_shape_get_the_answer_of_their_own_call(shapes, copies, uneven, drift):
    rng = np.random.default_rng(shapes + copies + uneven)
    args = pieces(rng, shapes, copies, uneven, drift)
    got = plan.match(*args)
    assert [v.tolist() for v in got] == list(plain_match(*args))


def test_pieces_of_one_shape_make_one_call(monkeypatch):
    rng = np.random.default_rng(3)
    args = pieces(rng, 4, 25, 0)
    calls = []
    solve = glimmora.solve
    monkeypatch.setattr(plan.glimmora, "solve", lambda p, q: calls.append(len(p)) or solve(p, q))
    plan.match(*args)
    sizes = [n for n in args[2].tolist()]
    assert len(calls) <= 4 and all(n > 1 for n in calls) and sorted(set(calls)) == sorted({n for n in sizes if n > 1})


@pytest.mark.parametrize("lengths", [[3, 0, 2, 1], [0, 0, 4], [5, 0, 0], [], [1]])
def test_piece_of_numbers_each_value_by_its_piece(lengths):
    want = np.repeat(np.arange(len(lengths)), lengths)
    assert cutting.piece_of(np.array(lengths, np.intp)).tolist() == want.tolist()


@pytest.mark.parametrize("spread", [3, 40, 65536])
def test_middle_is_the_median_of_both_sides_sorted_together(spread):
    rng = np.random.default_rng(spread)
    n_a, n_b = rng.integers(2, 30, 400), rng.integers(2, 30, 400)
    sides = [[np.sort(rng.integers(0, spread, n)).astype(np.uint16) for n in ns] for ns in (n_a, n_b)]
    keys = [np.concatenate(s) for s in sides]
    starts = [np.cumsum(ns) - ns for ns in (n_a, n_b)]
    got = cutting.middle(keys[0], starts[0], n_a, keys[1], starts[1], n_b)
    want = [np.sort(np.concatenate((a, b)))[(len(a) + len(b)) // 2] for a, b in zip(*sides)]
    assert got.tolist() == want


def attached_by_every_pixel(s, small, l, large):
    """plan.attach's answer from pair_groups of the blobs' pixels, every
    merged pixel looked up."""
    owner = np.full(len(l), -1, np.int64)
    for j, blob in enumerate(large):
        owner[blob] = j
    got = {}
    groups = [[[sprite.points[k] for k in blob.tolist()] for blob in blobs]
              for sprite, blobs in ((s, small), (l, large))]
    for receiver, merged in glimmora.pair_groups(*groups):
        i = [k for k, blob in enumerate(small) if s.numbers(receiver[:1])[0] in blob][0]
        members = owner[l.numbers(merged)]
        got[i] = [int(j) for j in members[np.r_[True, members[1:] != members[:-1]]]]
    return got


def sprite_of(rng, n, spread=256):
    rgba = np.zeros((256, 256, 4), np.uint8)
    at = rng.choice(spread * spread, n, replace=False)
    rgba[at // spread, at % spread] = 255
    return Sprite(rgba, 128)


@pytest.mark.parametrize("pixels, small, large, spread", [
    (300, 5, 40, 256), (300, 5, 300, 256), (2000, 3, 7, 256), (1500, 400, 1200, 256), (400, 30, 350, 24),
    (60, 1, 60, 12), (3000, 2, 2900, 64),
])
def test_attached_blobs_by_their_centres(pixels, small, large, spread):
    """Blobs of many sizes, one pixel each among them, crowded into a corner
    where centres tie, and more than 256 of them (indices past one byte),
    against pair_groups of their pixels."""
    rng = np.random.default_rng(pixels + small + large + spread)
    s, l = sprite_of(rng, pixels, spread), sprite_of(rng, pixels + 50, spread)
    small = [np.sort(b) for b in np.array_split(rng.permutation(len(s)), small)]
    large = [b for b in np.array_split(rng.permutation(len(l)), large)]
    assert plan.attach(s, small, l, large) == attached_by_every_pixel(s, small, l, large)
    assert plan.attach(s, [], l, []) == {}
