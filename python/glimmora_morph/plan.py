"""The plan of the morph: which pixel of one image becomes which pixel of
the other. Blobs are paired, laid over each other, cut into chunks in that
shared layout, and each chunk pair is matched one to one by solve.
"""
import collections
import itertools

import numpy as np

import glimmora

from glimmora_morph import progress as display
from glimmora_morph.nearest import travelling
from glimmora_morph.pixels import BLACK, GRID, picked, points
from glimmora_morph.untangle import untangled


def blobs(sprite, progress):
    """Every 8-connected blob of the sprite, as arrays of pixel numbers."""
    found = []
    rest = np.arange(len(sprite))
    for shift in range(0, GRID, 64):
        if shift == 0:  # every pixel as it is (grouping looks at positions only, not colours)
            turned = sprite.points
        elif len(rest):
            xs, ys = ((sprite.x[rest] - shift) % GRID).tolist(), sprite.y[rest].tolist()
            turned = points(xs, ys, itertools.repeat(BLACK))
        if len(rest):
            groups = glimmora.divide_into_groups(turned)
            found += [sprite.numbers(g, shift) for g in groups]
            taken = np.zeros(len(sprite), bool)
            for g in found:
                taken[g] = True
            rest = np.nonzero(~taken)[0]
        progress.update(1)
    return found


def as_groups(sprite, blob_list):
    return [picked(sprite.points, blob.tolist()) for blob in blob_list]


def attach(sprite_small, small, sprite_large, large):
    """pair_groups(small, large) as {small blob index: [large blob indices]}."""
    owner = np.full(len(sprite_small), -1, np.int64)
    for i, blob in enumerate(small):
        owner[blob] = i
    large_owner = np.full(len(sprite_large), -1, np.int64)
    for j, blob in enumerate(large):
        large_owner[blob] = j
    attached = collections.defaultdict(list)
    for receiver, merged in glimmora.pair_groups(as_groups(sprite_small, small), as_groups(sprite_large, large)):
        i = int(owner[sprite_small.numbers(receiver[:1])[0]])
        # The merged pixels come blob after blob: note where each blob starts.
        members = large_owner[sprite_large.numbers(merged)]
        attached[i] += [int(j) for j in members[np.r_[True, members[1:] != members[:-1]]]]
    return attached


def blob_pairs(a, b, progress):
    """Pairs (pixel numbers of a, pixel numbers of b) that cover every
    visible pixel of both sprites exactly once."""
    blobs_a, blobs_b = blobs(a, progress), blobs(b, progress)
    flip = len(blobs_a) > len(blobs_b)
    (s, small), (l, large) = ((b, blobs_b), (a, blobs_a)) if flip else ((a, blobs_a), (b, blobs_b))
    attached = attach(s, small, l, large)
    receivers = sorted(attached)
    lonely = [i for i in range(len(small)) if i not in attached]
    if lonely:  # blobs that received nothing join the nearest blob that did
        for r, joined in attach(s, [small[i] for i in receivers], s, [small[i] for i in lonely]).items():
            small[receivers[r]] = np.concatenate([small[receivers[r]]] + [small[lonely[k]] for k in joined])
    pairs = []
    for i in receivers:
        mine = small[i]
        theirs = np.concatenate([large[j] for j in attached[i]])
        pairs.append((theirs, mine) if flip else (mine, theirs))
    return pairs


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
        pieces = np.arange(len(na))
        part_a, part_b = np.repeat(pieces, na), np.repeat(pieces, nb)
        mine_a, mine_b = ~whole[part_a], ~whole[part_b]
        n_a, n_b = na[cut], nb[cut]
        # Cut across the longer extent: sorted by the major axis, then the
        # minor. The major axis's extent is that of its key's high byte.
        extent = [spread(k, m, n) for keys, m, n in ((keys_a, mine_a, n_a), (keys_b, mine_b, n_b)) for k in keys]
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
        both_part = np.concatenate((part_a[mine_a], part_b[mine_b]))
        both = np.concatenate((key_a[mine_a], key_b[mine_b]))
        both = both[in_order(both_part, both)]
        line = (cut.astype(np.int64) << 16) | both[np.cumsum(n_a + n_b) - (n_a + n_b) + (n_a + n_b) // 2]
        key_a, key_b = ((part.astype(np.int64) << 16) | key for part, key in ((part_a, key_a), (part_b, key_b)))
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


def in_order(part, key):
    """The order that sorts values by piece, then by key, stably. Each piece
    holds a pixel of each image, so piece numbers fit in 16 bits as keys
    (positions) do, and NumPy's stable sort of 16-bit values is a radix
    sort (cheaper than a sort by a 64-bit composite key): by key, then by
    piece."""
    by_key = key.argsort(kind="stable")
    return by_key[part.astype(np.uint16)[by_key].argsort(kind="stable")]


def spread(key, mine, lengths):
    """max - min of the high byte of key (the major axis) over each run of
    `lengths` values of key[mine]."""
    v = key[mine]
    starts = np.cumsum(lengths) - lengths
    return (np.maximum.reduceat(v, starts) >> 8).astype(np.intp) - (np.minimum.reduceat(v, starts) >> 8)


Layout = collections.namedtuple("Layout", "x y")  # positions by pixel number


def laid_over(x, y, part, tx, ty, tpart):
    """The positions x, y moved onto the set tx, ty, part by part (part and
    tpart number the parts of both sides): each axis scaled and shifted so
    that both parts have the same mean and spread, rounded onto the grid.
    Laid over each other, two sets differ only in their layout, and solve
    pairs pixels that hold the same place in it instead of ordering them
    along the direction of travel. All parts at once: one NumPy pass instead
    of thousands of small ones."""
    def stats(v, p):
        n = np.bincount(p)
        mean = np.bincount(p, v) / n
        return mean, np.sqrt(np.maximum(np.bincount(p, v * v) / n - mean * mean, 0))

    moved = []
    for mine, theirs in ((x, tx), (y, ty)):
        mine, theirs = mine.astype(np.float64), theirs.astype(np.float64)
        (m0, s0), (m1, s1) = stats(mine, part), stats(theirs, tpart)
        scale = np.divide(s1, s0, out=np.ones_like(s0), where=s0 > 1e-9)
        out = (mine - m0[part]) * scale[part] + m1[part]
        moved.append(np.clip(np.rint(out), 0, GRID - 1).astype(np.int64))
    return moved


def match(b, pa, na, pb, nb, x, y):
    """Pixel pairs (numbers into a, numbers into b) of the pieces whose two
    sides hold as many pixels, where x, y is pa laid over pb: solve pairs
    the two layouts of each such piece one to one. The pieces are pa, na,
    pb, nb as chunks() gives them; each one's pairs come in its place. Per
    piece only the call: NumPy works on all pieces at once."""
    even = na == nb
    mine_a, mine_b = np.flatnonzero(np.repeat(even, na)), np.flatnonzero(np.repeat(even, nb))
    sizes = na[even]
    laid = points(x[mine_a].tolist(), y[mine_a].tolist(), itertools.repeat(BLACK))
    theirs = picked(b.points, pb[mine_b].tolist())
    rows, cols = [], []  # places in each piece, made places in pa and pb below
    ends = np.cumsum(sizes).tolist()
    starts = [0] + ends[:-1]
    with display.bar(len(sizes), "matching", "chunk") as progress:
        # 64 pieces a step: a display's update costs as much as a small piece's call.
        for first in range(0, len(ends), 64):
            bounds = zip(starts[first:first + 64], ends[first:first + 64])
            for r, c in itertools.starmap(glimmora.solve, ((laid[i:j], theirs[i:j]) for i, j in bounds)):
                rows += r
                cols += c
            progress.update(min(64, len(ends) - first))
    # solve pairs every pixel of a piece whose sides are even: n pairs each.
    offsets = np.repeat(np.cumsum(sizes) - sizes, sizes)
    return pa[mine_a[np.array(rows, np.intp) + offsets]], pb[mine_b[np.array(cols, np.intp) + offsets]]


def parts(pieces):
    """The pixel numbers of all pieces of one side, and each one's piece."""
    return np.concatenate(pieces), np.repeat(np.arange(len(pieces)), [len(p) for p in pieces])


def laid_pairs(a, b, pairs, chunk):
    """Matched and travelling pixel pairs of the blob pairs (pa, pb), each pa
    no larger than its pb: the smaller side is laid over the larger, whose
    pixels keep their own positions, so that rounding the layout onto the
    grid loses nothing of the larger side.

    Chunks of as many pixels on both sides are matched one to one; the
    pixels of every other chunk travel by distance (travelling): matched
    within such a chunk, the surplus with its own few pixels, it gathered
    into a clump that drifted apart from its neighbours and opened slits
    between them where the shapes differ."""
    none = np.zeros(0, np.intp)
    if not pairs:
        return (none, none), (none, none)
    (ka, part), (kb, tpart) = parts([pa for pa, _ in pairs]), parts([pb for _, pb in pairs])
    layout = Layout(a.x.copy(), a.y.copy())  # blobs are disjoint: one layout holds them all
    layout.x[ka], layout.y[ka] = laid_over(a.x[ka], a.y[ka], part, b.x[kb], b.y[kb], tpart)
    pa, na, pb, nb = chunks(layout, b, pairs, chunk)
    pieces = np.arange(len(na))
    x, y = laid_over(layout.x[pa], layout.y[pa], np.repeat(pieces, na), b.x[pb], b.y[pb], np.repeat(pieces, nb))
    matched = match(b, pa, na, pb, nb, x, y)
    uneven = na != nb
    spare = [pa[np.repeat(uneven, na)], pb[np.repeat(uneven, nb)]]
    pair_of = np.full(len(a), -1, np.intp), np.full(len(b), -1, np.intp)
    pair_of[0][ka], pair_of[1][kb] = part, tpart
    others = [[pb for _, pb in pairs], [pa for pa, _ in pairs]]
    # The side with more such pixels first, then the other side's that no pair holds yet.
    first = int(len(spare[1]) > len(spare[0]))
    found = travelling(spare[first], first, others[first], pair_of, layout, b)
    held = np.zeros(len(b) if first == 0 else len(a), bool)
    held[found] = True
    rest = spare[1 - first][~held[spare[1 - first]]]
    more = travelling(rest, 1 - first, others[1 - first], pair_of, layout, b)
    if first:  # found: a's partners of b's pixels; more: b's partners of the rest of a
        return matched, (np.concatenate([found, rest]), np.concatenate([spare[1], more]))
    return matched, (np.concatenate([spare[0], more]), np.concatenate([found, rest]))


def plan(a, b, chunk, clock):
    """Every pixel pair of the morph as two arrays of pixel numbers (of a and
    of b), matched pairs first so that they win a position that a surplus
    pixel also reaches. Coarse to fine: each blob is
    laid over its partner, both are cut into chunks in that shared layout,
    and each chunk pair is matched laid over each other; last, neighbours
    whose partners cross swap them."""
    with clock("grouping"), display.bar(8, "grouping", "pass") as progress:
        pairs = blob_pairs(a, b, progress)
    with clock("matching"):
        (grow, grow_extra) = laid_pairs(a, b, [(pa, pb) for pa, pb in pairs if len(pa) <= len(pb)], chunk)
        (shrink, shrink_extra) = laid_pairs(b, a, [(pb, pa) for pa, pb in pairs if len(pa) > len(pb)], chunk)
        ia = np.concatenate([grow[0], shrink[1], grow_extra[0], shrink_extra[1]])
        ib = np.concatenate([grow[1], shrink[0], grow_extra[1], shrink_extra[0]])
        return untangled(a, b, ia, ib)
