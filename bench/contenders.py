"""What a Python user would write instead of glimmora, fed the same
Point-like objects: NumPy and SciPy versions, a pure-Python version of the
grouping rule, and the floors (touching every object once)."""
import numpy as np
from scipy import ndimage
from scipy.optimize import linear_sum_assignment

EIGHT = np.ones((3, 3), dtype=bool)
NEIGHBOURS = [(1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (1, -1), (-1, 1), (-1, -1)]


# --- solve ---------------------------------------------------------------
def scipy_matrix(p1, p2):
    a = np.array([(p.x, p.y) for p in p1], dtype=float).reshape(-1, 2)
    b = np.array([(p.x, p.y) for p in p2], dtype=float).reshape(-1, 2)
    dx = a[:, None, 0] - b[None, :, 0]
    dy = a[:, None, 1] - b[None, :, 1]
    return np.sqrt(dy * dy + dx * dx)


def scipy_solve(p1, p2):
    rows, cols = linear_sum_assignment(scipy_matrix(p1, p2))
    return rows.tolist(), cols.tolist()


def total_cost(matrix, rows, cols):
    return float(matrix[np.asarray(rows, dtype=np.intp), np.asarray(cols, dtype=np.intp)].sum())


# The strongest other solvers. Each takes a prebuilt matrix ("solver
# alone"); each *_solve wraps it to start from Point lists, building the
# matrix with NumPy as SciPy's version does. All return (rows, cols) with
# rows ascending.
def ortools_arcs(matrix):
    """OR-Tools' integer problem: distances x 10^6 rounded, padded with
    zero-cost rows or columns to a square (it pairs every node)."""
    r, c = matrix.shape
    n = max(r, c)
    square = np.zeros((n, n), dtype=np.int64)
    square[:r, :c] = np.rint(matrix * 1e6)
    index = np.arange(n)
    return r, c, np.repeat(index, n), np.tile(index, n), square.ravel()


def ortools_lsa(arcs):
    from ortools.graph.python import linear_sum_assignment as ortools

    r, c, tails, heads, costs = arcs
    solver = ortools.SimpleLinearSumAssignment()
    solver.add_arcs_with_cost(tails, heads, costs)
    if solver.solve() != solver.OPTIMAL:
        raise RuntimeError("OR-Tools found no assignment")
    # Rows paired with a padding column (r > c) are the unpaired ones.
    pairs = [(i, solver.right_mate(i)) for i in range(r)]
    pairs = [(i, j) for i, j in pairs if j < c]
    return [i for i, _ in pairs], [j for _, j in pairs]


def ortools_solve(p1, p2):
    return ortools_lsa(ortools_arcs(scipy_matrix(p1, p2)))


def lapjvr_lsa(matrix):
    import lap

    rows, cols = lap.lapjvr(matrix, extend_cost=True, return_cost=False)
    order = np.argsort(rows)
    return rows[order].tolist(), cols[order].tolist()


def lapjvr_solve(p1, p2):
    return lapjvr_lsa(scipy_matrix(p1, p2))


PLAIN_LAP = []  # lap's own package, beside lapx's (both are named lap)


def load_plain_lap(directory):
    import importlib.util
    import sys

    found = importlib.util.spec_from_file_location(
        "lap_plain", f"{directory}/lap/__init__.py", submodule_search_locations=[f"{directory}/lap"])
    module = importlib.util.module_from_spec(found)
    sys.modules["lap_plain"] = module
    found.loader.exec_module(module)
    PLAIN_LAP.append(module)
    return module.__version__


def lapjv_lsa(matrix):
    _, x, _ = PLAIN_LAP[0].lapjv(matrix, extend_cost=True)
    rows = np.flatnonzero(x >= 0)
    return rows.tolist(), x[rows].tolist()


def lapjv_solve(p1, p2):
    return lapjv_lsa(scipy_matrix(p1, p2))


# --- divide_into_groups ---------------------------------------------------
def ndimage_groups(points):
    """8-connected labels of the image plus each label's points (no wrap, no
    fill order: a speed reference, not an oracle)."""
    image = np.zeros((256, 256), dtype=bool)
    xs = np.fromiter((p.x for p in points), dtype=np.intp, count=len(points))
    ys = np.fromiter((p.y for p in points), dtype=np.intp, count=len(points))
    image[ys, xs] = True
    labels, count = ndimage.label(image, structure=EIGHT)
    flat = labels.ravel()
    order = np.argsort(flat, kind="stable")
    bounds = np.searchsorted(flat[order], np.arange(1, count + 2))
    return [[(int(k % 256), int(k // 256)) for k in order[bounds[i]:bounds[i + 1]]] for i in range(count)]


def python_groups(points):
    """The same rule as glimmora, in linear-time pure Python."""
    first = {}
    for p in points:
        first.setdefault((p.x, p.y), p)
    member = set()
    groups = []
    for p in points:
        if p.x > 63 or (p.x, p.y) in member:
            continue
        group = [(p.x, p.y, tuple(p.color))]
        member.add((p.x, p.y))
        stack = [[p.x, p.y, 0]]
        while stack:
            top = stack[-1]
            if top[2] == 8:
                stack.pop()
                continue
            dx, dy = NEIGHBOURS[top[2]]
            top[2] += 1
            n = ((top[0] + dx) % 256, (top[1] + dy) % 256)
            if n in member or n not in first:
                continue
            member.add(n)
            q = first[n]
            group.append((q.x, q.y, tuple(q.color)))
            stack.append([n[0], n[1], 0])
        groups.append(group)
    return groups


def copy_floor(points):
    return [(p.x, p.y, p.color) for p in points]


# --- pair_groups ----------------------------------------------------------
def numpy_pairs(smaller, larger):
    def centres(groups):
        return np.array([(sum(p.x for p in g) // len(g), sum(p.y for p in g) // len(g)) for g in groups],
                        dtype=np.int64).reshape(-1, 2)

    s, l = centres(smaller), centres(larger)
    d = ((l[:, None, :] - s[None, :, :]) ** 2).sum(axis=2)
    chosen = d.argmin(axis=1)  # first minimum: the lowest index wins a tie
    out = []
    for j in np.unique(chosen):
        merged = [(p.x, p.y, tuple(p.color)) for i in np.flatnonzero(chosen == j) for p in larger[i]]
        out.append(([(p.x, p.y, tuple(p.color)) for p in smaller[j]], merged))
    return out


def groups_copy_floor(smaller, larger):
    return [[(p.x, p.y, p.color) for p in g] for g in smaller], [[(p.x, p.y, p.color) for p in g] for g in larger]


# --- interpolate_point_pairs ----------------------------------------------
def numpy_blend(pairs, percent):
    a = np.array([(p.x, p.y, *p.color) for p, _ in pairs], dtype=np.float32)
    b = np.array([(q.x, q.y, *q.color) for _, q in pairs], dtype=np.float32)
    t = np.float32(percent)
    with np.errstate(all="ignore"):
        color = t * b[:, 2:] + (np.float32(1) - t) * a[:, 2:]
        xy = a[:, :2] + t * (b[:, :2] - a[:, :2])
    color = np.trunc(np.clip(np.nan_to_num(color), 0, 255)).astype(np.int64)
    xy = np.trunc(np.clip(np.nan_to_num(xy), 0, 255)).astype(np.int64)
    keys = xy[:, 1] * 256 + xy[:, 0]
    _, first = np.unique(keys, return_index=True)
    first.sort()
    return [(int(xy[k, 0]), int(xy[k, 1]), tuple(color[k].tolist())) for k in first]


def pairs_read_floor(pairs):
    return [(p.x, p.y, p.color, q.x, q.y, q.color) for p, q in pairs]
