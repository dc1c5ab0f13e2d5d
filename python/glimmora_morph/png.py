"""The frames' PNG files: written by zlib rather than by Pillow, whose
writer tries every row filter on every row and takes about twice the work
for a frame (its files are smaller: see bench/results.md).
"""
import struct
import zlib

import numpy as np


def encoded(rgba):
    """An RGBA array as the bytes of a PNG file: each row as its difference
    from the row above (PNG's filter "up"), deflated as runs (zlib's Z_RLE:
    most of the differences are runs of zeros)."""
    height, width = rgba.shape[:2]
    rows = np.empty((height, 1 + width * 4), np.uint8)
    rows[:, 0] = 2  # up
    rows[:, 1:] = rgba.reshape(height, width * 4)
    rows[1:, 1:] -= rgba[:-1].reshape(height - 1, width * 4)  # wraps modulo 256, as PNG's filter does

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", deflated(rows.tobytes()))
            + chunk(b"IEND", b""))


def deflated(data):
    packer = zlib.compressobj(1, zlib.DEFLATED, 15, 8, zlib.Z_RLE)
    return packer.compress(data) + packer.flush()
