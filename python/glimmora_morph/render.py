"""Rendering the frames: every pixel placed by interpolate_point_pairs,
then the thin gaps that moving pixels leave filled.
"""
import numpy as np

import glimmora

from glimmora_morph.fill import fill
from glimmora_morph.pixels import GRID, first_channels, picked, points, unpacked_rgba


class Renderer:
    """Draws the frame at any fraction t of the way from a to b.

    interpolate_point_pairs places every pixel and blends its colour. The
    alpha channel is blended here by the same single-precision arithmetic,
    and the pixels that the call kept (the first to reach each position) are
    found from the same positions, which is much cheaper than a second call
    over pairs that carry the alpha as their colour. Where the positions
    found here differ from the call's, that second call is made.

    The first and the last frame are the two images themselves: at t = 0
    and 1 every blend is exactly one of its ends.
    """

    def __init__(self, a, b, ia, ib, threshold):
        self.shape = a.shape
        self.threshold = threshold
        # The plan's arrays as they are: NumPy is slow to make an array of a
        # long list of ints.
        ia, ib = np.asarray(ia, np.intp), np.asarray(ib, np.intp)
        self.pairs = None  # the pairs as they are, made when a frame outside (0, 1) needs them
        self.alpha = a.rgba[ia, 3].astype(np.float32), b.rgba[ib, 3].astype(np.float32)
        self.sprites = a, b, ia, ib
        self.ends = {True: eased(a, b, ia, ib), False: (a.x[ia], a.y[ia], b.x[ib], b.y[ib])}
        # Each axis's start and step (exact in single precision), by whether
        # the frame lies between the two images.
        self.travel = {k: [(s.astype(np.float32), (e.astype(np.intp) - s).astype(np.float32))
                           for s, e in ((xa, xb), (ya, yb))] for k, (xa, ya, xb, yb) in self.ends.items()}
        xa, ya, xb, yb = self.ends[True]
        between = []
        for sprite, numbers, x, y in ((a, ia, xa, ya), (b, ib, xb, yb)):
            # New Points only for the ends that move: the rest are the sprite's own.
            moved = np.flatnonzero((x != sprite.x[numbers]) | (y != sprite.y[numbers]))
            colours = picked(sprite.colours, numbers[moved].tolist())
            new = points(x[moved].tolist(), y[moved].tolist(), colours)
            place = numbers.copy()
            place[moved] = len(sprite.points) + np.arange(len(moved))
            between.append(picked(sprite.points + new, place.tolist()))
        self.between = list(zip(*between))

    def frame(self, t, fill_holes=True):
        if t in (0, 1):  # every pixel of one image where it is, in its own colour
            out = self.image(t)
            if fill_holes:
                fill(out)
            return out
        placed = glimmora.interpolate_point_pairs(self.moving(t), t)
        x, y, rgba = unpacked_rgba(placed)
        on_grid = flat_index(x, y, GRID)
        # Blending two visible alphas can round just below the threshold.
        np.maximum(self.alphas(t, x, y, on_grid), self.threshold, out=rgba[:, 3])
        # One pixel is one 32-bit word: a single index per pixel takes NumPy's
        # fast path, which two index arrays of rows and columns do not.
        height, width = self.shape
        out = np.zeros(height * width, np.uint32)
        out[on_grid if width == GRID else flat_index(x, y, width)] = rgba.view(np.uint32)[:, 0]
        out = out.view(np.uint8).reshape(height, width, 4)
        if fill_holes:
            fill(out)
        return out

    def alphas(self, t, x, y, on_grid=None):
        """The blended alpha of each pixel that interpolate_point_pairs kept
        at fraction t, given the kept pixels' positions x, y (and, if the
        caller has them, their places y * 256 + x)."""
        travel = self.travel[0 < t < 1]
        t = np.float32(t)
        # From 0 to 1 every blend lies between its two ends (rounding is
        # monotonic), so clamping changes nothing: truncation alone.
        clamped = byte if not 0 <= t <= 1 else truncated
        column, row = (clamped(s + t * d) for s, d in travel)
        key = flat_index(column, row, GRID)
        kept = first_at_each(key)
        # np.take: NumPy's gather by an index array, for less work than [].
        if len(kept) != len(x) or not np.array_equal(
                np.take(key, kept), flat_index(x, y, GRID) if on_grid is None else on_grid):
            return self.alphas_by_call(t)
        start, end = self.alpha
        blend = np.take(end, kept)
        blend *= t
        rest = np.take(start, kept)
        rest *= np.float32(1) - t
        blend += rest
        return clamped(blend)

    def moving(self, t):
        """The pairs that interpolate_point_pairs places at fraction t."""
        if 0 < t < 1:
            return self.between
        if self.pairs is None:
            a, b, ia, ib = self.sprites
            self.pairs = list(zip(picked(a.points, ia.tolist()), picked(b.points, ib.tolist())))
        return self.pairs

    def image(self, t):
        """The frame at 0 or 1: the image itself, every visible pixel as it
        is (as interpolate_point_pairs places them there: each pixel of the
        image is in a pair)."""
        sprite = self.sprites[int(t)]
        out = np.zeros(self.shape + (4,), np.uint8)
        out[sprite.y, sprite.x] = sprite.rgba
        return out

    def alphas_by_call(self, t):
        a, b, ia, ib = self.sprites
        xa, ya, xb, yb = self.ends[0 < t < 1]
        start, end = (s.rgba[i, 3].tolist() for s, i in ((a, ia), (b, ib)))
        ends = [points(x.tolist(), y.tolist(), zip(v, v, v)) for x, y, v in ((xa, ya, start), (xb, yb, end))]
        return first_channels(glimmora.interpolate_point_pairs(list(zip(*ends)), float(t)))


def eased(a, b, ia, ib):
    """The ends of the pairs (ia, ib) for the frames between the two images:
    interpolate_point_pairs truncates, so a pixel moving left or up would
    step a whole pixel at the first frame, and one moving right or down
    reach its end a pixel early and wait there, the whole image at once. A
    pixel moving left or up starts one pixel further along (right or down),
    one moving right or down ends one pixel further: each value is then its
    true place plus an offset that runs from 0 to 1 (or 1 to 0) over the
    way, so the first and the last step are no larger than the others. At
    the grid's last row or column the end stays."""
    ends = []
    for start, end in ((a.x[ia], b.x[ib]), (a.y[ia], b.y[ib])):
        start, end = start.astype(np.intp), end.astype(np.intp)
        ends.append((start + ((end < start) & (start < GRID - 1)), end + ((end > start) & (end < GRID - 1))))
    (xa, xb), (ya, yb) = ends
    return xa, ya, xb, yb


def flat_index(x, y, width):
    """y * width + x of the uint8 arrays x, y, as NumPy's index type."""
    at = y.astype(np.intp)
    at *= width
    at += x
    return at


def first_at_each(key):
    """The places of the first of each value of `key` (ints 0-65535 of
    NumPy's index type), ascending. Each value's place is written into a
    table from the last place to the first, so that the first is written
    last and stays; a place that finds itself in the table is a first. A
    few passes over `key`, where a sort takes several more (bench/results.md).
    NumPy writes a repeated index in order; were it ever not to, a place
    would find a later one in the table, and the sort decides instead."""
    places = np.arange(len(key))
    table = np.empty(GRID * GRID, np.intp)
    table[key[::-1]] = places[::-1]
    first = np.take(table, key)
    if (first > places).any():
        return first_by_sort(key)
    return np.flatnonzero(first == places)


def first_by_sort(key):
    """first_at_each() by a stable sort, which is a radix sort for 16-bit
    values; the firsts are marked rather than sorted."""
    key = key.astype(np.uint16)
    order = key.argsort(kind="stable")
    if not len(key):
        return order
    ordered = key[order]
    first = np.zeros(len(key), bool)
    first[order[np.r_[True, ordered[1:] != ordered[:-1]]]] = True
    return np.flatnonzero(first)


def truncated(v):
    return v.astype(np.uint8)


def byte(v):
    """Single-precision values as glimmora turns them into coordinates and
    channels: clamped to 0-255 (NaN gives 0), then truncated."""
    return np.minimum(np.where(v > 0, v, np.float32(0)), np.float32(255)).astype(np.uint8)
