"""The morph (glimmora-morph) on real icons of two Debian themes (Oxygen and gnome,
fetched and cached by bench/icons.sh): the time of the matching, the whole
run as a user starts it, and the look: the figures of examples/look.py on
the PNG frames it wrote, and the tears of its plan, beside exact optimal
transport on the same pair (bench/transport.py). With --before, an
earlier morph (its glimmora_morph package folder, or the examples/morph.py
of before the package) runs beside it, pair by pair in turn: each cell
shows before → after, and a column says whether both drew the same frames
(their decoded pixels). Prints the table and puts it in bench/results.md.
--frames-only compares the frames alone and fails where they differ.

    make bench-morph [BEFORE=REV]
    make check-morph-frames BEFORE=REV
    python bench/morph.py OXYGEN_FOLDER GNOME_FOLDER [--before OLD_PACKAGE_OR_MORPH_PY] [--sheet PNG]
                          [--frames-only] [further options for the morph]
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
EXAMPLES = HERE.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import look  # noqa: E402
import results  # noqa: E402
import transport  # noqa: E402
from morph_runs import command, frames_digest, in_process, package, script  # noqa: E402,F401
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


def run(module, source, target, extra):
    """One morph as a user starts it (the whole wall time, interpreter start
    included) and one in this process (the matching time, the frames'
    look, the plan's tears)."""
    with tempfile.TemporaryDirectory() as out:
        argv = ["--from", str(source), "--to", str(target), "--out", out] + extra
        cmd, env = command(module)
        start = time.perf_counter()
        subprocess.run(cmd + argv, check=True, env=dict(os.environ, **env),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        clock, seen, plan = module.Clock(), [], module.plan

        def watched(a, b, *rest):
            seen.append((a, b) + tuple(plan(a, b, *rest)))
            return seen[-1][2:]

        module.plan = watched
        try:
            in_process(module, argv, clock)
        finally:
            module.plan = plan
        f = look.figures(look.read_frames(out), *look.canvas_pair(source, target), 128)
        f["frames"] = frames_digest(out)
    f["tears"] = look.tears(*seen[0])
    f["wall"], f["matching"] = wall, clock.seconds.get("matching", 0.0)
    return f


def frames_only(module, source, target, extra):
    """The digest of the frames of one morph in this process."""
    with tempfile.TemporaryDirectory() as out:
        in_process(module, ["--from", str(source), "--to", str(target), "--out", out] + extra, module.Clock())
        return {"frames": frames_digest(out)}


def optional(form):
    return lambda v: "–" if v is None else form(v)


COLUMNS = [("matching", lambda v: f"{v:.2f} s"), ("wall", optional(lambda v: f"{v:.2f} s")),
           ("fewest visible", lambda v: f"{v:.1%}"), ("cracks mean", lambda v: f"{v:.3%}"),
           ("holes", lambda v: f"{v:.3%}"), ("gaps median", lambda v: f"{v:.2%}"),
           ("gaps worst", lambda v: f"{v:.2%}"), ("pop first", lambda v: f"{v:.2f}"),
           ("pop last", lambda v: f"{v:.2f}"), ("tears", lambda v: f"{v:.1%}")]
HEADS = ["matching", "total, as run", "fewest visible", "cracks mean", "holes", "enclosed gaps median",
         "enclosed gaps worst", "end pop first", "end pop last", "tears"]
OT_FRAMES = 24  # the morph's default


def cells(runs):
    """One cell per column: the figure of each plan, before → after."""
    return [" → ".join(show(r[key]) for r in runs) for key, show in COLUMNS]


def exact_transport(source, target):
    """The look of exact optimal transport on the pair, drawn by the
    morph's renderer (its gap fill included), and its tears."""
    a, b = (morph.Sprite(rgba, 128) for rgba in look.canvas_pair(source, target))
    start = time.perf_counter()
    ia, ib = transport.pairs(a, b)
    f = {"matching": time.perf_counter() - start, "wall": None}
    f.update(look.figures(transport.frames(a, b, ia, ib, OT_FRAMES), *look.canvas_pair(source, target), 128))
    f["tears"] = look.tears(a, b, ia, ib)
    return f


def sheet(path, modules, icons, extra, pairs):
    """In-between frames of the pairs (SHEET_PAIRS and the one with the
    worst enclosed gaps), a row per plan, on a light grey background so
    that seams and holes show."""
    rows = []
    for theme, size, a, b in pairs:
        source, target = (icons[theme] / f"{size}x{size}" / f"{name}.png" for name in (a, b))
        for module in modules:
            with tempfile.TemporaryDirectory() as out:
                in_process(module, ["--from", str(source), "--to", str(target), "--out", out, "--frames", "21"] + extra,
                           module.Clock())
                frames = look.read_frames(out)
            row = [flatten(frames[round(t * 20)], (200, 200, 200)).resize((256, 256), Image.NEAREST)
                   for t in SHEET_FRAMES]
            rows.append(np.concatenate([np.asarray(f) for f in row], axis=1))
    Image.fromarray(np.concatenate(rows, axis=0)).save(path, optimize=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("oxygen", type=pathlib.Path, help="the Oxygen theme's base folder (holding 48x48/, 256x256/)")
    p.add_argument("gnome", type=pathlib.Path, help="the gnome theme's folder (holding 48x48/, 256x256/)")
    p.add_argument("--before", type=pathlib.Path, metavar="MORPH",
                   help="an earlier morph to measure beside this one: its glimmora_morph folder (e.g. from git "
                        "archive) or, from before the package, its examples/morph.py (e.g. from git show)")
    p.add_argument("--frames-only", action="store_true",
                   help="with --before: only compare the frames of both, pair by pair; fail where they differ")
    p.add_argument("--sheet", type=pathlib.Path, metavar="PNG",
                   help="also write a contact sheet of in-between frames, a row per plan")
    args, args.extra = p.parse_known_args()  # the rest goes to morph.py
    icons = {"oxygen": args.oxygen, "gnome": args.gnome}
    if args.before and not args.before.exists():
        p.error(f"{args.before}: no such file or folder")
    if args.frames_only and not args.before:
        p.error("--frames-only needs --before")
    before = package(args.before) if args.before and args.before.is_dir() else script(args.before) if args.before else None
    modules = ([before] if before else []) + [morph]
    lines, medians, same, worst, transported = [], {}, [], [], {}
    for theme, size, a, b in PAIRS:
        source, target = (icons[theme] / f"{size}x{size}" / f"{name}.png" for name in (a, b))
        if not (source.exists() and target.exists()):
            print(f"skipped {theme} {size} {a} -> {b}: not in this version of the theme", file=sys.stderr)
            continue
        if args.frames_only:
            digests = [frames_only(m, source, target, args.extra)["frames"] for m in modules]
            same.append(digests[0] == digests[1])
            print(f"{size} {theme} {a} -> {b}: frames {'the same' if same[-1] else 'DIFFER'}", flush=True)
            continue
        runs = [run(m, source, target, args.extra) for m in modules]  # in turn, so load hits both alike
        if before:
            same.append(runs[0]["frames"] == runs[1]["frames"])
        for k, r in enumerate(runs):
            medians.setdefault(size, [[] for _ in modules])[k].append(r)
        worst.append((runs[-1]["gaps worst"], (theme, size, a, b)))
        counts = [int((morph.read_image(path)[..., 3] >= 128).sum()) for path in (source, target)]
        exact = "yes" if all(r["ends exact"] for r in runs) else "NO"
        identical = (" | yes" if same[-1] else " | NO") if before else ""
        lines.append(f"| {size} | {theme} | {a.split('/')[1]} → {b.split('/')[1]} | {counts[0]:,} → {counts[1]:,} | "
                     + " | ".join(cells(runs)) + f" | {exact}{identical} |")
        print(lines[-1], flush=True)
        if not args.extra:
            ot = exact_transport(source, target)
            transported.setdefault(size, []).append(ot)
            lines.append("| | | *exact OT, same fill* | | " + " | ".join(cells([ot]))
                         + f" | {'yes' if ot['ends exact'] else 'NO'}" + (" | |" if before else " |"))
            print(lines[-1], flush=True)
    verdict = f"frames the same as before's on {sum(same)} of {len(same)} pairs"
    if args.frames_only:
        print(verdict)
        sys.exit(0 if all(same) else 1)
    for size, per_plan in medians.items():
        middle = [{key: statistics.median(r[key] for r in rs) for key, _ in COLUMNS} for rs in per_plan]
        lines.append(f"| {size} | | **median of {len(per_plan[0])}** | | " + " | ".join(cells(middle)) + " | |"
                     + (" |" if before else ""))
        if size in transported:
            middle = {key: (None if any(r[key] is None for r in transported[size])
                            else statistics.median(r[key] for r in transported[size])) for key, _ in COLUMNS}
            lines.append(f"| {size} | | *exact OT, median of {len(transported[size])}* | | " + " | ".join(cells([middle]))
                         + " | |" + (" |" if before else ""))
    header = ("| size | theme | from → to | visible pixels | " + " | ".join(HEADS) + " | ends exact |"
              + (" same frames |" if before else "") + "\n"
              "|---|---|---|---|" + "---|" * (len(HEADS) + bool(before)) + "---|\n")
    table = header + "\n".join(lines) + "\n"
    print(table)
    if before:
        print(verdict)
    if args.sheet:
        pairs = SHEET_PAIRS + [max(worst)[1]] if worst and max(worst)[1] not in SHEET_PAIRS else SHEET_PAIRS
        sheet(args.sheet, modules, icons, args.extra, pairs)
    if not args.extra:
        measured_on = results.machine("PIL", "numpy")
        compared = (f" Each cell holds the figure of `{args.before.parent.name}/{args.before.name}` (an earlier "
                    f"morph) → today's; the two ran pair by pair in turn, and the last column says whether they "
                    f"drew the same frames (decoded pixels of every PNG frame): {verdict}." if args.before else "")
        results.write_section(
            "Morph on real icons",
            f"`make bench-morph`: `glimmora-morph` with its defaults on icons of Debian's Oxygen and gnome "
            f"themes, measured on {measured_on}.{compared} The matching time comes from a run inside the "
            f"benchmark's process; the total is a separate run of the script as a user starts it (interpreter "
            f"start and imports included). The look figures are measured on the PNG frames: the fewest visible "
            f"pixels of any frame as a share of the smaller image's; one-pixel cracks (background with four "
            f"visible neighbours) and holes (enclosed background pieces of at most 9 pixels that neither image "
            f"has) as a share of the frame's visible pixels, on average over the in-between frames; enclosed "
            f"gaps: enclosed background of any size (not connected to the canvas border) that neither end "
            f"frame has enclosed, as a share of the frame's visible pixels (alpha ≥ 128), median and worst "
            f"in-between frame; end pop: the first and the last step, each divided by the median step (a "
            f"step is the mean absolute RGB change between two frames flattened on the background); the "
            f"tears are the share of 8-neighbour pixel pairs of either image whose travel differs by more "
            f"than 2 pixels; ends exact: the first and last frame are the two images. Under each pair, "
            f"exact optimal transport on the same pair (`bench/transport.py`: POT's `ot.emd`, squared "
            f"Euclidean cost, uniform mass per pixel, positions moved linearly, on 2 × 2 blocks above "
            f"{transport.BLOCKED:,} pixels a side), its {OT_FRAMES} frames drawn by the morph's renderer "
            f"with its gap fill; its time is that of the transport alone.\n\n{table}")


if __name__ == "__main__":
    main()
