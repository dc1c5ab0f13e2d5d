"""NumPy float32 model of interpolate_point_pairs: every operation in float32."""
import numpy as np


def to_byte(v):
    """NaN and negatives to 0, above 255 to 255, else truncation toward zero."""
    clean = np.where(np.isnan(v) | (v < 0), np.float32(0), np.minimum(v, np.float32(255)))
    return np.trunc(clean).astype(np.int64)


def interpolate_point_pairs(pairs, percent):
    """pairs: list of ((x, y, color), (x, y, color))."""
    if not pairs:
        return []
    a = np.array([(p[0], p[1], *p[2]) for p, _ in pairs], dtype=np.float32)
    b = np.array([(q[0], q[1], *q[2]) for _, q in pairs], dtype=np.float32)
    with np.errstate(all="ignore"):
        t = np.float32(percent)
        w = np.float32(1) - t
        color = to_byte((t * b[:, 2:]) + (w * a[:, 2:]))
        xy = to_byte(a[:, :2] + t * (b[:, :2] - a[:, :2]))
    result, taken = [], set()
    for (x, y), c in zip(xy.tolist(), color.tolist()):
        if (x, y) not in taken:
            taken.add((x, y))
            result.append((x, y, tuple(c)))
    return result
