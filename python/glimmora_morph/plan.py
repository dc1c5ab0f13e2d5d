"""The plan of the morph: which pixel of one image becomes which pixel of
the other. Blobs are paired, laid over each other, cut into chunks in that
shared layout, and each chunk pair is matched one to one by solve.
"""
import collections
import itertools

import numpy as np
from tqdm import tqdm

import glimmora

from glimmora_morph.pixels import BLACK, GRID, colour_of, picked, points


def blobs(sprite, progress):
    """Every 8-connected blob of the sprite, as arrays of pixel numbers."""
    found = []
    rest = np.arange(len(sprite))
    for shift in range(0, GRID, 64):
        if len(rest):
            xs, ys = ((sprite.x[rest] - shift) % GRID).tolist(), sprite.y[rest].tolist()
            turned = points(xs, ys, itertools.repeat(BLACK))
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


def chunks(a, pa, b, pb, limit):
    """Cuts the pixels pa of a and pb of b, laid over each other, into
    pieces of at most `limit` pixels a side (but see below), both sides
    along the same line, so neighbouring pixels of one image are matched to
    neighbouring pixels of the other. `a` and `b` need only positions x and
    y by pixel number (a Sprite or a Layout)."""
    if max(len(pa), len(pb)) <= limit or min(len(pa), len(pb)) < 2:
        return [(pa, pb)]
    xa, ya, xb, yb = a.x[pa], a.y[pa], b.x[pb], b.y[pb]
    # Cut across the longer extent: sorted by the major axis, then the minor.
    if xa.max() - xa.min() + xb.max() - xb.min() >= ya.max() - ya.min() + yb.max() - yb.min():
        key_a, key_b = xa * GRID + ya, xb * GRID + yb
    else:
        key_a, key_b = ya * GRID + xa, yb * GRID + xb
    oa, ob = key_a.argsort(kind="stable"), key_b.argsort(kind="stable")
    pa, pb, key_a, key_b = pa[oa], pb[ob], key_a[oa], key_b[ob]
    # One cut line for both sides, at the median of both together: pixels
    # beside the line on either side are neighbours in the layout, so the
    # line leaves no seam. Where it would leave a side empty (the sides lie
    # apart, as at a shape's rim), a piece of up to 16 times the limit stays
    # whole, and a larger one is cut on both sides at the same fraction:
    # cutting small ones there made combs of thin strips along the rims
    # (tears 3.7 -> 2.7 %, holes 0.021 -> 0.006 %, median of 8 pairs at 256 px).
    both = np.concatenate((key_a, key_b))
    cut = np.partition(both, len(both) // 2)[len(both) // 2]
    ka, kb = int(key_a.searchsorted(cut)), int(key_b.searchsorted(cut))
    if not (0 < ka < len(pa) and 0 < kb < len(pb)):
        if max(len(pa), len(pb)) <= 16 * limit:
            return [(pa, pb)]
        ka = len(pa) // 2
        kb = min(max(round(len(pb) * ka / len(pa)), 1), len(pb) - 1)
    return chunks(a, pa[:ka], b, pb[:kb], limit) + chunks(a, pa[ka:], b, pb[kb:], limit)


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


def tagged(x, y):
    """Single-pixel groups at x, y whose colour carries the pixel's place in
    the list, so that glimmora's answers can be traced back even where two
    pixels share a position."""
    tags = [(k >> 16, (k >> 8) & 255, k & 255) for k in range(len(x))]
    return list(zip(points(x.tolist(), y.tolist(), tags)))  # groups of one: 1-tuples


def tag(t):
    r, g, b = colour_of(t)
    return (r << 16) | (g << 8) | b


def nearest(x, y, sx, sy):
    """For each position sx, sy, the place in x, y of the nearest position,
    found by pair_groups over single-pixel groups."""
    found = np.empty(len(sx), np.int64)
    for receiver, merged in glimmora.pair_groups(tagged(x, y), tagged(sx, sy)):
        found[[tag(t) for t in merged]] = tag(receiver[0])
    return found


def parts(pieces):
    """The pixel numbers of all pieces of one side, and each one's piece."""
    return np.concatenate(pieces), np.repeat(np.arange(len(pieces)), [len(p) for p in pieces])


def match(a, pa, b, pb, x, y):
    """Pixel pairs (numbers into a, numbers into b) that use every pixel of
    pa and pb, where x, y is pa laid over pb: solve pairs the two layouts
    one to one, and every surplus pixel of the larger side travels with the
    pixel of the other side nearest to it in the shared layout."""
    rows, cols = glimmora.solve(points(x.tolist(), y.tolist(), itertools.repeat(BLACK)),
                                picked(b.points, pb.tolist()))
    rows, cols = np.asarray(rows, np.int64), np.asarray(cols, np.int64)
    ma, mb = pa[rows], pb[cols]
    if len(pa) > len(pb):
        spare = np.delete(np.arange(len(pa)), rows)
        extra = (pa[spare], pb[nearest(b.x[pb], b.y[pb], x[spare], y[spare])])
    elif len(pb) > len(pa):
        spare = np.delete(np.arange(len(pb)), cols)
        extra = (pa[nearest(x, y, b.x[pb[spare]], b.y[pb[spare]])], pb[spare])
    else:
        extra = (pa[:0], pb[:0])
    return (ma, mb), extra


def laid_pairs(a, b, pairs, chunk):
    """Matched and surplus pixel pairs of the blob pairs (pa, pb), each pa
    no larger than its pb: the smaller side is laid over the larger, whose
    pixels keep their own positions, so that rounding the layout onto the
    grid loses nothing of the larger side."""
    if not pairs:
        return [], []
    (ka, part), (kb, tpart) = parts([pa for pa, _ in pairs]), parts([pb for _, pb in pairs])
    layout = Layout(a.x.copy(), a.y.copy())  # blobs are disjoint: one layout holds them all
    layout.x[ka], layout.y[ka] = laid_over(a.x[ka], a.y[ka], part, b.x[kb], b.y[kb], tpart)
    pieces = [piece for pa, pb in pairs for piece in chunks(layout, pa, b, pb, chunk)]
    (ka, part), (kb, tpart) = parts([pa for pa, _ in pieces]), parts([pb for _, pb in pieces])
    x, y = laid_over(layout.x[ka], layout.y[ka], part, b.x[kb], b.y[kb], tpart)
    ends = np.cumsum([len(pa) for pa, _ in pieces])[:-1]
    matched, extra = [], []
    for (pa, pb), px, py in zip(tqdm(pieces, desc="matching", unit="chunk"), np.split(x, ends), np.split(y, ends)):
        m, e = match(a, pa, b, pb, px, py)
        matched.append(m)
        extra.append(e)
    return matched, extra


def plan(a, b, chunk, clock):
    """Every pixel pair of the morph, matched pairs first so that they win a
    position that a surplus pixel also reaches. Coarse to fine: each blob is
    laid over its partner, both are cut into chunks in that shared layout,
    and each chunk pair is matched laid over each other."""
    with clock("grouping"), tqdm(total=8, desc="grouping", unit="pass") as progress:
        pairs = blob_pairs(a, b, progress)
    with clock("matching"):
        grow, grow_extra = laid_pairs(a, b, [(pa, pb) for pa, pb in pairs if len(pa) <= len(pb)], chunk)
        shrink, shrink_extra = laid_pairs(b, a, [(pb, pa) for pa, pb in pairs if len(pa) > len(pb)], chunk)
        ia = np.concatenate([m[0] for m in grow] + [m[1] for m in shrink] +
                            [e[0] for e in grow_extra] + [e[1] for e in shrink_extra])
        ib = np.concatenate([m[1] for m in grow] + [m[0] for m in shrink] +
                            [e[1] for e in grow_extra] + [e[0] for e in shrink_extra])
    return ia.tolist(), ib.tolist()
