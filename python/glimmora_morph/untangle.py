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
    swaps of one pass involve disjoint neighbours (every other column or
    row), so that they can be made at once."""
    ia, ib = np.array(ia, np.intp), np.array(ib, np.intp)  # copies: both sides swap
    once = (np.bincount(ia, minlength=len(a.x))[ia] == 1) & (np.bincount(ib, minlength=len(b.x))[ib] == 1)
    single = np.flatnonzero(once)
    for _ in range(PASSES):
        swapped = 0
        for mine, theirs, here, there in ((ia, ib, a, b), (ib, ia, b, a)):
            xs, ys = here.x[mine[single]], here.y[mine[single]]
            at = np.full((GRID + 1, GRID + 1), -1, np.intp)  # pair by position, a spare row and column
            at[ys, xs] = single
            for dx, dy in ((1, 0), (0, 1)):
                along = xs if dx else ys
                for phase in (0, 1):
                    first = (along & 1) == phase
                    k = single[first]
                    q = at[ys[first] + dy, xs[first] + dx]
                    k, q = k[q >= 0], q[q >= 0]
                    p_end, q_end = theirs[k], theirs[q]
                    if dx:
                        crossed = there.x[q_end].astype(np.intp) < there.x[p_end]
                    else:
                        crossed = there.y[q_end].astype(np.intp) < there.y[p_end]
                    k, q = k[crossed], q[crossed]
                    theirs[k], theirs[q] = theirs[q], theirs[k]
                    swapped += len(k)
        if not swapped:
            break
    return ia, ib
