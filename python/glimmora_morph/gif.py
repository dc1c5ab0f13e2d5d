"""The morph's animated GIF, written one frame at a time.

Pillow's own multi-frame writer keeps every frame until the end, which for
thousands of frames is gigabytes. Here Pillow encodes one frame at a time
(the rectangle in which it differs from the frame shown before it, as its
own writer also stores it), and the image block of that one-frame GIF goes
straight into the file: memory is that of two frames, whatever their number.
"""
import io
import struct

import numpy as np
from PIL import Image

# Pillow 9.1 moved these constants into enums; Pillow 8 (Debian 11, Raspberry
# Pi OS bullseye) has only the module-level names.
QUANTIZE = Image.Quantize if hasattr(Image, "Quantize") else Image
MEDIANCUT, FASTOCTREE = QUANTIZE.MEDIANCUT, QUANTIZE.FASTOCTREE
NO_DITHER = Image.Dither.NONE if hasattr(Image, "Dither") else Image.NONE
NEAREST = Image.Resampling.NEAREST if hasattr(Image, "Resampling") else Image.NEAREST

MARK = b"glimmora-morph"

# The most frames the shared palette is made from (each at most 192 KiB).
PALETTE_SAMPLES = 64


def palette_frames(count):
    """The numbers of the frames that the shared palette is made from: every
    third and the last, or PALETTE_SAMPLES spread evenly over a long run."""
    picks = list(range(0, count, 3)) + [count - 1]
    if len(picks) > PALETTE_SAMPLES:
        picks = sorted({round(k * (count - 1) / (PALETTE_SAMPLES - 1)) for k in range(PALETTE_SAMPLES)})
    return picks


# How the shared palette is chosen. Median cut splits the colour space
# where most pixels are and leaves few colours for a smooth gradient, which
# then shows bands; the octree keeps the gradient's steps.
METHOD = FASTOCTREE


def palette(flat, method=None):
    """One palette of 255 colours for RGB images (as a P image of one
    pixel, for quantize): with a shared palette every frame needs no colour
    table of its own."""
    pixels = Image.fromarray(np.concatenate([np.asarray(f) for f in flat]))
    chosen = pixels.quantize(255, method=METHOD if method is None else method)
    return chosen.crop((0, 0, 1, 1))


# The fewest pixels of a frame compared as 32-bit words (bench/results.md).
WORDS_FROM = 64 * 64


def changed_box(before, after):
    """The smallest rectangle (left, top, right, bottom) outside which two
    frames of one palette are equal; None where they are equal."""
    words = before.shape[1] % 4 == 0 and before.flags.c_contiguous and after.flags.c_contiguous
    if words and before.size >= WORDS_FROM:
        # Four pixels a 32-bit word: a quarter of the comparisons, in a few
        # more NumPy calls than pays on a small frame. The columns are the
        # bytes of the rows' differences or-ed together.
        diff = before.view(np.uint32) ^ after.view(np.uint32)
        rows = np.flatnonzero(diff.any(axis=1))
        if not len(rows):
            return None
        cols = np.flatnonzero(np.bitwise_or.reduce(diff[rows[0]:rows[-1] + 1], axis=0).view(np.uint8))
        return int(cols[0]), int(rows[0]), int(cols[-1]) + 1, int(rows[-1]) + 1
    diff = before != after
    rows, cols = np.nonzero(diff.any(axis=1))[0], np.nonzero(diff.any(axis=0))[0]
    if not len(rows):
        return None
    return int(cols[0]), int(rows[0]), int(cols[-1]) + 1, int(rows[-1]) + 1


def _skip_blocks(data, pos):
    """The position after the data sub-blocks that start at `pos`."""
    while data[pos]:
        pos += data[pos] + 1
    return pos + 1


def _table(data, pos, flags):
    """The colour table at `pos` if `flags` say there is one, and the position after it."""
    if not flags & 0x80:
        return b"", pos
    end = pos + 3 * (2 << (flags & 7))
    return data[pos:end], end


def table_size(table):
    """The size field of a colour table: 2 ** (field + 1) colours."""
    return (len(table) // 3).bit_length() - 2


class Encoded:
    """One frame as Pillow writes it in a GIF of its own: its colour table,
    and the image's interlace flag and LZW data."""

    def __init__(self, image):
        buf = io.BytesIO()
        # Not interlaced, as in Pillow's own animations: interlaced rows compress less.
        image.save(buf, "GIF", optimize=False, interlace=False)
        data = buf.getvalue()
        table, pos = _table(data, 13, data[10])
        while data[pos] == 0x21:  # extensions (a comment, timing): ours replace them
            pos = _skip_blocks(data, pos + 2)
        if data[pos] != 0x2C:
            raise ValueError("Pillow wrote a GIF without an image")
        flags = data[pos + 9]
        local, pos = _table(data, pos + 10, flags)
        self.table = local or table
        self.interlace = flags & 0x40
        self.data = data[pos:_skip_blocks(data, pos + 1)]  # LZW code size, sub-blocks

    def block(self, left, top, width, height, centiseconds, screen_table, transparent=None):
        """The frame's bytes in the animation: its timing, its place, and its
        own colour table only where it differs from the screen's. Without a
        `transparent` index nothing is disposed of (what the frame does not
        cover stays); with one, the frame's rectangle is cleared after it."""
        flags, table = self.interlace, b""
        if self.table != screen_table:
            flags |= 0x80 | table_size(self.table)
            table = self.table
        control = (0, 0) if transparent is None else (2 << 2 | 1, transparent)
        return (b"!\xf9\x04" + struct.pack("<BHB", control[0], centiseconds, control[1]) + b"\0"
                + b"," + struct.pack("<HHHHB", left, top, width, height, flags) + table + self.data)


def enlarged(image, scale):
    """`image` with every pixel made scale x scale pixels."""
    return image if scale == 1 else image.resize((image.width * scale, image.height * scale), NEAREST)


def union(box, other):
    """The smallest rectangle holding both (either may be None: no rectangle)."""
    if box is None or other is None:
        return box or other
    return min(box[0], other[0]), min(box[1], other[1]), max(box[2], other[2]), max(box[3], other[3])


def content_box(pixels, transparent):
    """The smallest rectangle outside which a frame is all `transparent`; None if it all is."""
    return changed_box(np.full_like(pixels, transparent), pixels)


def write_there_and_back(file, frames, count, duration, ends, scratch, scale=1, loop="bounce", transparent=None):
    """Writes `count` frames (P images of one size and palette, from the
    iterable `frames`), each pixel made scale x scale pixels, to the binary
    file `file` as a GIF that loops forever: forward, then backward without
    the two ends (`loop` "bounce"); only forward ("forward"), or forward
    once ("once", a GIF without the loop extension). The ends stay `ends`
    ms, every other frame `duration` ms (GIF counts in hundredths of a
    second). The backward half waits in the
    binary file `scratch` until the forward half is written.

    Each frame between the ends is stored once, for both ways: the rectangle
    in which it differs from the frame before it or from the one after it,
    which covers what changes coming from either side. With a
    `transparent` palette index, pixels of it are transparent: then each
    frame is its rectangle of other pixels, cleared once shown (GIF cannot
    otherwise turn a shown pixel transparent), and the screen's background
    is that index too. The rectangles are found on the frames as given and
    only they are enlarged: encoding is most of the work."""
    back = []  # (offset, length) in scratch of frames 1 to count-2
    screen_table = None
    previous = before = None  # frame k-1 as pixels and image, and what changed from k-2 to k-1

    def block(image, box, centiseconds, entire=False):
        s = scale
        if transparent is not None and not entire:
            box = content_box(np.asarray(image), transparent)
        if box is None:  # equal to both neighbours: one pixel (not an enlarged one) that shows the same
            box, s = (0, 0, 1, 1), 1
        place = (box[0] * s, box[1] * s, (box[2] - box[0]) * s, (box[3] - box[1]) * s)
        return Encoded(enlarged(image.crop(box), s)).block(*place, centiseconds, screen_table, transparent)

    for k, image in enumerate(frames):
        pixels = np.asarray(image)
        if previous is None:
            whole = Encoded(enlarged(image, scale))
            screen_table = whole.table
            width, height = image.width * scale, image.height * scale
            screen = struct.pack("<HHBBB", width, height, 0x80 | table_size(screen_table), transparent or 0, 0)
            file.write(b"GIF89a" + screen + screen_table)
            if loop != "once":
                file.write(b"!\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\0")  # loop forever
            file.write(b"!\xfe" + bytes([len(MARK)]) + MARK + b"\0")  # a comment: written by the morph
            # The first frame covers the screen: Pillow 8 shows colour 0, not the background, where none has been.
            file.write(block(image, (0, 0, image.width, image.height), ends // 10, entire=True)
                       if transparent is not None else whole.block(0, 0, width, height, ends // 10, screen_table))
        else:
            after = changed_box(previous[0], pixels)
            if k > 1:  # frame k-1 lies between the ends
                data = block(previous[1], union(before, after) if loop == "bounce" else before, duration // 10)
                file.write(data)
                if loop == "bounce":
                    back.append((scratch.tell(), len(data)))
                    scratch.write(data)
            before = after
        previous = pixels, image
    if previous is not None and k > 0:  # the last frame
        file.write(block(previous[1], before, ends // 10))
    for offset, length in reversed(back):
        scratch.seek(offset)
        file.write(scratch.read(length))
    file.write(b";")
