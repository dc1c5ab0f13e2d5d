"""The point sets of the benchmarks, plain Python only, so that the
instruction counts under emulation (bench/instructions.py) build the very
sets that bench/run.py times."""
import collections

P = collections.namedtuple("P", "x y color")


def points_of(kind, n, rng):
    if kind == "uniform":
        xy = [(rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    elif kind == "clustered":
        centres = [(rng.randrange(256), rng.randrange(256)) for _ in range(8)]
        xy = [((cx + int(rng.gauss(0, 6))) % 256, (cy + int(rng.gauss(0, 6))) % 256)
              for cx, cy in (rng.choice(centres) for _ in range(n))]
    else:  # tie-heavy
        xy = [(rng.randrange(8), rng.randrange(8)) for _ in range(n)]
    return [P(x, y, (x, y, 0)) for x, y in xy]


def disc(r, cx, cy):
    return [(x, y) for y in range(256) for x in range(256) if (x - cx) ** 2 + (y - cy) ** 2 <= r * r]


def square(side, cx, cy):
    x0, y0 = cx - side // 2, cy - side // 2
    return [(x, y) for y in range(y0, y0 + side) for x in range(x0, x0 + side)]


# Pixel blobs as an image gives them, row by row: a disc left of a square of
# about its area, and a disc moved down and to the right.
BLOBS = [("disc to square", lambda r: (disc(r, 20 + r + 4, 128), square(int(r * 1.75 + 0.5), 200, 128))),
         ("disc to shifted disc", lambda r: (disc(r, 100, 100), disc(r, 112, 107)))]


def pairing_blob(rng):
    """One small ragged group of 5 to 39 Points within a 6 x 6 square."""
    x0, y0 = rng.randrange(256), rng.randrange(256)
    return [P((x0 + rng.randrange(6)) % 256, (y0 + rng.randrange(6)) % 256, (1, 2, 3))
            for _ in range(rng.randrange(5, 40))]
