"""Which SciPy releases' linear_sum_assignment gives solve's answers: for each
VERSION, a venv of this interpreter in build/scipy-VERSION with that SciPy
(made once), the module of this interpreter copied beside it, and solve
against SciPy on problems full of equal-cost optima, tall and wide. Prints,
per release and problem, how many rows SciPy pairs otherwise and the
difference of the totals. Run it with CPython 3.9 (the .venv of make test):
old SciPy has wheels for no later one.

    .venv/bin/python tools/scipy_versions.py [VERSION ...]
"""
import pathlib
import random
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
VERSIONS = ["1.6.3", "1.8.1", "1.9.0", "1.13.1"]
# NumPy releases that the old SciPy wheels were built against.
NUMPY = "numpy<1.25"
sys.path[:0] = [str(ROOT / "bench"), str(ROOT / "tests")]


def problems():
    from shapes import BLOBS, points_of
    from support.largecases import CASES, case_points

    for name, make in BLOBS:
        a, b = make(20)
        yield f"{name}, 1,257 px", a, b
        yield f"{name}, 1,257 px, tall", b, a
    for kind in ("tie-heavy", "clustered", "uniform"):
        rng = random.Random(1)
        yield f"{kind} 1000x1000", points_of(kind, 1000, rng), points_of(kind, 1000, rng)
    for kind, rows, cols, seed in CASES:
        yield f"{kind} {rows}x{cols} (seed {seed})", *case_points(kind, rows, cols, seed)


def check():
    import numpy as np
    import scipy
    from scipy.optimize import linear_sum_assignment

    import glimmora
    from support.points import Pt

    for name, a, b in problems():
        pa, pb = [Pt(p[0], p[1], (0, 0, 0)) for p in a], [Pt(p[0], p[1], (0, 0, 0)) for p in b]
        xa, xb = np.array([p[:2] for p in a], float), np.array([p[:2] for p in b], float)
        dx, dy = xa[:, None, 0] - xb[None, :, 0], xa[:, None, 1] - xb[None, :, 1]
        cost = np.sqrt(dy * dy + dx * dx)
        theirs = linear_sum_assignment(cost)
        rows, cols = glimmora.solve(pa, pb)
        other = int(np.count_nonzero(np.array(cols) != theirs[1]))
        delta = cost[rows, cols].sum() - cost[theirs].sum()
        print(f"| {scipy.__version__} | {name} | {other:,} of {len(cols):,} | {delta:+.3g} |", flush=True)


def main():
    if sys.argv[1:2] == ["--check"]:
        check()
        return
    import glimmora

    module = ROOT / "build" / "scipy-module"
    module.mkdir(parents=True, exist_ok=True)
    shutil.copy2(glimmora.__file__, module)
    print("| SciPy | problem | rows SciPy pairs otherwise | solve's total − SciPy's |\n|---|---|---|---|")
    for version in sys.argv[1:] or VERSIONS:
        venv = ROOT / "build" / f"scipy-{version}"
        python = venv / "bin" / "python"
        if not (venv / ".ready").exists():
            subprocess.run([sys.executable, "-m", "venv", "--clear", str(venv)], check=True)
            subprocess.run([str(python), "-m", "pip", "install", "-q", f"scipy=={version}", NUMPY], check=True)
            (venv / ".ready").touch()
        subprocess.run([str(python), __file__, "--check"], check=True,
                       env={"PYTHONPATH": str(module), "PATH": "/usr/bin:/bin"})


if __name__ == "__main__":
    main()
