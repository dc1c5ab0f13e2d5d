"""The morph (glimmora-morph) on real icons of two Debian themes (Oxygen and gnome,
fetched and cached by bench/icons.sh): the time of the matching, the whole
run as a user starts it, and the look: the figures of examples/look.py on
the PNG frames it wrote, and the tears of its plan. With --before, an
earlier morph.py runs beside it, pair by pair in turn, and each cell shows
before → after. Prints the table and puts it in bench/results.md.

    make bench-morph [BEFORE=REV]
    python bench/morph.py OXYGEN_FOLDER GNOME_FOLDER [--before OLD_MORPH_PY] [--sheet PNG]
                          [further options for morph.py]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time
import types

import numpy as np
from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import look  # noqa: E402
import results  # noqa: E402
from glimmora_morph import cli as morph  # noqa: E402
from glimmora_morph.output import flatten  # noqa: E402

# (theme, size, from, to): shrinking, growing, and of about the same size.
PAIRS = [
    ("oxygen", 256, "mimetypes/odf", "places/folder-pictures"),
    ("oxygen", 256, "devices/network-wired", "places/server-database"),
    ("oxygen", 256, "apps/quassel", "devices/media-optical-audio"),
    ("oxygen", 256, "categories/preferences-system-users", "mimetypes/odf"),
    ("gnome", 256, "apps/accessories-calculator", "apps/utilities-terminal"),
    ("gnome", 256, "emotes/face-smile", "apps/help-browser"),
    ("gnome", 256, "places/user-home", "devices/computer"),
    ("gnome", 256, "devices/printer", "devices/drive-harddisk"),
    ("oxygen", 48, "mimetypes/odf", "places/folder-pictures"),
    ("oxygen", 48, "devices/network-wired", "places/server-database"),
    ("oxygen", 48, "apps/quassel", "devices/media-optical-audio"),
    ("oxygen", 48, "apps/internet-web-browser", "mimetypes/odf"),
    ("gnome", 48, "apps/accessories-calculator", "apps/utilities-terminal"),
    ("gnome", 48, "emotes/face-smile", "apps/help-browser"),
    ("gnome", 48, "places/user-home", "devices/computer"),
    ("gnome", 48, "devices/printer", "devices/drive-harddisk"),
]
SHEET_PAIRS = [("gnome", 256, "emotes/face-smile", "apps/help-browser"),
               ("oxygen", 256, "mimetypes/odf", "places/folder-pictures")]
SHEET_FRAMES = (0.25, 0.5, 0.75)


def script(path):
    """A morph.py as a module of its own."""
    module = types.ModuleType(f"morph_{path.stem}")
    module.__file__ = str(path)
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


def command(module):
    """How a user starts this morph: today's as the installed package, an
    earlier one as the script it was."""
    return [sys.executable, "-m", "glimmora_morph"] if module is morph else [sys.executable, module.__file__]


def run(module, source, target, extra):
    """One morph as a user starts it (the whole wall time, interpreter start
    included) and one in this process (the matching time, the frames'
    look, the plan's tears)."""
    with tempfile.TemporaryDirectory() as out:
        argv = ["--from", str(source), "--to", str(target), "--out", out] + extra
        start = time.perf_counter()
        subprocess.run(command(module) + argv, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        clock, seen, plan = module.Clock(), [], module.plan

        def watched(a, b, *rest):
            seen.append((a, b) + tuple(plan(a, b, *rest)))
            return seen[-1][2:]

        module.plan = watched
        with open(os.devnull, "w") as quiet:
            saved, sys.stderr, sys.stdout = (sys.stderr, sys.stdout), quiet, quiet
            try:
                module.main(argv, clock)
            finally:
                sys.stderr, sys.stdout, module.plan = saved + (plan,)
        f = look.figures(look.read_frames(out), *look.canvas_pair(source, target), 128)
    f["tears"] = look.tears(*seen[0])
    f["wall"], f["matching"] = wall, clock.seconds.get("matching", 0.0)
    return f


COLUMNS = [("matching", lambda v: f"{v:.2f} s"), ("wall", lambda v: f"{v:.2f} s"),
           ("fewest visible", lambda v: f"{v:.1%}"), ("cracks mean", lambda v: f"{v:.3%}"),
           ("holes", lambda v: f"{v:.3%}"), ("tears", lambda v: f"{v:.1%}")]
HEADS = ["matching", "total, as run", "fewest visible", "cracks mean", "holes", "tears"]


def cells(runs):
    """One cell per column: the figure of each plan, before → after."""
    return [" → ".join(show(r[key]) for r in runs) for key, show in COLUMNS]


def sheet(path, modules, icons, extra):
    """In-between frames of SHEET_PAIRS, a row per plan, on a light grey
    background so that seams and holes show."""
    rows = []
    for theme, size, a, b in SHEET_PAIRS:
        source, target = (icons[theme] / f"{size}x{size}" / f"{name}.png" for name in (a, b))
        for module in modules:
            with tempfile.TemporaryDirectory() as out, open(os.devnull, "w") as quiet:
                saved, sys.stderr, sys.stdout = (sys.stderr, sys.stdout), quiet, quiet
                try:
                    module.main(["--from", str(source), "--to", str(target), "--out", out, "--frames", "21"] + extra)
                finally:
                    sys.stderr, sys.stdout = saved
                frames = look.read_frames(out)
            row = [flatten(frames[round(t * 20)], (200, 200, 200)) for t in SHEET_FRAMES]
            rows.append(np.concatenate([np.asarray(f) for f in row], axis=1))
    Image.fromarray(np.concatenate(rows, axis=0)).save(path, optimize=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("oxygen", type=pathlib.Path, help="the Oxygen theme's base folder (holding 48x48/, 256x256/)")
    p.add_argument("gnome", type=pathlib.Path, help="the gnome theme's folder (holding 48x48/, 256x256/)")
    p.add_argument("--before", type=pathlib.Path, metavar="MORPH_PY",
                   help="an earlier examples/morph.py to measure beside this one (e.g. from git show)")
    p.add_argument("--sheet", type=pathlib.Path, metavar="PNG",
                   help="also write a contact sheet of in-between frames, a row per plan")
    args, args.extra = p.parse_known_args()  # the rest goes to morph.py
    icons = {"oxygen": args.oxygen, "gnome": args.gnome}
    if args.before and not args.before.is_file():
        p.error(f"{args.before}: no such file")
    modules = ([script(args.before)] if args.before else []) + [morph]
    lines, medians = [], {}
    for theme, size, a, b in PAIRS:
        source, target = (icons[theme] / f"{size}x{size}" / f"{name}.png" for name in (a, b))
        if not (source.exists() and target.exists()):
            print(f"skipped {theme} {size} {a} -> {b}: not in this version of the theme", file=sys.stderr)
            continue
        runs = [run(m, source, target, args.extra) for m in modules]  # in turn, so load hits both alike
        for k, r in enumerate(runs):
            medians.setdefault(size, [[] for _ in modules])[k].append(r)
        counts = [int((morph.read_image(path)[..., 3] >= 128).sum()) for path in (source, target)]
        exact = "yes" if all(r["ends exact"] for r in runs) else "NO"
        lines.append(f"| {size} | {theme} | {a.split('/')[1]} → {b.split('/')[1]} | {counts[0]:,} → {counts[1]:,} | "
                     + " | ".join(cells(runs)) + f" | {exact} |")
        print(lines[-1], flush=True)
    for size, per_plan in medians.items():
        middle = [{key: statistics.median(r[key] for r in rs) for key, _ in COLUMNS} for rs in per_plan]
        lines.append(f"| {size} | | **median of {len(per_plan[0])}** | | " + " | ".join(cells(middle)) + " | |")
    header = ("| size | theme | from → to | visible pixels | " + " | ".join(HEADS) + " | ends exact |\n"
              "|---|---|---|---|" + "---|" * len(HEADS) + "---|\n")
    table = header + "\n".join(lines) + "\n"
    print(table)
    if args.sheet:
        sheet(args.sheet, modules, icons, args.extra)
    if not args.extra:
        measured_on = results.machine("PIL", "numpy")
        compared = (f" Each cell holds the figure of `{args.before.name}` (an earlier plan) → today's; "
                    f"the two ran pair by pair in turn." if args.before else "")
        results.write_section(
            "Morph on real icons",
            f"`make bench-morph`: `glimmora-morph` with its defaults on icons of Debian's Oxygen and gnome "
            f"themes, measured on {measured_on}.{compared} The matching time comes from a run inside the "
            f"benchmark's process; the total is a separate run of the script as a user starts it (interpreter "
            f"start and imports included). The look figures are measured on the PNG frames: the fewest visible "
            f"pixels of any frame as a share of the smaller image's; one-pixel cracks (background with four "
            f"visible neighbours) and holes (enclosed background pieces of at most 9 pixels that neither image "
            f"has) as a share of the frame's visible pixels, on average over the in-between frames; the tears "
            f"are the share of 8-neighbour pixel pairs of either image whose travel differs by more than "
            f"2 pixels; ends exact: the first and last frame are the two images.\n\n{table}")


if __name__ == "__main__":
    main()
