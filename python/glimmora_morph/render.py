"""Rendering the frames: every pixel placed by interpolate_point_pairs,
then the thin gaps that moving pixels leave filled.
"""
import numpy as np

import glimmora

from glimmora_morph.pixels import first_channels, picked, unpacked


class Renderer:
    """Draws the frame at any fraction t of the way from a to b."""

    def __init__(self, a, b, ia, ib, threshold):
        self.shape = a.shape
        self.threshold = threshold
        self.pairs = list(zip(picked(a.points, ia), picked(b.points, ib)))
        self.alpha_pairs = list(zip(picked(a.alpha_points, ia), picked(b.alpha_points, ib)))

    def frame(self, t, fill_holes=True):
        placed = glimmora.interpolate_point_pairs(self.pairs, t)
        alphas = glimmora.interpolate_point_pairs(self.alpha_pairs, t)
        # Both calls saw the same positions, so they kept the same pixels.
        x, y, rgb = unpacked(placed)
        rgba = np.empty((len(placed), 4), np.uint8)
        rgba[:, :3] = rgb
        # Blending two visible alphas can round just below the threshold.
        rgba[:, 3] = np.maximum(first_channels(alphas), self.threshold)
        # One pixel is one 32-bit word: a single index per pixel takes NumPy's
        # fast path, which two index arrays of rows and columns do not.
        height, width = self.shape
        out = np.zeros(height * width, np.uint32)
        out[y.astype(np.intp) * width + x] = rgba.view(np.uint32)[:, 0]
        out = out.view(np.uint8).reshape(height, width, 4)
        if fill_holes:
            fill(out)
        return out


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
