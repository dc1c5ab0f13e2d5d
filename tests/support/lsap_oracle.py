"""SciPy's linear_sum_assignment on the Euclidean matrix of two point lists."""
import numpy as np
from scipy.optimize import linear_sum_assignment


def cost_matrix(p1, p2):
    a = np.array([q[:2] for q in p1], dtype=float).reshape(-1, 2)
    b = np.array([q[:2] for q in p2], dtype=float).reshape(-1, 2)
    dx = a[:, None, 0] - b[None, :, 0]
    dy = a[:, None, 1] - b[None, :, 1]
    return np.sqrt(dy * dy + dx * dx)


def scipy_solve(p1, p2):
    if not p1 or not p2:
        return [], []
    rows, cols = linear_sum_assignment(cost_matrix(p1, p2))
    return rows.tolist(), cols.tolist()
