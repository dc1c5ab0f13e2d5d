"""The nearest pixel of the other image, found by pair_groups over
single-pixel groups: how the pixels of the plan's uneven chunks travel.
"""
import itertools
import operator

import numpy as np

import glimmora

from glimmora_morph.pixels import BLACK, points, unpacked

FIRST, SECOND = operator.itemgetter(0), operator.itemgetter(1)
chain = itertools.chain.from_iterable


def nearest(there, here):
    """For each pixel at x, y of `here` (x and y arrays), the place in
    `there` of the nearest pixel, by pair_groups over single-pixel groups.

    pair_groups attaches a group to the nearest centre, the lower index on a
    tie. So pixels at one position have the same nearest one, and of the
    pixels of `there` at one position only the first can win: each side
    goes in with one pixel a position, the first ones of `there` in their
    order, and the answer's tuples are traced back by position (x and y
    alone, read by C loops). Positions lie at whole distances 0, 1, the
    square root of 2, then 2 or more: a pixel of `here` with pixels of
    `there` at its own position, or else beside it, or else at a corner of
    it, has the first of those, without a call. And a pixel of `there`
    with all eight neighbours in `there` is never the nearest to a position
    off `there`: the neighbour a step towards it is nearer. Only the rest go
    in."""
    # Positions in the box that holds both sides, numbered row by row: the
    # tables are as large as the box, and the numbers fit in 16 bits, which
    # NumPy sorts stably by radix.
    x0, y0 = min(there[0].min(), here[0].min()), min(there[1].min(), here[1].min())
    width = max(there[0].max(), here[0].max()) - x0 + 1
    height = max(there[1].max(), here[1].max()) - y0 + 1

    def numbered(x, y):
        return (y - y0) * width + (x - x0)

    places, firsts = np.unique(numbered(*there).astype(np.uint16), return_index=True)
    near = np.full(width * height, -1, np.intp)  # by position: the place in `there` of the nearest pixel
    near[places] = firsts
    # Each position's first pixel of `there` (len(there) for none), in the
    # box with a rim of one free position around it.
    none = len(there[0])
    first = np.full((height + 2, width + 2), none, np.intp)
    first[places // width + 1, places % width + 1] = firsts
    taken = first < none
    inside = taken[1:-1, 1:-1].copy()
    for dy, dx in ((0, 0), (0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1), (2, 2)):
        inside &= taken[dy:dy + height, dx:dx + width]
    sought = numbered(*here)
    seen = np.zeros(width * height, bool)
    seen[sought] = True
    off = np.flatnonzero(seen & (near < 0))
    oy, ox = off // width + 1, off % width + 1
    for steps in (((0, 1), (2, 1), (1, 0), (1, 2)), ((0, 0), (0, 2), (2, 0), (2, 2))):  # beside, at a corner
        nearby = np.minimum.reduce([first[oy + dy - 1, ox + dx - 1] for dy, dx in steps])
        found = nearby < none
        near[off[found]] = nearby[found]
        off, oy, ox = off[~found], oy[~found], ox[~found]
    if len(off):
        order = np.sort(firsts[~inside.reshape(-1)[places]])
        answer = glimmora.pair_groups(single(there[0][order], there[1][order]),
                                      single(off % width + x0, off // width + y0))
        merged = list(map(SECOND, answer))
        near[numbered(*xy(list(chain(merged))))] = np.repeat(
            near[numbered(*xy(list(map(FIRST, map(FIRST, answer)))))], list(map(len, merged)))
    return near[sought]


def single(x, y):
    """Single-pixel groups (1-tuples of Points) at x, y (arrays)."""
    return list(zip(points(x.tolist(), y.tolist(), itertools.repeat(BLACK))))


def xy(tuples):
    """x and y of glimmora's result tuples, as arrays."""
    x, y = unpacked(tuples, colours=False)
    return x.astype(np.intp), y.astype(np.intp)


def travelling(spare, side, others, pair_of, layout, b):
    """The partners of the pixels `spare` of one side (0 for a, 1 for b):
    each travels with the pixel of the other side of its blob pair nearest
    to it where the blobs lie over each other (a in `layout`, b where it
    is), one search per blob pair. `others`: the other side's pixels by blob
    pair; `pair_of`: each side's blob pair by pixel number."""
    where = (layout, b)
    here, there = where[side], where[1 - side]
    found = np.empty(len(spare), np.intp)
    owner = pair_of[side][spare]
    order = np.argsort(owner, kind="stable")
    bounds = np.flatnonzero(np.r_[True, owner[order][1:] != owner[order][:-1], True]) if len(spare) else []
    for start, stop in zip(bounds[:-1], bounds[1:]):
        mine = order[start:stop]
        theirs = others[owner[mine[0]]]
        found[mine] = theirs[nearest((there.x[theirs], there.y[theirs]), (here.x[spare[mine]], here.y[spare[mine]]))]
    return found
