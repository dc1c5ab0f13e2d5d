"""Instruction counts of solve under callgrind (x86-64), for builds side by
side: the A/B check of a solver change on both of its paths.

    python tools/callgrind_ab.py build build/ab-old            (before the change)
    python tools/callgrind_ab.py build build/ab-old-portable --portable
    ... change the solver ...
    python tools/callgrind_ab.py build build/ab-new
    python tools/callgrind_ab.py count --pairs build/ab-old build/ab-new build/ab-old-portable build/ab-new-portable

`build` makes a module of the working tree with its symbols kept (callgrind
needs them to find solve) into a folder; `count` runs each case once per
folder under callgrind, counting only the instructions inside glimmora's
solve (not the conversion of the lists), and prints one table with the
ratio of each folder to the first. The cases are those of bench/run.py.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))

CHILD = """
import collections, json, sys
P = collections.namedtuple("P", "x y color")
import glimmora
a, b = json.load(open(sys.argv[1]))
glimmora.solve([P(x, y, (0, 0, 0)) for x, y in a], [P(x, y, (0, 0, 0)) for x, y in b])
"""


def cases(folder):
    """(name, points1, points2) as lists of (x, y)."""
    sys.path.insert(0, str(folder))  # bench/run.py imports glimmora
    import run  # bench/run.py: the benchmark's own generators

    out = []
    for kind in ["uniform", "clustered", "tie-heavy"]:
        rng = random.Random(1)
        p1, p2 = run.points_of(kind, 1000, rng), run.points_of(kind, 1000, rng)
        out.append((f"{kind} 1000", [(p.x, p.y) for p in p1], [(p.x, p.y) for p in p2]))
    for name, make in run.BLOBS:
        a, b = make(run.BLOB_RADII[0])
        out.append((f"{name} {len(a)}", a, b))
    return out


def build(args):
    target = pathlib.Path(args.folder).resolve()
    wheels = target.with_name(target.name + "-wheel")
    shutil.rmtree(target, ignore_errors=True)
    shutil.rmtree(wheels, ignore_errors=True)
    portable = "ON" if args.portable else "OFF"
    subprocess.run([sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "-w", str(wheels),
                    f"--config-settings=cmake.define.GLIMMORA_PORTABLE={portable}",
                    "--config-settings=install.strip=false",
                    f"--config-settings=build-dir={target.with_name(target.name + '-build')}", str(ROOT)],
                   check=True)
    wheel = next(wheels.glob("glimmora-*.whl"))
    subprocess.run([sys.executable, "-m", "zipfile", "-e", str(wheel), str(target)], check=True)
    print(f"built {target}")


def count_one(folder, points_file, function):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "callgrind.out"
        env = dict(os.environ, PYTHONPATH=str(folder))
        subprocess.run(["valgrind", "--tool=callgrind", f"--toggle-collect={function}",
                        f"--callgrind-out-file={out}", sys.executable, "-c", CHILD, points_file],
                       env=env, check=True, capture_output=True)
        match = re.search(r"^(?:summary|totals): (\d+)", out.read_text(), re.M)
        return int(match.group(1))


def count(args):
    folders = [pathlib.Path(f).resolve() for f in args.folders]
    for f in folders:
        if not list(f.glob("glimmora*.so")):
            print(f"callgrind_ab.py: no glimmora module in {f}", file=sys.stderr)
            sys.exit(2)
    if shutil.which("valgrind") is None:
        print("callgrind_ab.py: valgrind not found (apt-get install valgrind)", file=sys.stderr)
        sys.exit(2)
    chosen = [c for c in cases(folders[0]) if not args.only or any(o in c[0] for o in args.only)]
    counts = collections.defaultdict(dict)
    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = {}
        for name, a, b in chosen:
            points_file = pathlib.Path(tmp) / f"{len(jobs)}.json"
            points_file.write_text(json.dumps([a, b]))
            for f in folders:
                jobs[pool.submit(count_one, f, str(points_file), args.function)] = (name, f)
        for done, future in enumerate(concurrent.futures.as_completed(jobs), 1):
            name, f = jobs[future]
            counts[name][f] = future.result()
            print(f"  [{done}/{len(jobs)}] {name}, {f.name}", file=sys.stderr)
    # Each folder against the first, or with --pairs each second one
    # against the one before it.
    ratios = [(k - 1 if args.pairs else 0, k) for k in range(1, len(folders), 2 if args.pairs else 1)]
    head = "| case | " + " | ".join(f.name for f in folders)
    head += "".join(f" | {folders[b].name} / {folders[a].name}" for a, b in ratios) + " |"
    print(head)
    print("|---" * (1 + len(folders) + len(ratios)) + "|")
    for name, _, _ in chosen:
        row = [counts[name][f] for f in folders]
        cells = [f"{n:,}" for n in row] + [f"{row[b] / row[a]:.4f}" for a, b in ratios]
        print(f"| {name} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build", help="build the working tree, symbols kept, into FOLDER",
                       formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    b.add_argument("folder")
    b.add_argument("--portable", action="store_true", help="only the portable solver path")
    c = sub.add_parser("count", help="count solve's instructions for each FOLDER's module",
                       formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    c.add_argument("folders", nargs="+")
    c.add_argument("--pairs", action="store_true", help="ratios of the 2nd folder to the 1st, the 4th to the 3rd...")
    c.add_argument("--only", action="append", help="cases whose name contains this (repeatable)")
    c.add_argument("--jobs", type=int, default=4, help="callgrind runs at once")
    c.add_argument("--function", default="glimmora::solve(*", help="what callgrind counts")
    args = parser.parse_args()
    build(args) if args.command == "build" else count(args)


if __name__ == "__main__":
    main()
