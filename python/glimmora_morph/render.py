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
    found from the same positions: a second call over pairs that carry the
    alpha as their colour cost 94 M ARM instructions a frame. Where the
    positions found here differ from the call's, that second call is made.
    """

    def __init__(self, a, b, ia, ib, threshold):
        self.shape = a.shape
        self.threshold = threshold
        self.pairs = list(zip(picked(a.points, ia), picked(b.points, ib)))
        ia, ib = np.asarray(ia, np.intp), np.asarray(ib, np.intp)
        self.start = [a.x[ia].astype(np.float32), a.y[ia].astype(np.float32)]
        self.step = [b.x[ib] - a.x[ia], b.y[ib] - a.y[ia]]  # exact in single precision
        self.step = [d.astype(np.float32) for d in self.step]
        self.alpha = a.rgba[ia, 3].astype(np.float32), b.rgba[ib, 3].astype(np.float32)
        self.sprites = a, b, ia, ib

    def frame(self, t, fill_holes=True):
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

    def alphas(self, t, x, y):
        """The blended alpha of each pixel that interpolate_point_pairs kept
        at fraction t, given the kept pixels' positions x, y."""
        t = np.float32(t)
        places = [byte(s + t * d) for s, d in zip(self.start, self.step)]
        key = places[1].astype(np.int32) * GRID + places[0]
        kept = np.sort(np.unique(key, return_index=True)[1])  # the first pair at each position
        if len(kept) != len(x) or not np.array_equal(key[kept], y.astype(np.int32) * GRID + x):
            return self.alphas_by_call(t)
        start, end = self.alpha
        return byte(t * end[kept] + (np.float32(1) - t) * start[kept])

    def alphas_by_call(self, t):
        a, b, ia, ib = self.sprites
        start, end = (s.rgba[i, 3].tolist() for s, i in ((a, ia), (b, ib)))
        ends = [points(s.x[i].tolist(), s.y[i].tolist(), zip(v, v, v)) for s, i, v in ((a, ia, start), (b, ib, end))]
        return first_channels(glimmora.interpolate_point_pairs(list(zip(*ends)), float(t)))


def byte(v):
    """Single-precision values as glimmora turns them into coordinates and
    channels: clamped to 0-255 (NaN gives 0), then truncated."""
    return np.minimum(np.where(v > 0, v, np.float32(0)), np.float32(255)).astype(np.uint8)


def shifted(a):
    """The four neighbours of every pixel of `a`: above, below, left, right
    (zero outside)."""
    pad = np.pad(a, ((1, 1), (1, 1)) + ((0, 0),) * (a.ndim - 2))
    return pad[:-2, 1:-1], pad[2:, 1:-1], pad[1:-1, :-2], pad[1:-1, 2:]


def pinholes(seen):
    """Background pixels of pieces that fit in a 2 x 2 square whose ring of
    twelve pixels around it is all visible: the pinholes that pixels
    drifting apart leave inside a shape, which no image has."""
    h, w = seen.shape
    pad = np.pad(seen, 1)
    ring = np.ones((h - 1, w - 1), bool)  # by the 2 x 2 square's top-left pixel
    for dy in range(4):
        for dx in range(4):
            if not (1 <= dy <= 2 and 1 <= dx <= 2):
                ring &= pad[dy:dy + h - 1, dx:dx + w - 1]
    found = np.zeros_like(seen)
    for dy in (0, 1):
        for dx in (0, 1):
            found[dy:dy + h - 1, dx:dx + w - 1] |= ring
    return found & ~seen


def fill(rgba, rounds=2):
    """Fills the thin gaps that moving pixels leave between neighbours that
    drifted apart: a background pixel whose neighbours above and below, or
    left and right, are both visible, or that lies in a pinhole of at most
    2 x 2 pixels, takes the mean colour and alpha of its visible neighbours.
    Two rounds also close the gaps that the first narrowed."""
    for _ in range(rounds):
        seen = rgba[..., 3] > 0
        up, down, left, right = shifted(seen)
        ys, xs = np.nonzero(~seen & ((up & down) | (left & right)) | pinholes(seen))
        if not len(ys):
            return
        # The four neighbours of the holes only, not of every pixel (background adds 0).
        pad = np.pad(rgba, ((1, 1), (1, 1), (0, 0)))
        total = sum(pad[ys + dy, xs + dx].astype(np.uint16) for dy, dx in ((0, 1), (2, 1), (1, 0), (1, 2)))
        count = up[ys, xs].astype(np.uint16) + down[ys, xs] + left[ys, xs] + right[ys, xs]
        rgba[ys, xs] = (total // count[:, None]).astype(np.uint8)
