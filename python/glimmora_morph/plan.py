"""The plan of the morph: which pixel of one image becomes which pixel of
the other. Blobs are paired, laid over each other, cut into chunks in that
shared layout, and each chunk pair is matched one to one by solve.
"""
import collections
import itertools

import numpy as np

import glimmora

from glimmora_morph import progress as display
from glimmora_morph.cutting import chunks, piece_of
from glimmora_morph.nearest import travelling
from glimmora_morph.pixels import BLACK, COLOUR, GRID, picked, points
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


def centres(sprite, blob_list):
    """Each blob as one Point at its integer centre (the mean position,
    remainder dropped, as pair_groups takes it), its colour the blob's index
    (red the low byte): pair_groups attaches groups by their centres alone."""
    if not blob_list:
        return []
    sizes = np.array([len(blob) for blob in blob_list], np.intp)
    every, starts = np.concatenate(blob_list), np.cumsum(sizes) - sizes
    x, y = (np.add.reduceat(v[every].astype(np.intp), starts) // sizes for v in (sprite.x, sprite.y))
    k = np.arange(len(blob_list))
    colours = zip((k & 255).tolist(), (k >> 8 & 255).tolist(), (k >> 16).tolist())
    return [[p] for p in points(x.tolist(), y.tolist(), colours)]


def blob_index(t):
    """The blob index that centres() put into a result tuple's colour."""
    r, g, b = t[COLOUR]
    return r | g << 8 | b << 16


def attach(sprite_small, small, sprite_large, large):
    """pair_groups(small, large) as {small blob index: [large blob indices]},
    the blobs given by their centres: the same pairs as the blobs' pixels,
    without tens of thousands of them going in and out."""
    attached = {}
    for receiver, merged in glimmora.pair_groups(centres(sprite_small, small), centres(sprite_large, large)):
        attached[blob_index(receiver[0])] = [blob_index(t) for t in merged]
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


Layout = collections.namedtuple("Layout", "x y")  # positions by pixel number


def laid_over(x, y, part, tx, ty, tpart):
    """The positions x, y moved onto the set tx, ty, part by part (part and
    tpart number the parts of both sides): each axis scaled and shifted so
    that both parts have the same mean and spread, rounded onto the grid.
    Laid over each other, two sets differ only in their layout, and solve
    pairs pixels that hold the same place in it instead of ordering them
    along the direction of travel. All parts at once: one NumPy pass instead
    of thousands of small ones."""
    def stats(v, p, n):
        mean = np.bincount(p, v) / n
        return mean, np.sqrt(np.maximum(np.bincount(p, v * v) / n - mean * mean, 0))

    moved = []
    counts = np.bincount(part), np.bincount(tpart)  # each part's pixels, for both axes
    for mine, theirs in ((x, tx), (y, ty)):
        mine, theirs = mine.astype(np.float64), theirs.astype(np.float64)
        (m0, s0), (m1, s1) = stats(mine, part, counts[0]), stats(theirs, tpart, counts[1])
        scale = np.divide(s1, s0, out=np.ones_like(s0), where=s0 > 1e-9)
        out = (mine - m0[part]) * scale[part] + m1[part]
        moved.append(np.clip(np.rint(out), 0, GRID - 1).astype(np.int64))
    return moved


def match(b, pa, na, pb, nb, x, y):
    """Pixel pairs (numbers into a, numbers into b) of the pieces whose two
    sides hold as many pixels, where x, y is pa laid over pb: solve pairs
    the two layouts of each such piece one to one. The pieces are pa, na,
    pb, nb as chunks() gives them; each one's pairs come in its place.

    solve's answer depends on the distances alone, which moving both sides
    of a piece by the same step leaves as they are: pieces that are the
    same shape up to such a move (most of them, in the inside of a shape)
    get the answer of one call. A piece of one pixel a side needs none."""
    even = na == nb
    mine_a, mine_b = np.flatnonzero(even[piece_of(na)]), np.flatnonzero(even[piece_of(nb)])
    sizes = na[even]
    starts = np.cumsum(sizes) - sizes
    owner = piece_of(sizes)  # each pixel's piece
    sides = [x[mine_a], y[mine_a], b.x[pb[mine_b]], b.y[pb[mine_b]]]
    # Each piece moved to the corner of the grid, both sides by the same step.
    corner = [np.minimum(*(np.minimum.reduceat(v, starts) for v in sides[k::2])) if len(sizes) else sides[k]
              for k in (0, 1)]
    moved = np.stack([v - corner[k % 2][owner] for k, v in enumerate(sides)]).astype(np.uint8)
    cols = np.zeros(len(mine_a), np.intp)  # each pixel's partner, as a place in its piece
    shapes = [(n, np.flatnonzero(sizes == n)) for n in np.unique(sizes).tolist() if n > 1]
    called = []  # per size: the pieces' places, the shapes' first pieces and each piece's shape
    for n, which in shapes:
        at = starts[which][:, None] + np.arange(n)  # (pieces, n): the places of each one's pixels
        # A shape's bytes as a dict key: cheaper than np.unique's sort of rows.
        rows, width, seen = moved[:, at].transpose(1, 0, 2).tobytes(), 4 * n, {}
        shape = np.array([seen.setdefault(rows[i:i + width], len(seen)) for i in range(0, len(rows), width)])
        # Shapes are numbered as they first come: a piece that raises the count is a first one.
        first = np.flatnonzero(np.r_[True, shape[1:] > np.maximum.accumulate(shape)[:-1]])
        called.append((n, at, first, shape))
    with display.bar(sum(len(first) for _, _, first, _ in called), "matching", "chunk") as progress:
        for (n, at, first, shape), (_, which) in zip(called, shapes):
            answers = np.empty((len(first), n), np.intp)
            for k, piece in enumerate(which[first].tolist()):
                i, j = starts[piece], starts[piece] + n
                laid = points(sides[0][i:j].tolist(), sides[1][i:j].tolist(), itertools.repeat(BLACK))
                # Even sides: rows come back as 0 .. n - 1, so only the partners matter.
                answers[k] = glimmora.solve(laid, picked(b.points, pb[mine_b[i:j]].tolist()))[1]
                if k % 64 == 63:  # a display's update costs as much as a small piece's call
                    progress.update(64)
            progress.update(len(first) % 64)
            cols[at] = answers[shape.reshape(-1)]
    return pa[mine_a], pb[mine_b[cols + starts[owner]]]


def parts(pieces):
    """The pixel numbers of all pieces of one side, and each one's piece."""
    return np.concatenate(pieces), piece_of([len(p) for p in pieces])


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
    piece_a, piece_b = piece_of(na), piece_of(nb)
    x, y = laid_over(layout.x[pa], layout.y[pa], piece_a, b.x[pb], b.y[pb], piece_b)
    matched = match(b, pa, na, pb, nb, x, y)
    uneven = na != nb
    spare = [pa[uneven[piece_a]], pb[uneven[piece_b]]]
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
