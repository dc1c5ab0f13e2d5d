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


HOLE = 9  # the most pixels of an enclosed background piece that the fill closes


def flooded(seeds, free, step, span):
    """`seeds` grown through the bits of `free` along one axis, both ways:
    the shifts by 1, 2, 4, ... steps reach a run of up to `span` pixels at
    once (a Kogge-Stone fill)."""
    ahead = behind = seeds
    pro_ahead = pro_behind = free
    k = step
    while k < span * step:
        ahead |= pro_ahead & (ahead << k)
        behind |= pro_behind & (behind >> k)
        pro_ahead &= pro_ahead << k
        pro_behind &= pro_behind >> k
        k <<= 1
    return ahead | behind


def upwards(seeds, free):
    """`seeds` (within `free`) grown towards the higher bits through each
    run of set bits of `free`: the carry of adding a seed runs up its run."""
    return (((free + seeds) ^ free) | seeds) & free


REVERSED = bytes(int(f"{k:08b}"[::-1], 2) for k in range(256))  # each byte's bits in reverse order


def reversed_bits(v, size):
    """The `size` bytes of v with their bits in reverse order."""
    return int.from_bytes(v.to_bytes(size, "little").translate(REVERSED)[::-1], "little")


def holes(mask, largest=HOLE):
    """Background pixels of the 4-connected background pieces of at most
    `largest` pixels that the frame's edge cannot reach: the holes that a
    ragged rim of pixels drifting apart encloses, of any shape, which the
    squares of gaps() miss where a corner of their ring is open."""
    h, w = mask.shape
    row = mask.stride
    free = ((1 << len(mask.seen)) - 1) ^ mask.bits  # background, the border included
    outside = edge_bits(h, w)
    # Along the rows both ways by the carry of an addition, the other way
    # on the bits reversed; along the columns by shifts. Once a step grows
    # nothing, the other axis's step before it has nothing more either.
    size = (len(mask.seen) + 7) // 8
    free_reversed = reversed_bits(free, size)
    first = True
    while True:
        grown = upwards(outside, free)
        grown |= reversed_bits(upwards(reversed_bits(grown, size), free_reversed), size)
        if grown == outside and not first:
            break
        first = False
        outside = flooded(grown, free, row, h + 2)
        if grown == outside:
            break
    if free == outside:
        return 0
    at = mask.places(free ^ outside)
    n = len(at)
    # Each enclosed pixel's neighbours among them (n where there is none),
    # and a label per pixel that takes the least of its neighbours' a round
    # at a time: after largest - 1 rounds every piece that small holds one
    # label. A label whose pixels border another label's belongs to a piece
    # still spreading, which is larger.
    near = np.full((4, n), n, np.intp)
    for k, d in enumerate((-row, row, -1, 1)):
        j = np.minimum(np.searchsorted(at, at + d), n - 1)
        there = at[j] == at + d
        near[k, there] = j[there]
    label = np.arange(n + 1)  # label[n]: no neighbour, larger than any
    for _ in range(largest - 1):
        label[:n] = np.minimum(label[:n], label[near].min(axis=0))
    mine = label[:n]
    spreading = np.zeros(n + 1, bool)
    spreading[mine[((label[near] != mine) & (near < n)).any(axis=0)]] = True
    small = (np.bincount(mine, minlength=n)[mine] <= largest) & ~spreading[mine]
    if not small.any():
        return 0
    bits = np.zeros(len(mask.seen), bool)
    bits[at[small]] = True
    return int.from_bytes(np.packbits(bits, bitorder="little").tobytes(), "little")


EDGES = {}  # the bordered frame's border as bits, by frame size


def edge_bits(h, w):
    if (h, w) not in EDGES:
        edge = np.ones((h + 2, w + 2), bool)
        edge[1:-1, 1:-1] = False
        EDGES[h, w] = int.from_bytes(np.packbits(edge.reshape(-1), bitorder="little").tobytes(), "little")
    return EDGES[h, w]


def fill(rgba, rounds=2):
    """Fills the thin gaps that moving pixels leave between neighbours that
    drifted apart: a background pixel whose neighbours above and below, or
    left and right, are both visible, or that lies in a pinhole of at most
    3 x 3 pixels, takes the mean colour and alpha of its visible neighbours.
    Two rounds also close the gaps that the first narrowed. Then every
    enclosed background piece of at most HOLE pixels is closed the same
    way, from its rim inwards."""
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
    found = holes(mask)
    while found:
        found = spread(rgba, pad, words, mask, found, mask.places(found))


def spread(rgba, pad, words, mask, found, at):
    """One round of the fill over the background pixels `at` (the bits
    `found` of the mask): each with a visible neighbour takes their mean.
    Returns the bits of those left waiting for a visible neighbour."""
    row = mask.stride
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
