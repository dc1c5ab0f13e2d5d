"""Rendering the frames: every pixel placed by interpolate_point_pairs,
then the thin gaps that moving pixels leave filled.
"""
import numpy as np

import glimmora

from glimmora_morph.pixels import GRID, first_channels, picked, points, unpacked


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
        self.pairs = list(zip(picked(a.points, ia.tolist()), picked(b.points, ib.tolist())))
        self.start = [a.x[ia].astype(np.float32), a.y[ia].astype(np.float32)]
        self.step = [b.x[ib] - a.x[ia], b.y[ib] - a.y[ia]]  # exact in single precision
        self.step = [d.astype(np.float32) for d in self.step]
        self.alpha = a.rgba[ia, 3].astype(np.float32), b.rgba[ib, 3].astype(np.float32)
        self.sprites = a, b, ia, ib

    def frame(self, t, fill_holes=True):
        if t in (0, 1) and not fill_holes:
            return self.end(t)
        placed = glimmora.interpolate_point_pairs(self.pairs, t)
        x, y, rgb = unpacked(placed)
        rgba = np.empty((len(placed), 4), np.uint8)
        rgba[:, :3] = rgb
        # Blending two visible alphas can round just below the threshold.
        rgba[:, 3] = np.maximum(self.alphas(t, x, y), self.threshold)
        # One pixel is one 32-bit word: a single index per pixel takes NumPy's
        # fast path, which two index arrays of rows and columns do not.
        height, width = self.shape
        out = np.zeros(height * width, np.uint32)
        out[y.astype(np.intp) * width + x] = rgba.view(np.uint32)[:, 0]
        out = out.view(np.uint8).reshape(height, width, 4)
        if fill_holes:
            fill(out)
        return out

    def end(self, t):
        """The first (t = 0) or the last frame: that image's visible pixels."""
        sprite = self.sprites[int(t)]
        out = np.zeros(self.shape + (4,), np.uint8)
        out[sprite.y, sprite.x] = sprite.rgba
        return out

    def alphas(self, t, x, y):
        """The blended alpha of each pixel that interpolate_point_pairs kept
        at fraction t, given the kept pixels' positions x, y."""
        t = np.float32(t)
        # From 0 to 1 every blend lies between its two ends (rounding is
        # monotonic), so clamping changes nothing: truncation alone.
        clamped = byte if not 0 <= t <= 1 else truncated
        places = [clamped(s + t * d) for s, d in zip(self.start, self.step)]
        key = places[1].astype(np.uint16) * np.uint16(GRID) + places[0]
        kept = first_at_each(key)
        if len(kept) != len(x) or not np.array_equal(key[kept], y.astype(np.uint16) * np.uint16(GRID) + x):
            return self.alphas_by_call(t)
        start, end = self.alpha
        return clamped(t * end[kept] + (np.float32(1) - t) * start[kept])

    def alphas_by_call(self, t):
        a, b, ia, ib = self.sprites
        start, end = (s.rgba[i, 3].tolist() for s, i in ((a, ia), (b, ib)))
        ends = [points(s.x[i].tolist(), s.y[i].tolist(), zip(v, v, v)) for s, i, v in ((a, ia, start), (b, ib, end))]
        return first_channels(glimmora.interpolate_point_pairs(list(zip(*ends)), float(t)))


def first_at_each(key):
    """The places of the first of each value of `key` (uint16), ascending.
    A stable sort of 16-bit values is a radix sort, and the firsts are
    marked rather than sorted: on the Pi's NumPy (Debian 11's) less work
    than np.unique's return_index and a sort, though not on a newer NumPy
    (bench/results.md)."""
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
    x 2 square whose ring of twelve pixels around it is all visible: the
    pinholes that pixels drifting apart leave inside a shape, which no image
    has."""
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
    inside = ((1 << len(mask.seen)) - 1) ^ seen  # background, the border included
    return (across | along | (square << (row + 1))) & inside


def fill(rgba, rounds=2):
    """Fills the thin gaps that moving pixels leave between neighbours that
    drifted apart: a background pixel whose neighbours above and below, or
    left and right, are both visible, or that lies in a pinhole of at most
    2 x 2 pixels, takes the mean colour and alpha of its visible neighbours.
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
        ys, xs = at // row - 1, at % row - 1
        rgba[ys, xs] = (total // count[:, None]).astype(np.uint8)
        # A filled pixel's alpha is the mean of at least one visible (non-zero)
        # alpha and is visible itself: the next round's mask without a pass.
        mask.bits |= found
        mask.seen[at] = True
