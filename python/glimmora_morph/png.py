"""The frames' PNG files: written by zlib rather than by Pillow, whose
writer tries every row filter on every row and takes about twice the work
for a frame (its files are smaller: see bench/results.md), and read back
for the GIF the same way.
"""
import struct
import zlib

import numpy as np

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def encoded(rgba):
    """An RGBA array as the bytes of a PNG file: each pixel as its difference
    from the pixel to its left (PNG's filter "sub"), deflated as runs
    (zlib's Z_RLE: most of the differences are runs of zeros). Against the
    row above (filter "up") the runs are shorter and the files larger, and
    deflating them takes more work (bench/results.md)."""
    height, width = rgba.shape[:2]
    flat = rgba.reshape(height, width * 4)
    rows = np.empty((height, 1 + width * 4), np.uint8)
    rows[:, 0] = 1  # sub
    rows[:, 1:] = flat
    rows[:, 5:] -= flat[:, :-4]  # wraps modulo 256, as PNG's filter does

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA, no interlace
    return (SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", deflated(rows.tobytes()))
            + chunk(b"IEND", b""))


def deflated(data):
    packer = zlib.compressobj(1, zlib.DEFLATED, 15, 8, zlib.Z_RLE)
    return packer.compress(data) + packer.flush()


def decoded(data):
    """The RGBA array of the bytes of a PNG file as encoded() writes them;
    None for any other PNG file (which Pillow then reads). A damaged file
    raises zlib.error or ValueError."""
    chunks, pos = [], len(SIGNATURE)
    if data[:pos] != SIGNATURE:
        return None
    while pos + 12 <= len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or crc != struct.pack(">I", zlib.crc32(kind + body)):
            raise ValueError("a damaged PNG chunk")
        chunks.append((kind, body))
        pos += 12 + length
    if [kind for kind, _ in chunks] != [b"IHDR", b"IDAT", b"IEND"] or pos != len(data):
        return None
    width, height, *form = struct.unpack(">IIBBBBB", chunks[0][1])
    if form != [8, 6, 0, 0, 0]:
        return None
    rows = np.frombuffer(zlib.decompress(chunks[1][1]), np.uint8).reshape(height, 1 + width * 4)
    if not (rows[:, 0] == 1).all():  # filter "sub" on every row
        return None
    return np.cumsum(rows[:, 1:].reshape(height, width, 4), axis=1, dtype=np.uint8)  # sums wrap modulo 256
