"""Large solve problems, made from a seed by a generator of our own (not
`random`), so that every platform and Python version builds the same points.
The answers that SciPy gave on x86-64 are in golden_large.json, packed."""
import base64
import hashlib
import struct
import zlib

MASK = (1 << 64) - 1

# kind, rows, columns, seed: square, wide and tall; sizes that take the
# solver's large-problem paths (column compaction, the portable path's
# table of square roots) on every platform.
CASES = [
    ("uniform", 2000, 2000, 1),
    ("uniform", 500, 1500, 2),
    ("uniform", 1600, 700, 3),
    ("clustered", 800, 800, 4),
    ("clustered", 600, 1000, 5),
    ("tie-heavy", 2000, 2000, 6),
    ("tie-heavy", 1500, 500, 7),
]


class Stream:
    """splitmix64: a few lines, the same numbers everywhere."""

    def __init__(self, seed):
        self.state = seed & MASK

    def below(self, n):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return (z ^ (z >> 31)) % n


def points(kind, n, s):
    if kind == "uniform":
        return [(s.below(256), s.below(256)) for _ in range(n)]
    if kind == "clustered":
        # A few tight blobs, some across the grid's edge (coordinates wrap).
        centres = [(s.below(256), s.below(256)) for _ in range(3)]
        out = []
        for _ in range(n):
            cx, cy = centres[s.below(len(centres))]
            out.append(((cx + s.below(13) - 6) % 256, (cy + s.below(13) - 6) % 256))
        return out
    # tie-heavy: an 8 x 8 patch, so most costs are shared by many cells
    return [(s.below(8), s.below(8)) for _ in range(n)]


def case_points(kind, rows, cols, seed):
    s = Stream(seed)
    return points(kind, rows, s), points(kind, cols, s)


def pack(indices):
    return base64.b64encode(zlib.compress(struct.pack(f"<{len(indices)}H", *indices), 9)).decode()


def unpack(text):
    raw = zlib.decompress(base64.b64decode(text))
    return list(struct.unpack(f"<{len(raw) // 2}H", raw))


def digest(p1, p2):
    """A fingerprint of the generated points, to tell a generator that went
    astray from a solver that did."""
    return hashlib.sha256(repr((p1, p2)).encode()).hexdigest()[:16]
