"""The nearest pixel of the other image, found by pair_groups over
single-pixel groups: how the pixels of the plan's uneven chunks travel.
"""
import itertools
import operator

import numpy as np

import glimmora

from glimmora_morph.pixels import picked, points, unpacked

FIRST, SECOND = operator.itemgetter(0), operator.itemgetter(1)
chain = itertools.chain.from_iterable


TAGS = []  # the colours of tagged(), made once for all its calls


def tagged(x, y):
    """Single-pixel groups at x, y (lists) whose colour carries the pixel's
    place in the list, so that glimmora's answers can be traced back even
    where two pixels share a position."""
    if len(TAGS) < len(x):
        k = np.arange(max(len(x), 2 * len(TAGS), 256))
        TAGS[:] = zip((k >> 16).tolist(), ((k >> 8) & 255).tolist(), (k & 255).tolist())
    return list(zip(points(x, y, TAGS[:len(x)])))  # groups of one: 1-tuples


def nearest(pixels, sought):
    """For each pixel of `sought`, the place in `pixels` of the nearest one,
    found by pair_groups over single-pixel groups, as an array. Both are
    (groups, reader) as single() makes them; the answer's tuples are read
    by C loops, not per pixel in Python."""
    (groups, read), (sought_groups, read_sought) = pixels, sought
    answer = glimmora.pair_groups(groups, sought_groups)
    merged = list(map(SECOND, answer))
    found = np.zeros(len(sought_groups), np.intp)
    found[read_sought(list(chain(merged)))] = np.repeat(read(list(map(FIRST, map(FIRST, answer)))),
                                                        list(map(len, merged)))
    return found


def single(where, numbers):
    """The pixels `numbers` at their positions in `where` as single-pixel
    groups, and the reader of glimmora's tuples back into places in
    `numbers`. A sprite's own pixels lie one per position and are read by
    it; a layout's may share one and carry their place as their colour."""
    if not hasattr(where, "points"):
        return tagged(where.x[numbers].tolist(), where.y[numbers].tolist()), numbered
    place = np.zeros(len(where), np.intp)
    place[numbers] = np.arange(len(numbers))
    return list(zip(picked(where.points, numbers.tolist()))), lambda tuples: place[where.numbers(tuples)]


def numbered(tuples):
    """The tags of result tuples (their colours) as numbers."""
    rgb = unpacked(tuples)[2].astype(np.intp)
    return (rgb[:, 0] << 16) | (rgb[:, 1] << 8) | rgb[:, 2]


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
        found[mine] = theirs[nearest(single(there, theirs), single(here, spare[mine]))]
    return found
