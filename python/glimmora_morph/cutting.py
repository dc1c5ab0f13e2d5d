"""The plan's chunks: the pixels of both images, laid over each other,
cut into small pieces along the same lines, all pieces at once.
"""
import numpy as np

from glimmora_morph.pixels import GRID


# A piece with more than this many times as many pixels on one side as on
# the other is cut no further: its pixels travel by distance (its parts
# would mostly be uneven too), and cutting it costs passes.
UNEVEN = 2


def chunks(a, b, pairs, limit):
    """Cuts the pixels pa of a and pb of b of every pair (pa, pb), laid over
    each other, into pieces of at most `limit` pixels a side (but see below),
    both sides along the same line, so neighbouring pixels of one image are
    matched to neighbouring pixels of the other. `a` and `b` need only
    positions x and y by pixel number (a Sprite or a Layout). Returns the
    pixel numbers of the pieces one after another, and each piece's length,
    for each side: pa, na, pb, nb.

    All pieces are cut at once, a level of cuts per round of whole-array
    passes (one by one, the NumPy calls on a few pixels each cost more than
    the cutting). A cut piece's two parts take its place, so the pieces
    keep the order that cutting pair by pair gives them."""
    pa = np.concatenate([p for p, _ in pairs]).astype(np.intp)
    pb = np.concatenate([p for _, p in pairs]).astype(np.intp)
    na = np.array([len(p) for p, _ in pairs], np.intp)
    nb = np.array([len(p) for _, p in pairs], np.intp)
    # Both sort keys of every pixel, x major and y major, carried along.
    keys_a = [(a.x[pa] * GRID + a.y[pa]).astype(np.uint16), (a.y[pa] * GRID + a.x[pa]).astype(np.uint16)]
    keys_b = [(b.x[pb] * GRID + b.y[pb]).astype(np.uint16), (b.y[pb] * GRID + b.x[pb]).astype(np.uint16)]
    whole = np.zeros(len(pairs), bool)  # pieces that stay as they are
    while True:
        small_side = np.minimum(na, nb)
        whole |= (np.maximum(na, nb) <= limit) | (small_side < 2) | (np.maximum(na, nb) > UNEVEN * small_side)
        cut = np.flatnonzero(~whole)
        if not len(cut):
            return pa, na, pb, nb
        ends_a, ends_b = np.cumsum(na), np.cumsum(nb)
        part_a, part_b = piece_of(na), piece_of(nb)
        mine_a, mine_b = ~whole[part_a], ~whole[part_b]
        n_a, n_b = na[cut], nb[cut]
        # Cut across the longer extent: sorted by the major axis, then the
        # minor. The major axis's extent is that of its key's high byte.
        sides = ((keys_a, ends_a - na), (keys_b, ends_b - nb))
        extent = [spread(k, starts, cut) for keys, starts in sides for k in keys]
        by_x = np.zeros(len(na), bool)
        by_x[cut] = extent[0] + extent[2] >= extent[1] + extent[3]
        # Each piece's pixels sorted (stably) by key: the pieces that stay
        # whole have key 0, so their order stays.
        key_a = np.where(mine_a, np.where(by_x[part_a], *keys_a), 0).astype(np.uint16)
        key_b = np.where(mine_b, np.where(by_x[part_b], *keys_b), 0).astype(np.uint16)
        oa, ob = in_order(part_a, key_a), in_order(part_b, key_b)
        pa, pb, key_a, key_b = pa[oa], pb[ob], key_a[oa], key_b[ob]
        keys_a, keys_b = [k[oa] for k in keys_a], [k[ob] for k in keys_b]
        # One cut line for both sides, at the median of both together: pixels
        # beside the line on either side are neighbours in the layout, so the
        # line leaves no seam. Where it would leave a side empty (the sides lie
        # apart, as at a shape's rim), a piece of up to 16 times the limit stays
        # whole, and a larger one is cut on both sides at the same fraction:
        # cutting small ones there made combs of thin strips along the rims.
        # (piece << 16) | key in 32 bits (pieces number fewer than 65,536), the
        # line too: a search by a value of another type would convert the keys.
        line = (cut.astype(np.uint32) << 16) | middle(key_a, ends_a[cut] - n_a, n_a, key_b, ends_b[cut] - n_b, n_b)
        key_a, key_b = ((part.astype(np.uint32) << 16) | key for part, key in ((part_a, key_a), (part_b, key_b)))
        ka = key_a.searchsorted(line) - (ends_a[cut] - n_a)
        kb = key_b.searchsorted(line) - (ends_b[cut] - n_b)
        apart = ~((0 < ka) & (ka < n_a) & (0 < kb) & (kb < n_b))
        small = apart & (np.maximum(n_a, n_b) <= 16 * limit)
        whole[cut[small]] = True
        even = apart & ~small
        ka[even] = n_a[even] // 2
        kb[even] = np.minimum(np.maximum(np.rint(n_b[even] * ka[even] / n_a[even]), 1), n_b[even] - 1)
        # Each cut piece becomes its first part and its second, in its place.
        split = cut[~small]
        ka, kb = ka[~small], kb[~small]
        into = np.ones(len(na), np.intp)
        into[split] = 2
        place = np.cumsum(into) - into
        na, nb, whole = (np.repeat(v, into) for v in (na, nb, whole))
        na[place[split]], nb[place[split]] = ka, kb
        na[place[split] + 1] -= ka
        nb[place[split] + 1] -= kb


def piece_of(lengths):
    """np.repeat(np.arange(len(lengths)), lengths): each value's piece, by
    counting the pieces that end before it (NumPy 1.19's repeat copies
    value by value)."""
    ends = np.cumsum(lengths)
    total = int(ends[-1]) if len(ends) else 0
    return np.cumsum(np.bincount(ends[:-1], minlength=total + 1)[:total])


def middle(key_a, start_a, n_a, key_b, start_b, n_b):
    """The median of both sides of each piece together: the key at place
    (n_a + n_b) // 2 of their keys in order, where each side's keys lie in
    order from start_a and start_b. Found without sorting them together:
    the number `low` of a's keys among the first `take` is halved towards
    the place where a's next key is no smaller than b's last one taken."""
    take = (n_a + n_b) // 2 + 1
    low, high = np.maximum(take - n_b, 0), np.minimum(take, n_a)
    going = low < high
    while going.any():
        i = (low + high) >> 1
        # Pieces already found read a place in bounds whose key is not used.
        up = going & (key_a[np.minimum(start_a + i, len(key_a) - 1)] < key_b[start_b + np.maximum(take - i - 1, 0)])
        low, high = np.where(up, i + 1, low), np.where(going & ~up, i, high)
        going = low < high
    # The median is the larger of the last key taken from each side (keys are
    # never negative: 0 stands for none taken from a side).
    last_a = np.where(low > 0, key_a[start_a + np.maximum(low - 1, 0)], 0)
    last_b = np.where(take > low, key_b[start_b + np.maximum(take - low - 1, 0)], 0)
    return np.maximum(last_a, last_b)


def in_order(part, key):
    """The order that sorts values by piece, then by key, stably. Each piece
    holds a pixel of each image, so piece numbers fit in 16 bits as keys
    (positions) do, and NumPy's stable sort of 16-bit values is a radix
    sort (cheaper than a sort by a 64-bit composite key): by key, then by
    piece."""
    by_key = key.argsort(kind="stable")
    return by_key[part.astype(np.uint16)[by_key].argsort(kind="stable")]


def spread(key, starts, pieces):
    """max - min of the high byte of key (the major axis) over the values of
    each of `pieces`, the pieces' values lying from `starts` on, one piece
    after another (all pieces are reduced: cheaper than picking some)."""
    starts = np.minimum(starts, len(key) - 1)  # a last piece of none (cut no further) reads any value
    high, low = np.maximum.reduceat(key, starts)[pieces], np.minimum.reduceat(key, starts)[pieces]
    return (high >> 8).astype(np.intp) - (low >> 8)
