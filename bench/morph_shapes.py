"""The morph where the shapes differ, on pairs of our own (64 x 64, 24
frames): a filled disc into a thin arc, a device with parts into a box (the
fixtures of tests/test_morph.py) and a disc into a ring. The look figures of
examples/look.py for today's morph, for an earlier one (--before, its
glimmora_morph folder) and for exact optimal transport drawn by today's
renderer and fill (bench/transport.py). Prints a Markdown table.

    python bench/morph_shapes.py [--before build/morph-REV/glimmora_morph]
"""
import argparse
import pathlib
import sys
import tempfile

from PIL import Image

import morph as bench  # bench/morph.py: its runs, its earlier-package loader and its OT row

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from support.drawn_shapes import BLUE, CLEAR, GOLD, RED, box, canvas, disc, ring  # noqa: E402

PAIRS = {
    "filled disc into thin arc": (lambda: disc(canvas(), 32, 32, 18, RED),
                                  lambda: box(ring(canvas(), 32, 32, 24, 3, BLUE), 0, 34, 64, 64, CLEAR)),
    "device with parts into box": (lambda: box(box(box(canvas(), 12, 8, 52, 36, RED), 28, 36, 36, 46, RED),
                                               8, 46, 56, 54, GOLD),
                                   lambda: box(canvas(), 16, 16, 48, 48, BLUE)),
    "disc into ring (r 22, 3 px)": (lambda: disc(canvas(), 32, 32, 20, RED), lambda: ring(canvas(), 32, 32, 22, 3, BLUE)),
}
COLUMNS = [("fewest visible", "{:.1%}"), ("holes", "{:.3%}"), ("gaps median", "{:.2%}"), ("gaps worst", "{:.2%}"),
           ("pop first", "{:.2f}"), ("pop last", "{:.2f}"), ("tears", "{:.1%}")]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("--before", type=pathlib.Path, metavar="FOLDER",
                   help="an earlier morph's glimmora_morph folder (e.g. from git archive) to measure beside today's")
    args = p.parse_args()
    if args.before and not args.before.is_dir():
        p.error(f"{args.before}: no such folder")
    plans = ([(args.before.parent.name, bench.package(args.before))] if args.before else []) + [("today", bench.morph)]
    print("| pair | plan | fewest visible | holes | enclosed gaps median | enclosed gaps worst | end pop first "
          "| end pop last | tears |\n|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for name, (make_a, make_b) in PAIRS.items():
            a, b = pathlib.Path(folder) / "a.png", pathlib.Path(folder) / "b.png"
            Image.fromarray(make_a()).save(a)
            Image.fromarray(make_b()).save(b)
            rows = [(label, bench.run(module, a, b, [])) for label, module in plans]
            rows.append(("exact OT", bench.exact_transport(a, b)))
            for k, (label, f) in enumerate(rows):
                print(f"| {name if k == 0 else ''} | {label} | "
                      + " | ".join(form.format(f[key]) for key, form in COLUMNS) + " |", flush=True)


if __name__ == "__main__":
    main()
