"""Writes golden.json: inputs and expected outputs of all four functions,
computed by the oracles (the Python reference, the NumPy float32 model and
SciPy), never by glimmora itself; and golden_large.json: SciPy's answers to
the large solve problems of largecases.py. Run on x86-64 with the test
requirements:

    python tools/make_golden.py
"""
import json
import math
import pathlib
import random
import sys

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests"
sys.path.insert(0, str(TESTS))

from support import float32_model, largecases, reference  # noqa: E402
from support.randomcases import KINDS, random_groups, random_points, random_set, shapes  # noqa: E402
from support.lsap_oracle import scipy_solve  # noqa: E402

FRACTIONS = [0.0, 1.0, 0.1, 0.5, 1 / 3, 0.9999999, -0.5, 1.5, 2.0, 1e-8, 1e39, -1e39,
             3.4028235677973366e38, -3.4028235e38, math.inf, -math.inf, math.nan]


def encode_float(t):
    return repr(t)  # JSON has no inf or nan; float(repr(t)) round-trips


def main():
    import scipy

    if tuple(int(v) for v in scipy.__version__.split(".")[:2]) < (1, 9):
        sys.exit(f"SciPy {scipy.__version__} breaks ties otherwise than 1.9 and later: upgrade it")
    rng = random.Random(20261220)
    cases = {"divide_into_groups": [], "pair_groups": [], "interpolate_point_pairs": [], "solve": []}
    for _ in range(100):
        src = random_points(rng)
        cases["divide_into_groups"].append({"points": src, "result": reference.divide_into_groups(src)})
    for _ in range(80):
        s, l = random_groups(rng, rng.randrange(1, 10)), random_groups(rng, rng.randrange(0, 20))
        if rng.random() < 0.5:
            s = [[(p[0] % 8, p[1] % 8, p[2]) for p in g] for g in s]
            l = [[(p[0] % 8, p[1] % 8, p[2]) for p in g] for g in l]
        cases["pair_groups"].append({"smaller": s, "larger": l, "result": reference.pair_groups(s, l)})
    for k in range(120):
        n = rng.randrange(0, 30)
        pairs = [((rng.randrange(256), rng.randrange(256), [rng.randrange(256) for _ in range(3)]),
                  (rng.randrange(256), rng.randrange(256), [rng.randrange(256) for _ in range(3)]))
                 for _ in range(n)]
        t = FRACTIONS[k % len(FRACTIONS)] if k < 2 * len(FRACTIONS) else rng.uniform(-1.5, 2.5)
        cases["interpolate_point_pairs"].append(
            {"pairs": pairs, "percent": encode_float(t), "result": float32_model.interpolate_point_pairs(pairs, t)})
    for _ in range(200):
        kind = rng.choice(KINDS)
        r, c = shapes(rng, 40)
        p1 = random_set(rng, kind, r)
        p2 = random_set(rng, kind, c, p1)
        cases["solve"].append({"points1": p1, "points2": p2, "result": scipy_solve(p1, p2)})
    out = TESTS / "golden.json"
    out.write_text(json.dumps(cases, separators=(",", ":")) + "\n")
    print(f"{out}: " + ", ".join(f"{len(v)} {k}" for k, v in cases.items()))

    large = []
    for kind, r, c, seed in largecases.CASES:
        p1, p2 = largecases.case_points(kind, r, c, seed)
        rows, cols = scipy_solve(p1, p2)
        large.append({"kind": kind, "shape": [r, c], "seed": seed, "points": largecases.digest(p1, p2),
                      "rows": largecases.pack(rows), "cols": largecases.pack(cols)})
    out = TESTS / "golden_large.json"
    out.write_text(json.dumps({"solve": large}, indent=1) + "\n")
    print(f"{out}: {len(large)} solve")


if __name__ == "__main__":
    main()
