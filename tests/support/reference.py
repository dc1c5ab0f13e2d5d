"""Slow, obviously-correct Python models of the operations, for random tests."""
import math

NEIGHBOURS = [(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (1, -1), (-1, 1), (-1, -1)]


def divide_into_groups(points):
    """points: list of (x, y, color). The rule as written, with plain scans."""
    def first_at(x, y):
        for p in points:
            if p[0] == x and p[1] == y:
                return p
        return None

    def flood_fill(seed):
        group = [seed]
        stack = [[seed[0], seed[1], 0]]
        while stack:
            top = stack[-1]
            if top[2] == 8:
                stack.pop()
                continue
            dx, dy = NEIGHBOURS[top[2]]
            top[2] += 1
            nx, ny = (top[0] + dx) % 256, (top[1] + dy) % 256
            if any(m[0] == nx and m[1] == ny for m in group):
                continue
            found = first_at(nx, ny)
            if found is None:
                continue
            group.append(found)
            stack.append([nx, ny, 0])
        return group

    seeds = [p for p in points if p[0] <= 63]
    result = []
    while seeds:
        seed = seeds.pop(0)
        group = flood_fill(seed)
        result.append(group)
        taken = {(m[0], m[1]) for m in group}
        seeds = [p for p in seeds if (p[0], p[1]) not in taken]
    return result


def pair_groups(smaller, larger):
    """Groups as lists of (x, y, color); pairs in ascending smaller index."""
    def centre(group):
        if not group:
            raise ZeroDivisionError
        n = len(group)
        return sum(p[0] for p in group) // n, sum(p[1] for p in group) // n

    s = [centre(g) for g in smaller]
    l = [centre(g) for g in larger]
    attached = {}
    for i, c in enumerate(l):
        best, chosen = 1.7976931348623157e308, 0
        for j, sc in enumerate(s):
            d = math.sqrt((sc[1] - c[1]) ** 2 + (sc[0] - c[0]) ** 2)
            if d < best:
                best, chosen = d, j
        attached.setdefault(chosen, []).append(i)
    if attached and not s:
        raise IndexError
    return [(list(smaller[j]), [p for i in attached[j] for p in larger[i]])
            for j in sorted(attached)]
