"""How solid a morph looks, measured on its PNG frames.

    python examples/look.py OUT_DIR FROM.png TO.png [--alpha-threshold 128]

Prints four figures measured on the frames: whether the first and last
frames are the two images (pixel for pixel, after the alpha threshold), the
fewest visible pixels of any frame as a share of min(visible pixels of the
two images), the cracks (background pixels whose four neighbours are all
visible) as a share of each frame's visible pixels, on average over the
in-between frames and at worst in any frame, and the holes: enclosed
background pieces of at most 9 pixels that neither image has there, as a
share of the frame's visible pixels, on average over the in-between frames.
figures() also gives the enclosed gaps (enclosed background of any size
that neither image has there, as a share of the frame's visible pixels,
median and worst in-between frame) and the end pops (the first and the
last step, each divided by the median step; a step is the mean absolute
RGB change between two frames flattened on the background).

`tears` measures the plan itself (the plan's pairs): the share of
neighbouring pixels of either image whose travel differs by more than 2
pixels, which shows as a grainy or torn shape in flight.
"""
import argparse
import pathlib
import re

import numpy as np
from PIL import Image
try:
    from scipy import ndimage
except ImportError:  # Debian 11's armhf test environment has no SciPy: no holes figure there
    ndimage = None

from glimmora_morph import fill, reading


def thresholded(rgba, threshold):
    """The image as the morph draws it: pixels under the threshold cleared."""
    out = rgba.copy()
    out[rgba[..., 3] < threshold] = 0
    return out


def crack_count(rgba, threshold):
    seen = rgba[..., 3] >= threshold
    up, down, left, right = fill.shifted(seen)
    return int((~seen & up & down & left & right).sum())


HOLE = 9  # the largest enclosed background piece that counts as a hole
TEAR = 2.0  # pixels of travel between neighbours that tear the shape


def small_holes(rgba, threshold):
    """Background pixels in 4-connected pieces of at most HOLE pixels that do
    not touch the canvas edge."""
    background = rgba[..., 3] < threshold
    labels, count = ndimage.label(background)
    sizes = np.bincount(labels.ravel(), minlength=count + 1)
    edge = np.unique(np.concatenate([labels[0], labels[-1], labels[:, 0], labels[:, -1]]))
    small = sizes <= HOLE
    small[0] = False
    small[edge] = False
    return small[labels]


def enclosed(rgba, threshold):
    """Background pixels of any 4-connected piece that does not touch the
    canvas edge: the background that the edge's background cannot reach,
    grown a step at a time (NumPy alone, for where SciPy is missing)."""
    background = rgba[..., 3] < threshold
    outside = np.zeros_like(background)
    for edge in (np.s_[0], np.s_[-1], np.s_[:, 0], np.s_[:, -1]):
        outside[edge] = background[edge]
    while True:
        grown = outside.copy()
        grown[1:] |= outside[:-1]
        grown[:-1] |= outside[1:]
        grown[:, 1:] |= outside[:, :-1]
        grown[:, :-1] |= outside[:, 1:]
        grown &= background
        if np.array_equal(grown, outside):
            return background & ~outside
        outside = grown


BACKGROUND = (12, 12, 24)  # the morph's default GIF background


def flattened(rgba):
    """The frame over the opaque background, as float RGB."""
    alpha = rgba[..., 3:].astype(np.float64) / 255
    return rgba[..., :3] * alpha + np.array(BACKGROUND, np.float64) * (1 - alpha)


def figures(frames, source, target, threshold):
    """The look figures of `frames` (RGBA arrays) morphing `source` into
    `target` (RGBA arrays on the same canvas)."""
    source, target = thresholded(source, threshold), thresholded(target, threshold)
    floor = min((source[..., 3] >= threshold).sum(), (target[..., 3] >= threshold).sum())
    visible = [int((f[..., 3] >= threshold).sum()) for f in frames]
    crack_share = [crack_count(f, threshold) / max(v, 1) for f, v in zip(frames, visible)]
    between = crack_share[1:-1] or [0.0]
    hole_share = None
    if ndimage is not None:
        own = small_holes(source, threshold) | small_holes(target, threshold)
        hole_share = [(small_holes(f, threshold) & ~own).sum() / max(v, 1) for f, v in zip(frames, visible)][1:-1]
    own = enclosed(source, threshold) | enclosed(target, threshold)
    gap_share = [(enclosed(f, threshold) & ~own).sum() / max(v, 1) for f, v in zip(frames, visible)][1:-1] or [0.0]
    # The end pops: the first and the last step, each against the median step.
    flat = [flattened(f) for f in frames]
    steps = [float(np.abs(later - earlier).mean()) for earlier, later in zip(flat, flat[1:])] or [1.0]
    middle = float(np.median(steps)) or 1.0
    return {
        "ends exact": bool(np.array_equal(frames[0], source) and np.array_equal(frames[-1], target)),
        "fewest visible": min(visible) / floor,
        "cracks mean": sum(between) / len(between),
        "cracks max": max(crack_share),
        "holes": None if hole_share is None else float(np.mean(hole_share)) if hole_share else 0.0,
        "gaps median": float(np.median(gap_share)),
        "gaps worst": float(max(gap_share)),
        "pop first": steps[0] / middle,
        "pop last": steps[-1] / middle,
    }


def tears(a, b, ia, ib):
    """The share of neighbouring pixel pairs (8-neighbours, of the source and
    of the target image together) whose travel vectors differ by more than
    TEAR pixels. `a` and `b` are Sprites (glimmora_morph.pixels), (ia[k], ib[k]) the plan's
    pairs; a pixel in several pairs travels as its first (matched) pair."""
    ia, ib = np.asarray(ia), np.asarray(ib)
    move = np.stack([b.x[ib] - a.x[ia], b.y[ib] - a.y[ia]], axis=1).astype(np.float64)
    torn = pairs = 0
    for sprite, side in ((a, ia), (b, ib)):
        _, first = np.unique(side, return_index=True)
        grid = np.full(sprite.shape + (2,), np.nan)
        grid[sprite.y[side[first]], sprite.x[side[first]]] = move[first]
        for d1, d2 in ((grid[1:], grid[:-1]), (grid[:, 1:], grid[:, :-1]),
                       (grid[1:, 1:], grid[:-1, :-1]), (grid[1:, :-1], grid[:-1, 1:])):
            both = ~np.isnan(d1[..., 0]) & ~np.isnan(d2[..., 0])
            gap = np.hypot(*(d1[both] - d2[both]).T)
            torn += int((gap > TEAR).sum())
            pairs += int(both.sum())
    return torn / max(pairs, 1)


def read_frames(out):
    paths = sorted((p for p in pathlib.Path(out).iterdir() if re.fullmatch(r"frame_\d+\.png", p.name)),
                   key=lambda p: int(p.stem.split("_")[1]))
    return [np.array(Image.open(p).convert("RGBA")) for p in paths]


def canvas_pair(source_path, target_path):
    """Both images centred on their shared canvas, as the morph places them."""
    a, b = reading.read_image(source_path), reading.read_image(target_path)
    h, w = max(a.shape[0], b.shape[0]), max(a.shape[1], b.shape[1])
    return reading.centred(a, w, h), reading.centred(b, w, h)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out", type=pathlib.Path)
    p.add_argument("source", type=pathlib.Path)
    p.add_argument("target", type=pathlib.Path)
    p.add_argument("--alpha-threshold", type=int, default=128)
    args = p.parse_args()
    f = figures(read_frames(args.out), *canvas_pair(args.source, args.target), args.alpha_threshold)
    print(f"ends exact: {f['ends exact']}; fewest visible: {f['fewest visible']:.1%}; "
          f"cracks: {f['cracks mean']:.2%} mean, {f['cracks max']:.2%} max; holes: {'n/a' if f['holes'] is None else format(f['holes'], '.2%')}")


if __name__ == "__main__":
    main()
