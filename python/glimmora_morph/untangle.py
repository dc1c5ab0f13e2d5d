"""The plan's crossed partners undone: two neighbouring pixels of one image
whose partners in the other lie the other way round swap them.
"""
import numpy as np

from glimmora_morph.pixels import GRID

PASSES = 2  # rounds of swaps at most: the first leaves few crossed, the second fewer


def untangled(a, b, ia, ib):
    """The pairs (ia, ib) with the partners of crossed neighbours swapped.

    Two pixels p and q side by side (left and right, or above and below) in
    either image, each in exactly one pair, whose partners P and Q lie in
    the opposite order along that axis, travel across each other: their
    travel differs by more than the distance of P and Q, which tears the
    shape in flight. Swapping partners lowers the sum of squared distances
    ((p - q) . (P - Q) < 0) and keeps every pixel paired as before. The
    swaps of one step involve disjoint neighbours (every other column or
    row), so that they can be made at once; the neighbours are found once,
    and each step reads and writes the partners by pixel."""
    ia, ib = np.asarray(ia, np.intp), np.array(ib, np.intp)  # ib is written: a copy
    once = (np.bincount(ia, minlength=len(a.x))[ia] == 1) & (np.bincount(ib, minlength=len(b.x))[ib] == 1)
    single = np.flatnonzero(once)
    partner = [np.full(len(a.x), -1, np.intp), np.full(len(b.x), -1, np.intp)]  # by pixel, of either side
    partner[0][ia[single]], partner[1][ib[single]] = ib[single], ia[single]
    steps = []  # (side, axis, pixels p, their neighbours q) of either image, disjoint within a step
    width = GRID + 1  # a spare column and row: no pixel has a neighbour there
    for side, here in enumerate((a, b)):
        mine = (ia, ib)[side][single]
        xs, ys = here.x[mine].astype(np.intp), here.y[mine].astype(np.intp)
        place = ys * width + xs
        at = np.full(width * width, -1, np.intp)  # pixel by place
        at[place] = mine
        for axis, (along, step) in enumerate(((xs, 1), (ys, width))):
            q = at[place + step]
            odd = (along & 1).astype(bool)
            for phase in (~odd, odd):
                k = np.flatnonzero(phase & (q >= 0))
                steps.append((side, axis, mine[k], q[k]))
    for _ in range(PASSES):
        swapped = 0
        for side, axis, p, q in steps:
            there = ((b.x, b.y), (a.x, a.y))[side][axis]
            mine, theirs = partner[side], partner[1 - side]
            p_end, q_end = mine[p], mine[q]
            crossed = np.flatnonzero(there[q_end] < there[p_end])
            if not len(crossed):
                continue
            p, q, p_end, q_end = p[crossed], q[crossed], p_end[crossed], q_end[crossed]
            mine[p], mine[q] = q_end, p_end
            theirs[q_end], theirs[p_end] = p, q
            swapped += len(crossed)
        if not swapped:
            break
    ib[single] = partner[0][ia[single]]
    return ia, ib
