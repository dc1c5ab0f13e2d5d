"""solve against the strongest peers on the families where they come
closest: each contender makes its whole call from the same Point lists
(arrays, its matrix, its own preparation, the solve, index lists), timed
in CPU time beside wall time, the contenders alternating. Prints the
table and the worst ratio, and writes its section of bench/results.md.

    make bench-peers     (or: python bench/peers.py [--quick] [--no-write])
"""
import argparse
import gc
import pathlib
import random
import sys
import time

import glimmora
import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import contenders as c  # noqa: E402
import results  # noqa: E402
from shapes import BLOBS, P, points_of  # noqa: E402

# SciPy and lapjvr take minutes on the larger clustered sets and blobs.
SLOW_LIMIT = 3000


def pot_solve(p1, p2):
    """POT's network simplex on the matrix padded to a square with
    zero-cost rows or columns, as OR-Tools is fed; unit masses make its
    plan a permutation."""
    import ot

    matrix = c.scipy_matrix(p1, p2)
    r, cols = matrix.shape
    n = max(r, cols)
    square = np.zeros((n, n))
    square[:r, :cols] = matrix
    plan = ot.emd(np.ones(n), np.ones(n), square, numItermax=10 ** 9)
    partner = plan[:r].argmax(axis=1)
    rows = [i for i in range(r) if partner[i] < cols]
    return rows, [int(partner[i]) for i in rows]


PEERS = [("SciPy", c.scipy_solve, True), ("OR-Tools", c.ortools_solve, False),
         ("POT emd", pot_solve, False), ("lapx lapjvr", c.lapjvr_solve, True)]


def families(quick):
    rng = random.Random(1)
    out = []
    for n in [1000, 2000] if quick else [1000, 2000, 4000, 8000]:
        out.append((f"clustered {n:,}", points_of("clustered", n, rng), points_of("clustered", n, rng)))
    for name, make in BLOBS:
        for radius in [20] if quick else [20, 30, 40]:
            if name == "disc to square" and radius != 40 and not quick:
                continue
            a, b = make(radius)
            out.append((f"{name} {len(a):,}", [P(x, y, (0, 0, 0)) for x, y in a], [P(x, y, (0, 0, 0)) for x, y in b]))
    out.append(("tie-heavy 1,000", points_of("tie-heavy", 1000, rng), points_of("tie-heavy", 1000, rng)))
    for kind in ["uniform", "tie-heavy", "clustered"]:
        out.append((f"rectangle {kind} 1,000 x 2,000", points_of(kind, 1000, rng), points_of(kind, 2000, rng)))
    a, b = points_of("uniform", 2000, rng), points_of("uniform", 1000, rng)
    out.append(("rectangle uniform 2,000 x 1,000", a, b))
    return out


def timed(f, *args):
    gc.collect()
    wall, cpu = time.perf_counter(), time.process_time()
    answer = f(*args)
    return time.process_time() - cpu, time.perf_counter() - wall, answer


def race(reps, ours, theirs):
    """Least CPU and wall times of both, alternating which runs first."""
    best = [[float("inf")] * 2, [float("inf")] * 2]
    answers = [None, None]
    for k in range(reps):
        for slot in ((0, 1) if k % 2 == 0 else (1, 0)):
            cpu, wall, answers[slot] = timed(ours if slot == 0 else theirs)
            best[slot] = [min(best[slot][0], cpu), min(best[slot][1], wall)]
    return best, answers


def fmt(t):
    return f"{t * 1000:.1f} ms" if t < 10 else f"{t:.2f} s"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="the smaller sizes only, nothing written")
    parser.add_argument("--no-write", action="store_true", help="print only, leave bench/results.md alone")
    args = parser.parse_args()
    lines = ["| family | size | contender | solve, CPU | theirs, CPU | theirs / solve, CPU "
             "| solve, wall | theirs, wall | theirs / solve, wall | their total − solve's |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    worst = (float("inf"), "")
    for family, p1, p2 in families(args.quick):
        cells = len(p1) * len(p2)
        reps = 5 if cells <= 2 * 10 ** 6 else 3 if cells <= 17 * 10 ** 6 else 1
        matrix = c.scipy_matrix(p1, p2)
        for peer, solve, slow in PEERS:
            if slow and max(len(p1), len(p2)) > SLOW_LIMIT:
                continue
            (ours, theirs), (answer, their_answer) = race(reps, lambda: glimmora.solve(p1, p2),
                                                          lambda: solve(p1, p2))
            if peer == "SciPy":
                assert answer == their_answer, family  # identical, rows and columns
            diff = c.total_cost(matrix, *their_answer) - c.total_cost(matrix, *answer)
            ratio = theirs[0] / ours[0]
            worst = min(worst, (ratio, f"{family} against {peer}"))
            lines.append(f"| {family} | {len(p1):,} x {len(p2):,} | {peer} | {fmt(ours[0])} | {fmt(theirs[0])} "
                         f"| {ratio:.2f} | {fmt(ours[1])} | {fmt(theirs[1])} | {theirs[1] / ours[1]:.2f} "
                         f"| {diff:+.3g} |")
            print(lines[-1], flush=True)
    table = "\n".join(lines) + "\n"
    summary = f"Worst CPU-time ratio theirs / solve: {worst[0]:.2f} ({worst[1]})."
    print(table + "\n" + summary)
    if not args.quick and not args.no_write:
        results.write_section("Peers", (
            f"Measured by `make bench-peers` (part of `make bench`) on {results.machine('numpy', 'scipy', 'ot', 'ortools', 'lap')}, "
            "one run: the least CPU time and wall time of 5 repetitions (3 above 2 M cells, 1 above 17 M), "
            "the two contenders alternating. Each starts from the same Point lists and makes its whole call; "
            "OR-Tools and POT get the matrix padded to a square with zero-cost rows or columns, OR-Tools its "
            "distances x 10^6 rounded. Above 3,000 per side SciPy and lapjvr sit out. The last column is the "
            "peer's total distance less solve's (solve's answer is SciPy's wherever SciPy ran).\n\n"
            f"{table}\n{summary}"))


if __name__ == "__main__":
    main()
