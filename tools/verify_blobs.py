"""Many blob pairs against SciPy, for one build of the module: a longer run
than the suite's blob test, in parallel. SciPy's answers are cached.

    python tools/verify_blobs.py --cases 200 --cache DIR [--jobs 6]
"""
import argparse
import multiprocessing
import pathlib
import pickle
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from support.blobs import blob_pair  # noqa: E402


def case(seed):
    return blob_pair(random.Random(seed), 500, 2000)


def oracle(args):
    seed, cache = args
    path = pathlib.Path(cache) / f"{seed}.pickle"
    if not path.exists():
        from support.lsap_oracle import scipy_solve
        p1, p2 = case(seed)
        path.write_bytes(pickle.dumps(scipy_solve(p1, p2)))
    return seed


def check(args):
    seed, cache = args
    import glimmora
    from support.points import points
    p1, p2 = case(seed)
    expected = pickle.loads((pathlib.Path(cache) / f"{seed}.pickle").read_bytes())
    return seed, len(p1), len(p2), glimmora.solve(points(p1), points(p2)) == expected


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", type=int, default=200)
    parser.add_argument("--first", type=int, default=1000)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    pathlib.Path(args.cache).mkdir(parents=True, exist_ok=True)
    work = [(s, args.cache) for s in range(args.first, args.first + args.cases)]
    with multiprocessing.Pool(args.jobs) as pool:
        for _ in pool.imap_unordered(oracle, work):
            pass
        results = sorted(pool.imap_unordered(check, work))
    import glimmora
    bad = [r for r in results if not r[3]]
    sizes = [r[1] for r in results] + [r[2] for r in results]
    print(f"{glimmora.__file__}: {len(results) - len(bad)} of {len(results)} identical to SciPy, "
          f"{min(sizes)}-{max(sizes)} per side")
    for r in bad:
        print("differs: seed", r[0], r[1], "x", r[2])
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
