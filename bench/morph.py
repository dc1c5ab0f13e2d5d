"""The morph (glimmora-morph) on real icons (Debian's Oxygen theme, fetched and cached
by bench/icons.sh): the time of each phase, the whole run as a user starts
it, and the look figures measured on the PNG frames it wrote. Prints the
table and puts it in bench/results.md.

    make bench-morph     (or: python bench/morph.py ICON_FOLDER)
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import look  # noqa: E402
import results  # noqa: E402
from glimmora_morph import morph  # noqa: E402

# (size, from, to): shrinking, growing, and two of about the same size.
PAIRS = [
    (256, "mimetypes/odf", "places/folder-pictures"),
    (256, "devices/network-wired", "places/server-database"),
    (256, "apps/quassel", "devices/media-optical-audio"),
    (256, "categories/preferences-system-users", "mimetypes/odf"),
    (48, "mimetypes/odf", "places/folder-pictures"),
    (48, "devices/network-wired", "places/server-database"),
    (48, "apps/quassel", "devices/media-optical-audio"),
    (48, "apps/internet-web-browser", "mimetypes/odf"),
]
PHASES = ["reading", "grouping", "matching", "frames", "gif"]


def run(source, target, extra):
    """One morph in this process (phase times, look figures) and one as a
    user starts it (the whole wall time, interpreter start included)."""
    with tempfile.TemporaryDirectory() as out:
        argv = ["--from", str(source), "--to", str(target), "--out", out] + extra
        start = time.perf_counter()
        subprocess.run([sys.executable, "-m", "glimmora_morph"] + argv, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        clock = morph.Clock()
        with open(os.devnull, "w") as quiet:
            saved, sys.stderr, sys.stdout = (sys.stderr, sys.stdout), quiet, quiet
            try:
                morph.main(argv, clock)
            finally:
                sys.stderr, sys.stdout = saved
        figures = look.figures(look.read_frames(out), *look.canvas_pair(source, target), 128)
    return wall, clock.seconds, figures


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("icons", type=pathlib.Path, help="the theme's base folder (holding 48x48/, 256x256/)")
    p.add_argument("extra", nargs=argparse.REMAINDER, help="further options for glimmora-morph")
    args = p.parse_args()
    header = ("| size | from → to | visible pixels | " + " | ".join(PHASES) +
              " | total, as run | ends exact | fewest visible | cracks mean | cracks max |\n"
              "|---|---|---|" + "---|" * len(PHASES) + "---|---|---|---|---|\n")
    lines = []
    for size, a, b in PAIRS:
        source, target = (args.icons / f"{size}x{size}" / f"{name}.png" for name in (a, b))
        if not (source.exists() and target.exists()):
            print(f"skipped {size} {a} -> {b}: not in this version of the theme")
            continue
        wall, phases, f = run(source, target, args.extra)
        counts = [int((morph.read_image(path)[..., 3] >= 128).sum()) for path in (source, target)]
        lines.append(f"| {size} | {a.split('/')[1]} → {b.split('/')[1]} | {counts[0]:,} → {counts[1]:,} | "
                     + " | ".join(f"{phases.get(k, 0):.2f} s" for k in PHASES)
                     + f" | {wall:.2f} s | {'yes' if f['ends exact'] else 'NO'} | {f['fewest visible']:.1%} | "
                       f"{f['cracks mean']:.2%} | {f['cracks max']:.2%} |")
        print(lines[-1], flush=True)
    table = header + "\n".join(lines) + "\n"
    print(table)
    if not args.extra:
        measured_on = results.machine("PIL", "numpy")
        results.write_section(
            "Morph on real icons",
            f"`make bench-morph`: `glimmora-morph` with its defaults on icons of Debian's Oxygen theme, "
            f"measured on {measured_on}. Phase times come from a run inside the benchmark's "
            f"process; the total is a separate run of the script as a user starts it (interpreter start "
            f"and imports included). The look figures are measured on the PNG frames: the first and last "
            f"frame against the two images after the alpha threshold, the fewest visible pixels of any "
            f"frame as a share of the smaller image's, and one-pixel cracks (background with four visible "
            f"neighbours) as a share of the frame's visible pixels.\n\n{table}")


if __name__ == "__main__":
    main()
