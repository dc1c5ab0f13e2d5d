"""Dense pixel blobs, the sets that morphing one sprite into another pairs:
filled discs, rectangles, ellipses, rings, unions of discs and grown random
shapes, each position at most once, listed in the orders an image reader or
a flood fill would give."""
import math

KINDS = ["disc", "rectangle", "ellipse", "ring", "discs", "grown"]
ORDERS = ["rows", "columns", "reversed", "shuffled"]


def _clip(cells):
    return {(x, y) for x, y in cells if 0 <= x < 256 and 0 <= y < 256}


def shape(rng, kind, n):
    """About n positions of one shape, placed at random on the grid."""
    cx, cy = rng.uniform(50, 206), rng.uniform(50, 206)
    if kind == "disc":
        r = math.sqrt(n / math.pi)
        cells = {(x, y) for x in range(256) for y in range(256) if (x - cx) ** 2 + (y - cy) ** 2 <= r * r}
    elif kind == "rectangle":
        w = max(1, round(math.sqrt(n) * rng.uniform(0.6, 1.6)))
        h = max(1, round(n / w))
        x0, y0 = int(cx - w / 2), int(cy - h / 2)
        cells = {(x, y) for x in range(x0, x0 + w) for y in range(y0, y0 + h)}
    elif kind == "ellipse":
        a = math.sqrt(n / math.pi) * rng.uniform(0.6, 1.6)
        b = n / (math.pi * a)
        cells = {(x, y) for x in range(256) for y in range(256)
                 if ((x - cx) / a) ** 2 + ((y - cy) / b) ** 2 <= 1}
    elif kind == "ring":
        inner = math.sqrt(n / math.pi) * rng.uniform(0.2, 0.6)
        outer = math.sqrt(n / math.pi + inner * inner)
        cells = {(x, y) for x in range(256) for y in range(256)
                 if inner * inner < (x - cx) ** 2 + (y - cy) ** 2 <= outer * outer}
    elif kind == "discs":
        cells = set()
        r = math.sqrt(n / math.pi / 2)
        for _ in range(rng.randrange(2, 5)):
            ox, oy = cx + rng.uniform(-r, r), cy + rng.uniform(-r, r)
            cells |= {(x, y) for x in range(int(ox - r) - 1, int(ox + r) + 2)
                      for y in range(int(oy - r) - 1, int(oy + r) + 2) if (x - ox) ** 2 + (y - oy) ** 2 <= r * r}
    else:  # grown: random growth from one seed, ragged edges and holes
        cells = {(int(cx), int(cy))}
        frontier = [(int(cx), int(cy))]
        while len(cells) < n and frontier:
            x, y = frontier[rng.randrange(len(frontier))]
            nx, ny = x + rng.choice((-1, 0, 1)), y + rng.choice((-1, 0, 1))
            if 0 <= nx < 256 and 0 <= ny < 256 and (nx, ny) not in cells:
                cells.add((nx, ny))
                frontier.append((nx, ny))
    return _clip(cells)


def ordered(rng, cells, order):
    if order == "rows":
        return sorted(cells, key=lambda p: (p[1], p[0]))
    if order == "columns":
        return sorted(cells)
    if order == "reversed":
        return sorted(cells, key=lambda p: (p[1], p[0]), reverse=True)
    out = list(cells)
    rng.shuffle(out)
    return out


def blob_pair(rng, low, high):
    """Two blobs of low..high positions each: two shapes, or one shape and
    the same shape shifted."""
    a = set()
    while not low <= len(a) <= high:
        a = shape(rng, rng.choice(KINDS), rng.randrange(low, high + 1))
    if rng.random() < 0.4:
        b = set()
        while not low <= len(b) <= high:
            dx, dy = rng.randrange(-40, 41), rng.randrange(-40, 41)
            b = _clip((x + dx, y + dy) for x, y in a)
    else:
        b = set()
        while not low <= len(b) <= high:
            b = shape(rng, rng.choice(KINDS), rng.randrange(low, high + 1))
    return ordered(rng, a, rng.choice(ORDERS)), ordered(rng, b, rng.choice(ORDERS))
