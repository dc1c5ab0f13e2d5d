"""Rendering the frames: every pixel placed by interpolate_point_pairs,
then the thin gaps that moving pixels leave filled.
"""
import numpy as np

import glimmora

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


def shifted(a):
    """The four neighbours of every pixel of `a`: above, below, left, right
    (zero outside)."""
    pad = np.pad(a, ((1, 1), (1, 1)) + ((0, 0),) * (a.ndim - 2))
    return pad[:-2, 1:-1], pad[2:, 1:-1], pad[1:-1, :-2], pad[1:-1, 2:]


class Mask:
    """Which pixels of an h x w frame are visible, as the bits of one Python
    int: the pixel at row r, column c is bit (r + 1) * stride + c + 1, each
    row and the frame itself bordered by background. A neighbour is then a
    shift by 1 or by the stride, and a whole-frame operation on 256 x 256
    pixels is one operation on an 8 KiB int, where NumPy's boolean arrays
    take two dozen passes over all pixels to find the pinholes."""

    def __init__(self, alpha):
        h, w = alpha.shape
        self.shape, self.stride = (h, w), w + 2
        seen = np.zeros((h + 2, w + 2), bool)
        np.greater(alpha, 0, out=seen[1:-1, 1:-1])
        self.seen = seen.reshape(-1)
        self.bits = int.from_bytes(np.packbits(self.seen, bitorder="little").tobytes(), "little")

    def places(self, bits):
        """The pixels of a mask (within the frame) as flat indices of the
        bordered frame, ascending."""
        data = np.frombuffer(bits.to_bytes((len(self.seen) + 7) // 8, "little"), np.uint8)
        full = np.flatnonzero(data)  # most bytes are empty
        one = np.unpackbits(data[full][:, None], axis=1, bitorder="little").astype(bool)
        return (full[:, None] * 8 + np.arange(8))[one]


def gaps(mask):
    """Background pixels whose neighbours above and below, or left and
    right, are both visible, and background pixels of pieces that fit in a 2
    x 2 square whose ring of twelve pixels around it is all visible, or in a
    3 x 3 square whose ring of sixteen is: the pinholes that pixels drifting
    apart leave inside a shape, which no image has."""
    seen, row = mask.bits, mask.stride
    across = (seen << 1) & (seen >> 1)
    along = (seen << row) & (seen >> row)
    # The ring by the bit of the pixel left of and above its square: the
    # rows above and below the square (four in a row each), and the pixels
    # left and right of its two rows.
    four = seen & (seen >> 1)
    four &= four >> 2
    ring = four & (four >> 3 * row)
    sides = seen & (seen >> 3)
    ring &= (sides >> row) & (sides >> 2 * row)
    square = ring | (ring << 1)
    square |= square << row
    # The same for 3 x 3 squares and their ring of sixteen.
    five = four & (seen >> 4)
    wide = five & (five >> 4 * row)
    sides = seen & (seen >> 4)
    wide &= (sides >> row) & (sides >> 2 * row) & (sides >> 3 * row)
    large = wide | (wide << 1) | (wide << 2)
    large |= (large << row) | (large << 2 * row)
    inside = ((1 << len(mask.seen)) - 1) ^ seen  # background, the border included
    return (across | along | ((square | large) << (row + 1))) & inside


def fill(rgba, rounds=2):
    """Fills the thin gaps that moving pixels leave between neighbours that
    drifted apart: a background pixel whose neighbours above and below, or
    left and right, are both visible, or that lies in a pinhole of at most
    3 x 3 pixels, takes the mean colour and alpha of its visible neighbours.
    Two rounds also close the gaps that the first narrowed."""
    h, w = rgba.shape[:2]
    row = w + 2
    pad = np.zeros((h + 2, row, 4), np.uint8)
    words = pad.view(np.uint32).reshape(-1)  # one pixel one word: a single index each
    mask = Mask(rgba[..., 3])
    for _ in range(rounds):
        found = gaps(mask)
        at = mask.places(found)
        if not len(at):
            return
        pad[1:-1, 1:-1] = rgba
        near = (-row, row, -1, 1)  # above, below, left, right; background adds 0
        total = sum(words[at + d].view(np.uint8).reshape(-1, 4).astype(np.uint16) for d in near)
        count = sum(mask.seen[at + d].astype(np.uint16) for d in near)
        # The middle of an empty 3 x 3 square has no visible neighbour yet: it
        # waits for the next round.
        lone = count == 0
        if lone.any():
            found ^= sum(1 << int(k) for k in at[lone])
            at, total, count = at[~lone], total[~lone], count[~lone]
        ys, xs = at // row - 1, at % row - 1
        rgba[ys, xs] = (total // count[:, None]).astype(np.uint8)
        # A filled pixel's alpha is the mean of at least one visible (non-zero)
        # alpha and is visible itself: the next round's mask without a pass.
        mask.bits |= found
        mask.seen[at] = True
