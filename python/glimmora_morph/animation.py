"""The morph's animation as APNG or animated WebP, written one frame at a
time in full colour (and full alpha where the background is transparent).

As with the GIF, each frame after the first is stored as the rectangle in
which it changes, replacing what was there (alpha included), so memory is
that of two frames whatever their number. Going there and back, a frame
between the two ends is stored once, as the rectangle in which it differs
from either neighbour, and its bytes are repeated for the way back. The
container is written here; Pillow encodes each rectangle of a WebP.
"""
import io
import struct
import zlib

import numpy as np
from PIL import Image

MARK = b"glimmora-morph"  # in every animation the morph writes: see target.py
BOUNCE, FORWARD, ONCE = "bounce", "forward", "once"


def changed_box(before, after):
    """The smallest rectangle (left, top, right, bottom) outside which two
    frames are equal; None where they are equal."""
    diff = (before != after).any(axis=2)
    rows, cols = np.nonzero(diff.any(axis=1))[0], np.nonzero(diff.any(axis=0))[0]
    if not len(rows):
        return None
    return int(cols[0]), int(rows[0]), int(cols[-1]) + 1, int(rows[-1]) + 1


def union(box, other):
    if box is None or other is None:
        return box or other
    return min(box[0], other[0]), min(box[1], other[1]), max(box[2], other[2]), max(box[3], other[3])


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


class Apng:
    """APNG: each rectangle deflated as PNG rows (a frame's pixels are
    scale x scale squares: a row that repeats the one above is all zeros
    filtered "up", and the first row of a square filtered "sub" is zeros
    along each run)."""

    def __init__(self, file, width, height, channels, frames, loop):
        self.file, self.channels, self.sequence = file, channels, 0
        colour_type = 6 if channels == 4 else 2
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
                   + chunk(b"tEXt", b"Software\0" + MARK)
                   + chunk(b"acTL", struct.pack(">II", frames, 1 if loop == ONCE else 0)))

    def encoded(self, pixels, left, top, milliseconds, scale):
        """The frame's bytes as stored for it (without its sequence numbers)."""
        height, width = pixels.shape[:2]
        rows = np.empty((height, 1 + width * self.channels), np.uint8)
        flat = pixels.reshape(height, width * self.channels)
        rows[:, 1:] = flat
        rows[1:, 1:] -= flat[:-1]
        rows[:, 0] = 2  # up
        firsts = np.arange(0, height, scale)
        c = self.channels
        rows[firsts, 1 + c:] = flat[firsts, c:] - flat[firsts, :-c]  # sub, wrapping modulo 256 as PNG's filter does
        rows[firsts, 1:1 + c] = flat[firsts, :c]
        rows[firsts, 0] = 1
        control = struct.pack(">IIIIHHBB", width, height, left, top, milliseconds, 1000, 0, 0)  # no dispose, replace
        return control + zlib.compress(rows.tobytes(), 6)

    def write(self, data):
        control, deflated = data[:22], data[22:]
        self.file.write(chunk(b"fcTL", struct.pack(">I", self.sequence) + control))
        if self.sequence == 0:
            self.file.write(chunk(b"IDAT", deflated))
            self.sequence = 1
        else:
            self.file.write(chunk(b"fdAT", struct.pack(">I", self.sequence + 1) + deflated))
            self.sequence += 2

    def finish(self):
        self.file.write(chunk(b"IEND", b""))


def riff_chunk(kind, data):
    return kind + struct.pack("<I", len(data)) + data + b"\0" * (len(data) & 1)


def webp_image(data):
    """The image chunks (ALPH, VP8, VP8L) of a still WebP file's bytes."""
    pos, found = 12, b""
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        end = pos + 8 + size + (size & 1)
        if kind in (b"ALPH", b"VP8 ", b"VP8L"):
            found += data[pos:end]
        pos = end
    if not found:
        raise ValueError("Pillow wrote a WebP without an image")
    return found


def three(value):
    return struct.pack("<I", value)[:3]


class Webp:
    """Animated WebP, lossless: each rectangle encoded by Pillow as a still
    WebP, whose image goes into an ANMF chunk. WebP places a rectangle at
    even coordinates only: one at an odd place grows by a pixel leftwards
    or upwards (the caller's boxes allow for that)."""
    even = True

    def __init__(self, file, width, height, channels, frames, loop):
        self.file, self.channels, self.start = file, channels, file.tell()
        flags = 0x02 | (0x10 if channels == 4 else 0) | 0x04  # animation, alpha, XMP (the mark)
        file.write(b"RIFF\0\0\0\0WEBP" + riff_chunk(b"VP8X", bytes([flags, 0, 0, 0]) + three(width - 1) + three(height - 1))
                   + riff_chunk(b"ANIM", bytes(4) + struct.pack("<H", 1 if loop == ONCE else 0)))

    def encoded(self, pixels, left, top, milliseconds, scale):
        buf = io.BytesIO()
        # Fastest method: the morph's frames are flat colours, which every method packs about alike.
        Image.fromarray(pixels).save(buf, "WEBP", lossless=True, quality=0, method=0)
        height, width = pixels.shape[:2]
        header = three(left // 2) + three(top // 2) + three(width - 1) + three(height - 1) + three(milliseconds)
        return riff_chunk(b"ANMF", header + b"\x02" + webp_image(buf.getvalue()))  # no blending, no disposal

    def write(self, data):
        self.file.write(data)

    def finish(self):
        xmp = (b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
               b'<rdf:Description xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:CreatorTool="' + MARK + b'"/>'
               b'</rdf:RDF></x:xmpmeta>')
        self.file.write(riff_chunk(b"XMP ", xmp))
        end = self.file.tell()
        self.file.seek(self.start + 4)
        self.file.write(struct.pack("<I", end - self.start - 8))
        self.file.seek(end)


FORMATS = {".png": Apng, ".webp": Webp}


def writes_webp():
    """Whether this Pillow encodes WebP (one built without libwebp does not)."""
    from PIL import features
    return bool(features.check("webp"))


def frame_count(count, loop):
    """The frames the animation shows of `count` frames: there and back without repeating the ends."""
    return count + max(count - 2, 0) if loop == BOUNCE else count


def write(kind, file, frames, count, loop, duration, hold, scratch, scale=1):
    """Writes `count` frames (arrays of one shape, RGB or RGBA, from the
    iterable `frames`), each pixel made scale x scale pixels, to the binary
    file `file` as `kind` (Apng or Webp): forward, and for BOUNCE backward
    without the two ends, looping for ever but for ONCE. The ends stay
    `hold` ms, every other frame `duration` ms. The backward half waits in
    the binary file `scratch` until the forward half is written."""
    back, writer = [], None
    previous = before = None  # frame k-1, and what changed from k-2 to k-1
    k = -1

    def encoded(pixels, box, milliseconds):
        if box is None:  # equal to both neighbours: one pixel that shows the same
            box = (0, 0, 1, 1)
        left, top = box[0] * scale, box[1] * scale
        if getattr(kind, "even", False):
            left, top = left - left % 2, top - top % 2
        right, bottom = box[2] * scale, box[3] * scale
        region = pixels[top // scale:-(-bottom // scale), left // scale:-(-right // scale)]
        region = np.repeat(np.repeat(region, scale, axis=0), scale, axis=1)
        region = region[top % scale:top % scale + bottom - top, left % scale:left % scale + right - left]
        return writer.encoded(np.ascontiguousarray(region), left, top, milliseconds, scale)

    for k, pixels in enumerate(frames):
        if writer is None:
            height, width, channels = pixels.shape
            writer = kind(file, width * scale, height * scale, channels, frame_count(count, loop), loop)
            writer.write(encoded(pixels, (0, 0, width, height), hold))
        else:
            after = changed_box(previous, pixels)
            if k > 1:  # frame k-1 lies between the ends
                data = encoded(previous, union(before, after) if loop == BOUNCE else before, duration)
                writer.write(data)
                if loop == BOUNCE:
                    back.append((scratch.tell(), len(data)))
                    scratch.write(data)
            before = after
        previous = pixels
    if k > 0:  # the last frame
        writer.write(encoded(previous, before, hold))
    for offset, length in reversed(back):
        scratch.seek(offset)
        writer.write(scratch.read(length))
    writer.finish()
