"""How solid a morph looks, measured on its PNG frames.

    python examples/look.py OUT_DIR FROM.png TO.png [--alpha-threshold 128]

Prints three figures: whether the first and last frames are the two images
(pixel for pixel, after the alpha threshold), the fewest visible pixels of
any frame as a share of min(visible pixels of the two images), and the
cracks (background pixels whose four neighbours are all visible) as a share
of each frame's visible pixels, on average over the in-between frames and at
worst in any frame.
"""
import argparse
import pathlib
import re

import numpy as np
from PIL import Image

from glimmora_morph import morph


def thresholded(rgba, threshold):
    """The image as the morph draws it: pixels under the threshold cleared."""
    out = rgba.copy()
    out[rgba[..., 3] < threshold] = 0
    return out


def crack_count(rgba, threshold):
    seen = rgba[..., 3] >= threshold
    up, down, left, right = morph.shifted(seen)
    return int((~seen & up & down & left & right).sum())


def figures(frames, source, target, threshold):
    """The look figures of `frames` (RGBA arrays) morphing `source` into
    `target` (RGBA arrays on the same canvas)."""
    source, target = thresholded(source, threshold), thresholded(target, threshold)
    floor = min((source[..., 3] >= threshold).sum(), (target[..., 3] >= threshold).sum())
    visible = [int((f[..., 3] >= threshold).sum()) for f in frames]
    crack_share = [crack_count(f, threshold) / max(v, 1) for f, v in zip(frames, visible)]
    between = crack_share[1:-1] or [0.0]
    return {
        "ends exact": bool(np.array_equal(frames[0], source) and np.array_equal(frames[-1], target)),
        "fewest visible": min(visible) / floor,
        "cracks mean": sum(between) / len(between),
        "cracks max": max(crack_share),
    }


def read_frames(out):
    paths = sorted((p for p in pathlib.Path(out).iterdir() if re.fullmatch(r"frame_\d+\.png", p.name)),
                   key=lambda p: int(p.stem.split("_")[1]))
    return [np.array(Image.open(p).convert("RGBA")) for p in paths]


def canvas_pair(source_path, target_path):
    """Both images centred on their shared canvas, as the morph places them."""
    a, b = morph.read_image(source_path), morph.read_image(target_path)
    h, w = max(a.shape[0], b.shape[0]), max(a.shape[1], b.shape[1])
    return morph.centred(a, w, h), morph.centred(b, w, h)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out", type=pathlib.Path)
    p.add_argument("source", type=pathlib.Path)
    p.add_argument("target", type=pathlib.Path)
    p.add_argument("--alpha-threshold", type=int, default=128)
    args = p.parse_args()
    f = figures(read_frames(args.out), *canvas_pair(args.source, args.target), args.alpha_threshold)
    print(f"ends exact: {f['ends exact']}; fewest visible: {f['fewest visible']:.1%}; "
          f"cracks: {f['cracks mean']:.2%} mean, {f['cracks max']:.2%} max")


if __name__ == "__main__":
    main()
