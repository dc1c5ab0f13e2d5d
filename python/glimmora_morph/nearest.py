"""The nearest pixel of the other image, found by pair_groups over
single-pixel groups: how the pixels of the plan's uneven chunks travel.
"""
import numpy as np

import glimmora

from glimmora_morph.pixels import colour_number, points


TAGS = []  # the colours of tagged(), made once for all its calls


def tagged(x, y):
    """Single-pixel groups at x, y (lists) whose colour carries the pixel's
    place in the list, so that glimmora's answers can be traced back even
    where two pixels share a position."""
    if len(TAGS) < len(x):
        TAGS[:] = [(k >> 16, (k >> 8) & 255, k & 255) for k in range(max(len(x), 2 * len(TAGS), 256))]
    return list(zip(points(x, y, TAGS[:len(x)])))  # groups of one: 1-tuples


def nearest(x, y, sx, sy):
    """For each position sx, sy, the place in x, y of the nearest position,
    found by pair_groups over single-pixel groups (all lists)."""
    found = [0] * len(sx)
    for receiver, merged in glimmora.pair_groups(tagged(x, y), tagged(sx, sy)):
        r = colour_number(receiver[0])
        for t in merged:
            found[colour_number(t)] = r
    return found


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
        near = nearest(there.x[theirs].tolist(), there.y[theirs].tolist(),
                       here.x[spare[mine]].tolist(), here.y[spare[mine]].tolist())
        found[mine] = theirs[np.array(near, np.intp)]
    return found
