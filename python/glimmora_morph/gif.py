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
MEDIANCUT = Image.Quantize.MEDIANCUT if hasattr(Image, "Quantize") else Image.MEDIANCUT
NO_DITHER = Image.Dither.NONE if hasattr(Image, "Dither") else Image.NONE
NEAREST = Image.Resampling.NEAREST if hasattr(Image, "Resampling") else Image.NEAREST

# The most frames the shared palette is made from (each at most 192 KiB).
PALETTE_SAMPLES = 64


def palette_frames(count):
    """The numbers of the frames that the shared palette is made from: every
    third and the last, or PALETTE_SAMPLES spread evenly over a long run."""
    picks = list(range(0, count, 3)) + [count - 1]
    if len(picks) > PALETTE_SAMPLES:
        picks = sorted({round(k * (count - 1) / (PALETTE_SAMPLES - 1)) for k in range(PALETTE_SAMPLES)})
    return picks


def palette(flat):
    """One palette of 255 colours for RGB images: with a shared palette
    every frame needs no colour table of its own."""
    return Image.fromarray(np.concatenate([np.asarray(f) for f in flat])).quantize(255, method=MEDIANCUT)


def changed_box(before, after):
    """The smallest rectangle (left, top, right, bottom) outside which two
    frames of one palette are equal; one pixel where they are equal."""
    diff = before != after
    rows, cols = np.nonzero(diff.any(axis=1))[0], np.nonzero(diff.any(axis=0))[0]
    if not len(rows):
        return 0, 0, 1, 1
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
        # Not interlaced, as in Pillow's own animations: 24 frames of two 256 x 256 icons take
        # 5.6 MB so (as with Pillow's writer), 6.1 MB interlaced.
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

    def block(self, left, top, width, height, centiseconds, screen_table):
        """The frame's bytes in the animation: its timing (no disposal, so
        what it does not cover stays), its place, and its own colour table
        only where it differs from the screen's."""
        flags, table = self.interlace, b""
        if self.table != screen_table:
            flags |= 0x80 | table_size(self.table)
            table = self.table
        return (b"!\xf9\x04" + struct.pack("<BHB", 0, centiseconds, 0) + b"\0"
                + b"," + struct.pack("<HHHHB", left, top, width, height, flags) + table + self.data)


def write_there_and_back(file, frames, count, duration, ends, scratch):
    """Writes `count` frames (P images of one size and palette, from the
    iterable `frames`) to the binary file `file` as a GIF that loops forever:
    forward, then backward without the two ends. The ends stay `ends` ms,
    every other frame `duration` ms (GIF counts in hundredths of a second).
    The backward half waits in the binary file `scratch` until the forward
    half is written."""
    back = []  # (offset, length) in scratch of frames count-2 down to 1, reversed
    previous = screen_table = None
    for k, image in enumerate(frames):
        centiseconds = (ends if k in (0, count - 1) else duration) // 10
        pixels = np.asarray(image)
        if previous is None:
            whole = Encoded(image)
            screen_table = whole.table
            screen = struct.pack("<HHBBB", image.width, image.height, 0x80 | table_size(screen_table), 0, 0)
            file.write(b"GIF89a" + screen + screen_table)
            file.write(b"!\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\0")  # loop forever
            file.write(whole.block(0, 0, image.width, image.height, centiseconds, screen_table))
        else:
            box = changed_box(previous[0], pixels)
            width, height = box[2] - box[0], box[3] - box[1]
            file.write(Encoded(image.crop(box)).block(*box[:2], width, height, centiseconds, screen_table))
            if k > 1:
                # Going back, frame k-1 follows frame k: the same rectangle, from k-1.
                offset = scratch.tell()
                scratch.write(Encoded(previous[1].crop(box)).block(*box[:2], width, height,
                                                                   duration // 10, screen_table))
                back.append((offset, scratch.tell() - offset))
        previous = pixels, image
    for offset, length in reversed(back):
        scratch.seek(offset)
        file.write(scratch.read(length))
    file.write(b";")
