"""The pixels as glimmora sees them: Point-like records going in, result
tuples (x, y, (r, g, b)) coming out, and the visible pixels of one image in
both forms. Every reading of the result tuples' layout is here.
"""
import collections
import itertools

import numpy as np

GRID = 256  # glimmora's coordinates are 0-255
BLACK = (0, 0, 0)  # grouping looks at positions only
Point = collections.namedtuple("Point", "x y color")
X, Y, COLOUR = 0, 1, 2  # the fields of a result tuple


def points(xs, ys, colors):
    """Points of the parallel iterables xs, ys, colors, as a list.
    Point(x, y, color) runs the named tuple's __new__, a Python function;
    tuple's own constructor makes the same object in C, and reading an image
    makes tens of thousands of them. map hands it the type itself, with
    less work than a functools.partial of it."""
    return list(map(tuple.__new__, itertools.repeat(Point), zip(xs, ys, colors)))


def picked(items, numbers):
    """items[k] for every k of the list `numbers`, as a list (by C loops)."""
    return list(map(items.__getitem__, numbers))


def unpacked(tuples, colours=True):
    """x and y of glimmora's result tuples as uint8 arrays, and with
    `colours` their (r, g, b) as an array of shape (n, 3). The fields are
    read by C loops, not by Python code per value (see _flat)."""
    if not colours:
        fields = _flat(tuples, 3)
        return tuple(np.frombuffer(bytes(fields[k::3]), np.uint8) for k in (X, Y))
    return _read(tuples, 3)


def unpacked_rgba(tuples):
    """unpacked(), with the colours in the first three channels of an
    array of shape (n, 4) whose fourth (alpha) is left to the caller: each
    channel is copied once, where a copy of the (n, 3) array into it costs
    several times the work."""
    return _read(tuples, 4)


def _read(tuples, channels):
    rgb = np.empty((len(tuples), channels), np.uint8)
    fields = _flat(tuples, 3)
    x, y = (np.frombuffer(bytes(fields[k::3]), np.uint8) for k in (X, Y))
    values = np.frombuffer(bytes(_flat(fields[COLOUR::3], 3)), np.uint8)
    for c in range(3):
        rgb[:, c] = values[c::3]
    return x, y, rgb


def _flat(tuples, width):
    """The items of the tuples (each of `width` items) one after another in
    one list: list.extend takes a tuple's items without an iterator, where
    zip or itertools.chain make one per tuple, and deque(..., 0) runs the
    extends without keeping their results. About two thirds of zip's work
    (bench/results.md); bytes() then reads a field's ints from a slice."""
    flat = []
    collections.deque(map(flat.extend, tuples), 0)
    if len(flat) != width * len(tuples):
        raise ValueError(f"expected tuples of {width} items")
    return flat


def first_channels(tuples):
    """The first colour channel of each result tuple, as a uint8 array."""
    return np.frombuffer(bytes(map(_first_channel, tuples)), np.uint8)


def _first_channel(t):
    return t[COLOUR][0]


def colour_number(t):
    """The colour of one result tuple as one number, (r << 16) | (g << 8) | b."""
    r, g, b = t[COLOUR]
    return (r << 16) | (g << 8) | b


class Sprite:
    """The visible pixels of one image: positions, colours and alpha, and the
    same pixels as Point-like objects for glimmora (with the RGB colour)."""

    def __init__(self, rgba, threshold):
        ys, xs = np.nonzero(rgba[..., 3] >= threshold)
        self.shape = rgba.shape[:2]
        self.x, self.y = xs, ys
        self.rgba = rgba[ys, xs]
        self.index = np.full((GRID, GRID), -1, np.int64)  # [y, x] -> pixel number
        self.index[ys, xs] = np.arange(len(xs))
        x, y, (r, g, b) = xs.tolist(), ys.tolist(), self.rgba[:, :3].T.tolist()
        self.colours = list(zip(r, g, b))  # each Point's own colour tuple
        self.points = points(x, y, self.colours)

    def __len__(self):
        return len(self.points)

    def numbers(self, tuples, shift=0):
        """Pixel numbers of glimmora's result tuples (x, y, colour), whose x
        was turned left by `shift` columns."""
        x, y = unpacked(tuples, colours=False)
        return self.index[y, (x.astype(np.intp) + shift) % GRID]

