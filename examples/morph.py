"""Morphs one pixel image into another with glimmora and writes an animated
GIF (and every frame as PNG).

    python examples/morph.py [--from A.png] [--to B.png] [--frames N] [--out DIR]

The steps, as a user chains them:
  1. read both images into Point-like objects (the non-transparent pixels);
  2. divide_into_groups on each, which seeds blobs only from columns 0-63,
     so the remaining pixels are grouped again with the grid turned by 64
     columns at a time (the grouping wraps around, so nothing else changes);
  3. pair_groups, with the image that has fewer groups as `smaller`;
  4. solve within each pair, to match pixels one to one; a surplus pixel of
     the larger side travels from or to the partner of its nearest matched
     neighbour, and a group that nothing was attached to fades away;
  5. interpolate_point_pairs at each frame's fraction.
"""
import argparse
import collections
import pathlib

from PIL import Image
from tqdm import tqdm

import glimmora

HERE = pathlib.Path(__file__).parent
Point = collections.namedtuple("Point", "x y color")


def read_points(path):
    img = Image.open(path).convert("RGBA")
    if img.width > 256 or img.height > 256:
        raise SystemExit(f"{path}: images may be at most 256 x 256 pixels")
    return img.size, [Point(x, y, (r, g, b)) for (x, y), (r, g, b, a) in
                      (((k % img.width, k // img.width), px) for k, px in enumerate(img.getdata())) if a > 0]


def as_points(tuples, dx=0):
    """Result tuples (x, y, (r, g, b)) back into Point-like objects."""
    return [Point((x + dx) % 256, y, color) for x, y, color in tuples]


def all_groups(points):
    """Every blob, also those entirely right of column 63."""
    groups, rest = [], points
    for shift in range(0, 256, 64):
        found = [as_points(g, shift) for g in glimmora.divide_into_groups(as_points(rest, -shift))]
        groups += found
        covered = {(p.x, p.y) for g in found for p in g}
        rest = [p for p in rest if (p.x, p.y) not in covered]
    return groups


def nearest(points, p):
    return min(range(len(points)), key=lambda k: (points[k].x - p.x) ** 2 + (points[k].y - p.y) ** 2)


def match(source, target):
    """Pixel pairs (start, end) from one group to another, every pixel used."""
    rows, cols = glimmora.solve(source, target)
    pairs = [(source[i], target[j]) for i, j in zip(rows, cols)]
    matched_src = [source[i] for i in rows]
    matched_dst = [target[j] for j in cols]
    used_src, used_dst = set(rows), set(cols)
    extra = []
    for i, p in enumerate(source):  # surplus start pixels merge into a neighbour's end
        if i not in used_src:
            extra.append((p, matched_dst[nearest(matched_src, p)]))
    for j, q in enumerate(target):  # surplus end pixels split off a neighbour's start
        if j not in used_dst:
            extra.append((matched_src[nearest(matched_dst, q)], q))
    return pairs + extra  # matched pairs first: they win shared positions


def plan(points_a, points_b):
    groups_a, groups_b = all_groups(points_a), all_groups(points_b)
    a_smaller = len(groups_a) <= len(groups_b)
    smaller, larger = (groups_a, groups_b) if a_smaller else (groups_b, groups_a)
    pairs = []
    attached = set()
    for small, merged in glimmora.pair_groups(smaller, larger):
        small, merged = as_points(small), as_points(merged)
        attached.add(tuple(small))
        pairs += match(small, merged) if a_smaller else match(merged, small)
    # A smaller-side group that received nothing fades out (or in) in place.
    fading = []
    for g in smaller:
        if tuple(g) not in attached:
            for p in g:
                ghost = Point(p.x, p.y, None)
                fading.append((p, ghost) if a_smaller else (ghost, p))
    return pairs, fading


def render(size, pairs, fading, t):
    img = Image.new("RGBA", size, (12, 12, 24, 255))
    for x, y, color in glimmora.interpolate_point_pairs(pairs, t):
        if x < size[0] and y < size[1]:
            img.putpixel((x, y), (*color, 255))
    for start, end in fading:  # fade by alpha towards the background
        p = start if start.color is not None else end
        alpha = 1 - t if start.color is not None else t
        base = img.getpixel((p.x, p.y))
        mixed = tuple(int(round(alpha * c + (1 - alpha) * b)) for c, b in zip(p.color, base[:3]))
        img.putpixel((p.x, p.y), (*mixed, 255))
    return img


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--from", dest="source", default=HERE / "images" / "sunrise.png", type=pathlib.Path)
    parser.add_argument("--to", dest="target", default=HERE / "images" / "night.png", type=pathlib.Path)
    parser.add_argument("--frames", type=int, default=24)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out"))
    args = parser.parse_args()
    if args.frames < 2:
        parser.error("--frames must be at least 2")

    size_a, points_a = read_points(args.source)
    size_b, points_b = read_points(args.target)
    size = (max(size_a[0], size_b[0]), max(size_a[1], size_b[1]))
    pairs, fading = plan(points_a, points_b)

    args.out.mkdir(parents=True, exist_ok=True)
    frames = []
    for k in tqdm(range(args.frames), desc="frames", unit="frame"):
        t = k / (args.frames - 1)
        frame = render(size, pairs, fading, t).resize((size[0] * 4, size[1] * 4), Image.NEAREST)
        frame.save(args.out / f"frame_{k:03d}.png")
        frames.append(frame.convert("P", palette=Image.ADAPTIVE))
    durations = [600] + [80] * (args.frames - 2) + [600]
    frames[0].save(args.out / "morph.gif", save_all=True, append_images=frames[1:] + frames[-2:0:-1],
                   duration=durations + durations[-2:0:-1], loop=0)
    print(f"wrote {args.out / 'morph.gif'} and {args.frames} frames "
          f"({len(pairs)} moving pixel pairs, {len(fading)} fading pixels)")


if __name__ == "__main__":
    main()
