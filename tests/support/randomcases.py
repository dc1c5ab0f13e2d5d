"""Random inputs shared by the random tests and the golden corpus."""


def random_points(rng):
    kind = rng.choice(["dense", "sparse", "edges", "dups"])
    n = rng.randrange(0, 120)
    if kind == "dense":
        return [(rng.randrange(60, 70), rng.randrange(8), (rng.randrange(256), 0, 0)) for _ in range(n)]
    if kind == "edges":
        return [(rng.choice([0, 1, 254, 255, 63, 64]), rng.choice([0, 1, 254, 255]), (k % 256, 1, 2))
                for k in range(n)]
    if kind == "dups":
        return [(rng.randrange(4), rng.randrange(4), (k % 256, k % 7, 0)) for k in range(n)]
    return [(rng.randrange(256), rng.randrange(256), (1, 2, 3)) for _ in range(n)]


def random_groups(rng, count):
    out = []
    for _ in range(count):
        cx, cy = rng.randrange(256), rng.randrange(256)
        out.append([((cx + rng.randrange(-3, 4)) % 256, (cy + rng.randrange(-3, 4)) % 256,
                     (rng.randrange(256), 0, 0)) for _ in range(rng.randrange(1, 6))])
    return out


def random_set(rng, kind, n, other=None):
    if kind == "uniform":
        return [(rng.randrange(256), rng.randrange(256)) for _ in range(n)]
    if kind == "clustered":
        centres = [(rng.randrange(256), rng.randrange(256)) for _ in range(rng.randrange(1, 5))]
        return [((cx + rng.randrange(-6, 7)) % 256, (cy + rng.randrange(-6, 7)) % 256)
                for cx, cy in (rng.choice(centres) for _ in range(n))]
    if kind == "duplicates":
        pool = [(rng.randrange(256), rng.randrange(256)) for _ in range(max(1, n // 4))]
        return [rng.choice(pool) for _ in range(n)]
    if kind == "ties":
        return [(rng.randrange(4), rng.randrange(4)) for _ in range(n)]
    if kind == "equal":
        return [(77, 13)] * n
    if kind == "collinear":
        return [(rng.randrange(256), 100) for _ in range(n)]
    if kind == "reuse" and other:
        return [rng.choice(other) for _ in range(n)]
    return [(rng.randrange(256), rng.randrange(256)) for _ in range(n)]


KINDS = ["uniform", "clustered", "duplicates", "ties", "equal", "collinear", "reuse"]


def shapes(rng, limit):
    r = rng.randrange(limit + 1)
    shape = rng.choice(["square", "wide", "tall"])
    if shape == "square":
        return r, r
    c = rng.randrange(limit + 1)
    return (min(r, c), max(r, c)) if shape == "wide" else (max(r, c), min(r, c))
