"""The fill of the frames: the thin gaps and pinholes that pixels drifting
apart leave inside a shape, closed with the colour of their neighbours.
"""
import numpy as np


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
    right, are both visible: the thin gaps that pixels drifting apart leave
    inside a shape, which no image has."""
    seen, row = mask.bits, mask.stride
    across = (seen << 1) & (seen >> 1)
    along = (seen << row) & (seen >> row)
    return (across | along) & (((1 << len(mask.seen)) - 1) ^ seen)


# The boxes (rows, columns) whose pockets the fill closes: 2 to 4 pixels a
# side, at most 12 pixels (a 4 x 4 hole stays open: it is no pinhole).
BOXES = [(high, wide) for high in (2, 3, 4) for wide in (2, 3, 4) if high * wide <= 12]


def pockets(mask):
    """Background pixels in a box of BOXES whose pixels around it (above,
    below, left and right of it, the corners aside) are all visible: the
    pinholes of any shape that pixels drifting apart leave inside a shape,
    also where a corner around them is open: background leaves its box
    only through the pixels beside it, never through a corner."""
    seen, row = mask.bits, mask.stride
    rows, columns = [seen], [seen]  # runs of k + 1 visible pixels along a row, down a column, by their first
    for k in range(1, 4):
        rows.append(rows[-1] & (seen >> k))
        columns.append(columns[-1] & (seen >> k * row))
    left = [c << 1 for c in columns]  # the runs left of a box, by the bit of its top left pixel
    found = 0
    for wide in (2, 3, 4):
        above = rows[wide - 1] << row
        # Each box by the bit of its top left pixel, the boxes of this width
        # gathered by how many rows they cover, then spread over their rows
        # (Horner's way) and their columns.
        covering = []
        for high in (4, 3, 2):
            if (high, wide) in BOXES:
                box = above & (rows[wide - 1] >> high * row) & left[high - 1] & (columns[high - 1] >> wide)
                covering.append(box | covering[-1] if covering else box)
        spread = 0
        for box in covering + covering[-1:]:  # every box covers its first two rows
            spread = (spread << row) | box
        for _ in range(wide - 1):
            spread |= spread << 1
        found |= spread
    return found & (((1 << len(mask.seen)) - 1) ^ seen)


def fill(rgba, rounds=2):
    """Fills the thin gaps that moving pixels leave between neighbours that
    drifted apart: a background pixel whose neighbours above and below, or
    left and right, are both visible takes the mean colour and alpha of its
    visible neighbours. Two rounds also close the gaps that the first
    narrowed. Then the pinholes, the pockets of background in the boxes of
    BOXES, are closed the same way, from their rim inwards."""
    h, w = rgba.shape[:2]
    row = w + 2
    pad = np.zeros((h + 2, row, 4), np.uint8)
    words = pad.view(np.uint32).reshape(-1)  # one pixel one word: a single index each
    mask = Mask(rgba[..., 3])
    for _ in range(rounds):
        found = gaps(mask)
        at = mask.places(found)
        if not len(at):
            break
        spread(rgba, pad, words, mask, found, at)
    found = pockets(mask)
    while found:
        found = spread(rgba, pad, words, mask, found, mask.places(found))


def spread(rgba, pad, words, mask, found, at):
    """One round of the fill over the background pixels `at` (the bits
    `found` of the mask): each with a visible neighbour takes their mean.
    Returns the bits of those left waiting for a visible neighbour."""
    row = mask.stride
    if rgba.flags.c_contiguous:  # a pixel a word: a copy of words, not of bytes four at a time
        words.reshape(-1, row)[1:-1, 1:-1] = rgba.view(np.uint32)[..., 0]
    else:
        pad[1:-1, 1:-1] = rgba
    near = (-row, row, -1, 1)  # above, below, left, right; background adds 0
    total = sum(words[at + d].view(np.uint8).reshape(-1, 4).astype(np.uint16) for d in near)
    count = sum(mask.seen[at + d].astype(np.uint16) for d in near)
    # The middle of an empty 3 x 3 square has no visible neighbour yet: it
    # waits for the next round.
    lone = count == 0
    waiting = 0
    if lone.any():
        waiting = sum(1 << int(k) for k in at[lone])
        found ^= waiting
        at, total, count = at[~lone], total[~lone], count[~lone]
    ys, xs = at // row - 1, at % row - 1
    rgba[ys, xs] = (total // count[:, None]).astype(np.uint8)
    # A filled pixel's alpha is the mean of at least one visible (non-zero)
    # alpha and is visible itself: the next round's mask without a pass.
    mask.bits |= found
    mask.seen[at] = True
    return waiting
