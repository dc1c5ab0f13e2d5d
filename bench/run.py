"""glimmora side by side with what a Python user would pick instead, in one
process and one run: the contenders alternate within every repetition so
that machine drift hits both, and each figure is the minimum over its
repetitions. Prints one table and writes bench/results.md and bench/solve.png.

    make bench           (or: python bench/run.py [--quick])
"""
import argparse
import collections
import gc
import pathlib
import random
import subprocess
import sys
import time

import glimmora

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import contenders as c  # noqa: E402
import results  # noqa: E402
from results import machine  # noqa: E402
from shapes import BLOBS, P, pairing_blob, points_of  # noqa: E402

HERE = pathlib.Path(__file__).parent


def timed(f, *args):
    gc.collect()  # no contender pays for the garbage of the one before
    start = time.perf_counter()
    result = f(*args)
    return time.perf_counter() - start, result


def race(reps, ours, theirs):
    """Minimum times of two callables, alternating which runs first."""
    best = [float("inf"), float("inf")]
    for k in range(reps):
        order = [(0, ours), (1, theirs)] if k % 2 == 0 else [(1, theirs), (0, ours)]
        for slot, f in order:
            t, _ = timed(f)
            best[slot] = min(best[slot], t)
    return best


PEAK = """
import collections, random, resource, sys
sys.path.insert(0, {here!r})
P = collections.namedtuple("P", "x y color")
import glimmora, contenders
rng = random.Random(1)
p1 = [P(rng.randrange(256), rng.randrange(256), (0, 0, 0)) for _ in range({r})]
p2 = [P(rng.randrange(256), rng.randrange(256), (0, 0, 0)) for _ in range({c})]
glimmora.solve(p1[:10], p2[:10]); contenders.scipy_solve(p1[:10], p2[:10])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
{call}(p1, p2)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""


def peak_kib(call, r, cols):
    code = PEAK.format(here=str(HERE), r=r, c=cols, call=call)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def bench_solve(rows, quick):
    rng = random.Random(1)
    squares = [250, 500, 1000, 2000, 3000]
    curve = collections.defaultdict(dict)
    for kind in ["uniform", "clustered", "tie-heavy"]:
        # Clustered points make SciPy take half a minute at 3000: stop at 2000.
        sizes = [(n, n) for n in squares if not (kind == "clustered" and n > 2000)]
        sizes += [(1000, 3000), (3000, 1000)]
        if quick:
            sizes = [(250, 250), (1000, 1000), (1000, 3000)]
        for r, cols in sizes:
            p1, p2 = points_of(kind, r, rng), points_of(kind, cols, rng)
            ours = glimmora.solve(p1, p2)
            assert ours == c.scipy_solve(p1, p2), (kind, r, cols)  # identical before timing
            reps = 5 if r * cols <= 10 ** 6 else 2
            matrix = c.scipy_matrix(p1, p2)
            # The solvers race; the cheap conversions are timed on their own:
            # SciPy end to end = its matrix from the points + its solver, ours
            # alone = ours end to end less our conversion of both lists.
            t_ours, t_lsa = race(reps, lambda: glimmora.solve(p1, p2), lambda: c.linear_sum_assignment(matrix))
            t_conv, t_matrix = race(reps, lambda: (glimmora.solve(p1, []), glimmora.solve([], p2)),
                                    lambda: c.scipy_matrix(p1, p2))
            size = f"{r}x{cols} {kind}"
            rows.append(("solve, end to end", size, t_ours, "SciPy matrix + solver", t_matrix + t_lsa, ""))
            rows.append(("solve, solver alone", size, t_ours - t_conv, "SciPy solver", t_lsa, ""))
            if r == cols:
                curve[kind][r] = (t_ours, t_matrix + t_lsa)
    if not quick:
        ours_kib = peak_kib("glimmora.solve", 3000, 3000)
        scipy_kib = peak_kib("contenders.scipy_solve", 3000, 3000)
        rows.append(("solve, peak memory", "3000x3000 uniform", ours_kib, "SciPy", scipy_kib, "KiB"))
    return curve


BLOB_RADII = [20, 30, 40]  # 1,257, 2,821 and 5,025 pixels
# SciPy and the two JV solvers need minutes at 5,000 per side (lapjvr about
# 160 s, 5x solve already at 2,821): only OR-Tools runs there.
SCIPY_LIMIT = 3000


def ensure_plain_lap():
    """lap and lapx both install a package named lap: lap's own goes into a
    directory of its own, loaded under another name."""
    target = HERE.parent / "build" / "bench-lap"
    if not (target / "lap" / "__init__.py").exists():
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--no-deps", "--target", str(target),
                        "-r", str(HERE / "requirements-lap.txt")], check=True)
    return c.load_plain_lap(target)


def bench_blobs(rows, quick):
    """solve against every strong peer on blob-to-blob problems; each peer's
    total cost is compared with SciPy's (with ours, which is SciPy's answer,
    where SciPy is left out)."""
    # (name, from Point lists, prepare the matrix for the solver alone, solver alone)
    peers = [("OR-Tools SimpleLinearSumAssignment", c.ortools_solve, c.ortools_arcs, c.ortools_lsa),
             ("lapx lapjvr", c.lapjvr_solve, None, c.lapjvr_lsa),
             ("lap lapjv", c.lapjv_solve, None, c.lapjv_lsa),
             ("SciPy linear_sum_assignment", c.scipy_solve, None, c.linear_sum_assignment)]
    for name, make in BLOBS:
        for r in BLOB_RADII[:1] if quick else BLOB_RADII:
            a, b = make(r)
            p1 = [P(x, y, (200, 100, 0)) for x, y in a]
            p2 = [P(x, y, (0, 100, 200)) for x, y in b]
            size = f"{len(p1)}x{len(p2)} {name}"
            matrix = c.scipy_matrix(p1, p2)
            reps = 3 if len(p1) * len(p2) <= 2 * 10 ** 6 else 1
            t_ours, ours = timed(glimmora.solve, p1, p2)
            for _ in range(reps - 1):
                t_ours = min(t_ours, timed(glimmora.solve, p1, p2)[0])
            t_conv = min(timed(lambda: (glimmora.solve(p1, []), glimmora.solve([], p2)))[0] for _ in range(3))
            ours_cost = c.total_cost(matrix, *ours)
            reference, what = ours_cost, "solve's"
            results = []
            for peer, solve, prepare, alone in peers:
                if not peer.startswith("OR-Tools") and len(p1) > SCIPY_LIMIT:
                    continue
                prepared = prepare(matrix) if prepare else matrix
                t_end, t_alone = race(reps, lambda: solve(p1, p2), lambda: alone(prepared))
                answer = solve(p1, p2)
                if peer.startswith("SciPy"):
                    assert answer == ours, size  # identical, rows and columns
                    reference, what = c.total_cost(matrix, *answer), "SciPy's"
                results.append((peer, t_end, t_alone, c.total_cost(matrix, *answer)))
            for peer, t_end, t_alone, cost in results:
                rows.append((size, peer, t_ours, t_ours - t_conv, t_end, t_alone, cost - reference, what))
            print(f"{size}: solve {t_ours:.2f} s; " + ", ".join(f"{p} {t:.2f} s" for p, t, _, _ in results),
                  flush=True)


def blob_table(rows):
    lines = ["| blobs | contender | solve, end to end | theirs, end to end | solve / theirs "
             "| solve, solver alone | theirs, solver alone | their total cost − SciPy's |",
             "|---|---|---|---|---|---|---|---|"]
    for size, peer, ours, ours_alone, end, alone, diff, what in rows:
        note = "" if what == "SciPy's" else " (vs solve's)"
        lines.append(f"| {size} | {peer} | {fmt(ours, '')} | {fmt(end, '')} | {ours / end:.2f} "
                     f"| {fmt(ours_alone, '')} | {fmt(alone, '')} | {diff:+.3g}{note} |")
    return "\n".join(lines) + "\n"


def blob_section(table):
    return (f"Measured by `make bench` (or `bench/run.py --blobs`) on {machine()}, one run. "
            "Each peer starts from the same Point lists and builds its matrix with NumPy; \"solver alone\" is "
            "the solver on the prebuilt matrix (for OR-Tools: on its integer arcs, distances x 10^6 rounded, "
            "padded to a square), ours is end to end less our conversion of the lists. The last column is "
            f"the peer's total distance less SciPy's. Above {SCIPY_LIMIT} per side only OR-Tools runs (SciPy and "
            "the JV solvers take minutes there), and its total is compared with solve's, whose answer equals "
            "SciPy's wherever both ran.\n\n"
            f"{table}")


def bench_grouping(rows):
    rng = random.Random(2)
    full = [P(x, y, (x, y, 0)) for x in range(256) for y in range(256)]
    rng.shuffle(full)
    sparse = [P(rng.randrange(256), rng.randrange(256), (1, 2, 3)) for _ in range(20000)]
    blobs = []
    for _ in range(1500):
        x0, y0 = rng.randrange(250), rng.randrange(250)
        blobs += [P(x0 + dx, y0 + dy, (5, 5, 5)) for dx in range(3) for dy in range(2)]
    for name, pts in [("full grid 65,536", full), ("sparse 20,000", sparse), ("small blobs 9,000", blobs)]:
        assert glimmora.divide_into_groups(pts) == c.python_groups(pts)
        ours, floor = race(7, lambda: glimmora.divide_into_groups(pts), lambda: c.copy_floor(pts))
        _, nd = race(5, lambda: None, lambda: c.ndimage_groups(pts))
        _, py = race(3, lambda: None, lambda: c.python_groups(pts))
        rows.append(("divide_into_groups", name, ours, "copy floor", floor, ""))
        rows.append(("divide_into_groups", name, ours, "ndimage.label + extraction", nd, ""))
        rows.append(("divide_into_groups", name, ours, "pure Python, same rule", py, ""))


def bench_pairing(rows):
    rng = random.Random(3)

    for ns, nl in [(100, 300), (300, 600)]:
        s, l = [pairing_blob(rng) for _ in range(ns)], [pairing_blob(rng) for _ in range(nl)]
        assert glimmora.pair_groups(s, l) == c.numpy_pairs(s, l)
        ours, np_t = race(7, lambda: glimmora.pair_groups(s, l), lambda: c.numpy_pairs(s, l))
        _, floor = race(7, lambda: None, lambda: c.groups_copy_floor(s, l))
        rows.append(("pair_groups", f"{ns} x {nl} groups", ours, "NumPy nearest centre", np_t, ""))
        rows.append(("pair_groups", f"{ns} x {nl} groups", ours, "copy floor", floor, ""))


def bench_interpolation(rows):
    rng = random.Random(4)
    pts = [P(x, y, (x, y, 7)) for x in range(256) for y in range(256)]
    targets = pts[:]
    rng.shuffle(targets)
    pairs = list(zip(pts, targets))
    for t in (0.0, 0.37):
        assert glimmora.interpolate_point_pairs(pairs, t) == c.numpy_blend(pairs, t)
    ours, np_t = race(7, lambda: glimmora.interpolate_point_pairs(pairs, 0.37), lambda: c.numpy_blend(pairs, 0.37))
    _, floor = race(7, lambda: None, lambda: c.pairs_read_floor(pairs))
    rows.append(("interpolate_point_pairs", "65,536 pairs", ours, "NumPy float32 blend", np_t, ""))
    rows.append(("interpolate_point_pairs", "65,536 pairs", ours, "read floor", floor, ""))


def fmt(v, unit):
    if unit == "KiB":
        # Peak resident size above the process's peak with the inputs built.
        return f"{v / 1024:.1f} MiB" if v >= 1024 else "< 1 MiB"
    return f"{v * 1000:.2f} ms" if v < 10 else f"{v:.2f} s"


def plot(curve):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4.5))
    for kind, style in [("uniform", "o-"), ("clustered", "s--"), ("tie-heavy", "^:")]:
        ns = sorted(curve[kind])
        ax.plot(ns, [curve[kind][n][0] for n in ns], style, color="tab:blue", label=f"glimmora.solve, {kind}")
        ax.plot(ns, [curve[kind][n][1] for n in ns], style, color="tab:orange", label=f"SciPy, {kind}")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlabel("n (square n x n, from Point lists)")
    ax.set_ylabel("time, s (min of repetitions)")
    ax.set_title("solve against NumPy matrix + scipy.optimize.linear_sum_assignment")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(HERE / "solve.png", dpi=110)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="small sizes only, no files written")
    parser.add_argument("--solve-only", action="store_true", help="only solve, no files written")
    parser.add_argument("--blobs", action="store_true",
                        help="only the pixel-blob family against the peers; rewrites its section of results.md")
    args = parser.parse_args()
    quick = args.quick
    rows = []
    start = time.perf_counter()
    print(f"glimmora: {glimmora.__file__}")
    print(f"lap {ensure_plain_lap()} beside lapx")
    blob_rows = []
    bench_blobs(blob_rows, quick)
    blobs = blob_section(blob_table(blob_rows))
    print(blobs)
    if args.blobs:
        if not quick:
            results.write_section("Pixel blobs", blobs)
        return
    curve = bench_solve(rows, quick)
    if not args.solve_only:
        bench_grouping(rows)
        bench_pairing(rows)
        bench_interpolation(rows)
    header = "| operation | size | ours | contender | theirs | ours / theirs |\n|---|---|---|---|---|---|\n"
    lines = [f"| {op} | {size} | {fmt(a, u)} | {name} | {fmt(b, u)} | {max(a, 1) / b if u else a / b:.2f} |"
             for op, size, a, name, b, u in rows]
    table = header + "\n".join(lines) + "\n"
    print(table)
    took = time.perf_counter() - start
    print(f"measured on {machine()} in {took:.0f} s")
    if not quick and not args.solve_only:
        results.write_section(
            "Operations", f"Measured by `make bench` on {machine()}; every figure is the minimum "
            f"of several repetitions, the contenders alternating.\n\n{table}")
        results.write_section("Pixel blobs", blobs)
        plot(curve)


if __name__ == "__main__":
    main()
