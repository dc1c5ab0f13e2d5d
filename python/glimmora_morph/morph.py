"""Morph one pixel image into another with glimmora: an animated GIF and
every frame as a PNG.

Both images are read as RGBA and centred on one canvas of the larger width
and the larger height; each may be at most 256 x 256 pixels. A pixel is
visible when its alpha is at least --alpha-threshold; every other pixel is
background and takes no part. Visible pixels keep their own alpha, so soft
edges stay soft. Images are turned upright as their EXIF orientation says;
of an animated image the first frame is used; 16- and 32-bit greyscale is
scaled to 8 bits, floating-point greyscale from 0-1 to 0-255.

The steps, as a user of the module chains them:
  1. divide_into_groups splits each image into 8-connected blobs (it seeds
     blobs only in columns 0-63, so the grid is turned by 64 columns at a
     time until every pixel belongs to a blob);
  2. pair_groups attaches every blob of the image with more blobs to the
     nearest blob of the other; a blob that receives nothing joins the
     nearest blob that did;
  3. coarse to fine: the smaller blob of each pair is laid over the larger
     (scaled and shifted so that both have the same centre and spread),
     both are cut in that shared layout into chunks of at most --chunk
     pixels (both sides along the same lines), each chunk is laid over its
     partner once more, and solve pairs the two layouts one to one; a
     surplus pixel travels with the nearest pixel of the other side in the
     shared layout (found by pair_groups). Neighbours thus travel together
     and the chunks' borders do not show;
  4. interpolate_point_pairs places every pixel of every frame; a second
     call over the same positions carries the alpha channel. Where moving
     pixels drift apart they leave thin gaps: in the in-between frames a
     background pixel whose neighbours above and below, or left and right,
     are both visible, and every pinhole of up to 2 x 2 pixels inside a
     shape, takes the mean colour of its visible neighbours (two rounds).
     The first and the last frame are the two images exactly.
"""
import argparse
import collections
import contextlib
import functools
import gc
import itertools
import operator
import os
import pathlib
import re
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageOps
from tqdm import tqdm

import glimmora

from glimmora_morph import gif

IMAGES = pathlib.Path(__file__).resolve().parent / "images"  # the bundled pair
MAX_FRAMES = 10_000
GRID = 256  # glimmora's coordinates are 0-255
Point = collections.namedtuple("Point", "x y color")
BLACK = (0, 0, 0)  # grouping looks at positions only
FIRST, THIRD = operator.itemgetter(0), operator.itemgetter(2)  # fields of result tuples
chain = itertools.chain.from_iterable
# Point(x, y, color) runs the named tuple's __new__, a Python function; tuple's
# own constructor makes the same object in C: reading 2 icons of 42,188 and
# 40,243 pixels took 1.12 G instructions (x86-64), most of it there.
_new_point = functools.partial(tuple.__new__, Point)


def points(xs, ys, colors):
    """Points of the parallel iterables xs, ys, colors, as a list."""
    return list(map(_new_point, zip(xs, ys, colors)))


def picked(items, numbers):
    """items[k] for every k of the list `numbers`, as a list (by C loops)."""
    return list(map(items.__getitem__, numbers))


class BadInput(Exception):
    """A problem with what the user gave us: reported in one line, exit status 2."""


# ---------------------------------------------------------------- reading


def one_line(error):
    """An exception's message on one line, or its type's name when it has none."""
    return " ".join(str(error).split()) or type(error).__name__


def read_image(path):
    """The image at `path` as an RGBA array of shape (height, width, 4):
    upright as its EXIF orientation says, the first frame of an animation."""
    try:
        with Image.open(path) as img:
            # The header alone gives the size: refuse large images before decoding.
            if img.width > GRID or img.height > GRID:
                raise BadInput(f"{path}: {img.width} x {img.height} pixels; images may be at most {GRID} x {GRID}")
            if getattr(img, "is_animated", False):
                print(f"{path}: an animated image; the morph uses its first frame", file=sys.stderr)
            # Turning gives a new image, without the TIFF tags that tell the bit depth.
            return rgba_array(ImageOps.exif_transpose(img), path, tiff_bits(img))
    except BadInput:
        raise
    except FileNotFoundError:
        raise BadInput(f"{path}: no such file") from None
    except IsADirectoryError:
        raise BadInput(f"{path}: is a directory, not an image") from None
    except Exception as e:
        if isinstance(e, OSError) and e.errno is not None:
            raise BadInput(f"{path}: cannot read it ({e.strerror})") from None
        # Pillow's decoders raise far more than OSError on a damaged file
        # (SyntaxError from PNG, IndexError from QOI, NotImplementedError
        # from DDS...): whatever they raise, the file is not an image here.
        raise BadInput(f"{path}: not an image that Pillow can read ({one_line(e)})") from None


def rgba_array(img, path, bits=None):
    """The pixels of `img` as RGBA bytes. Greyscale of more than 8 bits
    (Pillow's modes I;16 and I) is scaled from its bit depth to 8 bits, where
    converting would clip it; floating-point greyscale (mode F) must lie in
    0-1, which is scaled to 0-255. `bits` is the bit depth the file
    declares, if it does."""
    if img.mode == "F":
        values = np.asarray(img, np.float64)
        if values.size and not (np.isfinite(values).all() and 0 <= values.min() and values.max() <= 1):
            raise BadInput(f"{path}: floating-point pixels outside 0-1 (from {np.nanmin(values):g} to "
                           f"{np.nanmax(values):g}); save it with 8 or 16 bits per channel")
        grey = np.floor(values * 255 + 0.5).astype(np.uint8)
    elif img.mode == "I" or img.mode.startswith("I;"):
        values = np.asarray(img).astype(np.int64)
        top = 2 ** bit_depth(img.mode, bits, values) - 1
        grey = ((np.clip(values, 0, top) * 255 + top // 2) // top).astype(np.uint8)
    else:
        return np.array(img.convert("RGBA"))
    alpha = np.full(grey.shape, 255, np.uint8)
    transparent = img.info.get("transparency")
    if isinstance(transparent, int) and img.mode != "F":  # a PNG's tRNS grey level
        alpha[values == transparent] = 0
    return np.dstack([grey, grey, grey, alpha])


def tiff_bits(img):
    """The bits per sample that a TIFF declares, or None."""
    tags = getattr(img, "tag_v2", None)
    bits = tags.get(258) if tags is not None else None  # BitsPerSample
    bits = bits[0] if isinstance(bits, tuple) else bits
    return bits if isinstance(bits, int) else None


def bit_depth(mode, bits, values):
    """Bits per pixel of high-depth greyscale: 16 for the I;16 modes; for
    mode I what the file declares (at most 31: Pillow holds signed 32-bit
    ints), otherwise 16 (older Pillow opens 16-bit PNG as mode I) unless a
    value needs more."""
    if mode.startswith("I;16"):
        return 16
    if bits is not None and bits > 8:
        return min(bits, 31)
    return 16 if values.size == 0 or values.max() <= 0xFFFF else 31


def centred(rgba, width, height):
    """`rgba` centred on a transparent canvas of width x height."""
    canvas = np.zeros((height, width, 4), np.uint8)
    h, w = rgba.shape[:2]
    top, left = (height - h) // 2, (width - w) // 2
    canvas[top:top + h, left:left + w] = rgba
    return canvas


class Sprite:
    """The visible pixels of one image: positions, colours and alpha, and the
    same pixels as Point-like objects for glimmora (one list with the RGB
    colour, one whose "colour" is the alpha three times)."""

    def __init__(self, rgba, threshold):
        ys, xs = np.nonzero(rgba[..., 3] >= threshold)
        self.shape = rgba.shape[:2]
        self.x, self.y = xs, ys
        self.rgba = rgba[ys, xs]
        self.index = np.full((GRID, GRID), -1, np.int64)  # [y, x] -> pixel number
        self.index[ys, xs] = np.arange(len(xs))
        x, y, (r, g, b, a) = xs.tolist(), ys.tolist(), self.rgba.T.tolist()
        self.points = points(x, y, zip(r, g, b))
        self.alpha_points = points(x, y, zip(a, a, a))

    def __len__(self):
        return len(self.points)

    def numbers(self, tuples, shift=0):
        """Pixel numbers of glimmora's result tuples (x, y, colour), whose x
        was turned left by `shift` columns."""
        fields = list(chain(tuples))  # x, y, colour, x, y, colour... (see Renderer.frame)
        x, y = (np.frombuffer(bytes(fields[k::3]), np.uint8) for k in (0, 1))
        return self.index[y, (x.astype(np.int64) + shift) % GRID]


# ---------------------------------------------------------------- planning


def blobs(sprite, progress):
    """Every 8-connected blob of the sprite, as arrays of pixel numbers."""
    found = []
    rest = np.arange(len(sprite))
    for shift in range(0, GRID, 64):
        if len(rest):
            xs, ys = ((sprite.x[rest] - shift) % GRID).tolist(), sprite.y[rest].tolist()
            turned = points(xs, ys, itertools.repeat(BLACK))
            groups = glimmora.divide_into_groups(turned)
            found += [sprite.numbers(g, shift) for g in groups]
            taken = np.zeros(len(sprite), bool)
            for g in found:
                taken[g] = True
            rest = np.nonzero(~taken)[0]
        progress.update(1)
    return found


def as_groups(sprite, blob_list):
    return [picked(sprite.points, blob.tolist()) for blob in blob_list]


def attach(sprite_small, small, sprite_large, large):
    """pair_groups(small, large) as {small blob index: [large blob indices]}."""
    owner = np.full(len(sprite_small), -1, np.int64)
    for i, blob in enumerate(small):
        owner[blob] = i
    large_owner = np.full(len(sprite_large), -1, np.int64)
    for j, blob in enumerate(large):
        large_owner[blob] = j
    attached = collections.defaultdict(list)
    for receiver, merged in glimmora.pair_groups(as_groups(sprite_small, small), as_groups(sprite_large, large)):
        i = int(owner[sprite_small.numbers(receiver[:1])[0]])
        # The merged pixels come blob after blob: note where each blob starts.
        members = large_owner[sprite_large.numbers(merged)]
        attached[i] += [int(j) for j in members[np.r_[True, members[1:] != members[:-1]]]]
    return attached


def blob_pairs(a, b, progress):
    """Pairs (pixel numbers of a, pixel numbers of b) that cover every
    visible pixel of both sprites exactly once."""
    blobs_a, blobs_b = blobs(a, progress), blobs(b, progress)
    flip = len(blobs_a) > len(blobs_b)
    (s, small), (l, large) = ((b, blobs_b), (a, blobs_a)) if flip else ((a, blobs_a), (b, blobs_b))
    attached = attach(s, small, l, large)
    receivers = sorted(attached)
    lonely = [i for i in range(len(small)) if i not in attached]
    if lonely:  # blobs that received nothing join the nearest blob that did
        for r, joined in attach(s, [small[i] for i in receivers], s, [small[i] for i in lonely]).items():
            small[receivers[r]] = np.concatenate([small[receivers[r]]] + [small[lonely[k]] for k in joined])
    pairs = []
    for i in receivers:
        mine = small[i]
        theirs = np.concatenate([large[j] for j in attached[i]])
        pairs.append((theirs, mine) if flip else (mine, theirs))
    return pairs


def chunks(a, pa, b, pb, limit):
    """Cuts the pixels pa of a and pb of b, laid over each other, into
    pieces of at most `limit` pixels a side (but see below), both sides
    along the same line, so neighbouring pixels of one image are matched to
    neighbouring pixels of the other. `a` and `b` need only positions x and
    y by pixel number (a Sprite or a Layout)."""
    if max(len(pa), len(pb)) <= limit or min(len(pa), len(pb)) < 2:
        return [(pa, pb)]
    xa, ya, xb, yb = a.x[pa], a.y[pa], b.x[pb], b.y[pb]
    # Cut across the longer extent: sorted by the major axis, then the minor.
    if xa.max() - xa.min() + xb.max() - xb.min() >= ya.max() - ya.min() + yb.max() - yb.min():
        key_a, key_b = xa * GRID + ya, xb * GRID + yb
    else:
        key_a, key_b = ya * GRID + xa, yb * GRID + xb
    oa, ob = key_a.argsort(kind="stable"), key_b.argsort(kind="stable")
    pa, pb, key_a, key_b = pa[oa], pb[ob], key_a[oa], key_b[ob]
    # One cut line for both sides, at the median of both together: pixels
    # beside the line on either side are neighbours in the layout, so the
    # line leaves no seam. Where it would leave a side empty (the sides lie
    # apart, as at a shape's rim), a piece of up to 16 times the limit stays
    # whole, and a larger one is cut on both sides at the same fraction:
    # cutting small ones there made combs of thin strips along the rims
    # (tears 3.7 -> 2.7 %, holes 0.021 -> 0.006 %, median of 8 pairs at 256 px).
    both = np.concatenate((key_a, key_b))
    cut = np.partition(both, len(both) // 2)[len(both) // 2]
    ka, kb = int(key_a.searchsorted(cut)), int(key_b.searchsorted(cut))
    if not (0 < ka < len(pa) and 0 < kb < len(pb)):
        if max(len(pa), len(pb)) <= 16 * limit:
            return [(pa, pb)]
        ka = len(pa) // 2
        kb = min(max(round(len(pb) * ka / len(pa)), 1), len(pb) - 1)
    return chunks(a, pa[:ka], b, pb[:kb], limit) + chunks(a, pa[ka:], b, pb[kb:], limit)


Layout = collections.namedtuple("Layout", "x y")  # positions by pixel number


def laid_over(x, y, part, tx, ty, tpart):
    """The positions x, y moved onto the set tx, ty, part by part (part and
    tpart number the parts of both sides): each axis scaled and shifted so
    that both parts have the same mean and spread, rounded onto the grid.
    Laid over each other, two sets differ only in their layout, and solve
    pairs pixels that hold the same place in it instead of ordering them
    along the direction of travel. All parts at once: one NumPy pass instead
    of thousands of small ones."""
    def stats(v, p):
        n = np.bincount(p)
        mean = np.bincount(p, v) / n
        return mean, np.sqrt(np.maximum(np.bincount(p, v * v) / n - mean * mean, 0))

    moved = []
    for mine, theirs in ((x, tx), (y, ty)):
        mine, theirs = mine.astype(np.float64), theirs.astype(np.float64)
        (m0, s0), (m1, s1) = stats(mine, part), stats(theirs, tpart)
        scale = np.divide(s1, s0, out=np.ones_like(s0), where=s0 > 1e-9)
        out = (mine - m0[part]) * scale[part] + m1[part]
        moved.append(np.clip(np.rint(out), 0, GRID - 1).astype(np.int64))
    return moved


def tagged(x, y):
    """Single-pixel groups at x, y whose colour carries the pixel's place in
    the list, so that glimmora's answers can be traced back even where two
    pixels share a position."""
    tags = [(k >> 16, (k >> 8) & 255, k & 255) for k in range(len(x))]
    return list(zip(points(x.tolist(), y.tolist(), tags)))  # groups of one: 1-tuples


def tag(t):
    r, g, b = t[2]
    return (r << 16) | (g << 8) | b


def nearest(x, y, sx, sy):
    """For each position sx, sy, the place in x, y of the nearest position,
    found by pair_groups over single-pixel groups."""
    found = np.empty(len(sx), np.int64)
    for receiver, merged in glimmora.pair_groups(tagged(x, y), tagged(sx, sy)):
        found[[tag(t) for t in merged]] = tag(receiver[0])
    return found


def parts(pieces):
    """The pixel numbers of all pieces of one side, and each one's piece."""
    return np.concatenate(pieces), np.repeat(np.arange(len(pieces)), [len(p) for p in pieces])


def match(a, pa, b, pb, x, y):
    """Pixel pairs (numbers into a, numbers into b) that use every pixel of
    pa and pb, where x, y is pa laid over pb: solve pairs the two layouts
    one to one, and every surplus pixel of the larger side travels with the
    pixel of the other side nearest to it in the shared layout."""
    rows, cols = glimmora.solve(points(x.tolist(), y.tolist(), itertools.repeat(BLACK)),
                                picked(b.points, pb.tolist()))
    rows, cols = np.asarray(rows, np.int64), np.asarray(cols, np.int64)
    ma, mb = pa[rows], pb[cols]
    if len(pa) > len(pb):
        spare = np.delete(np.arange(len(pa)), rows)
        extra = (pa[spare], pb[nearest(b.x[pb], b.y[pb], x[spare], y[spare])])
    elif len(pb) > len(pa):
        spare = np.delete(np.arange(len(pb)), cols)
        extra = (pa[nearest(x, y, b.x[pb[spare]], b.y[pb[spare]])], pb[spare])
    else:
        extra = (pa[:0], pb[:0])
    return (ma, mb), extra


def laid_pairs(a, b, pairs, chunk):
    """Matched and surplus pixel pairs of the blob pairs (pa, pb), each pa
    no larger than its pb: the smaller side is laid over the larger, whose
    pixels keep their own positions, so that rounding the layout onto the
    grid loses nothing of the larger side."""
    if not pairs:
        return [], []
    (ka, part), (kb, tpart) = parts([pa for pa, _ in pairs]), parts([pb for _, pb in pairs])
    layout = Layout(a.x.copy(), a.y.copy())  # blobs are disjoint: one layout holds them all
    layout.x[ka], layout.y[ka] = laid_over(a.x[ka], a.y[ka], part, b.x[kb], b.y[kb], tpart)
    pieces = [piece for pa, pb in pairs for piece in chunks(layout, pa, b, pb, chunk)]
    (ka, part), (kb, tpart) = parts([pa for pa, _ in pieces]), parts([pb for _, pb in pieces])
    x, y = laid_over(layout.x[ka], layout.y[ka], part, b.x[kb], b.y[kb], tpart)
    ends = np.cumsum([len(pa) for pa, _ in pieces])[:-1]
    matched, extra = [], []
    for (pa, pb), px, py in zip(tqdm(pieces, desc="matching", unit="chunk"), np.split(x, ends), np.split(y, ends)):
        m, e = match(a, pa, b, pb, px, py)
        matched.append(m)
        extra.append(e)
    return matched, extra


def plan(a, b, chunk, clock):
    """Every pixel pair of the morph, matched pairs first so that they win a
    position that a surplus pixel also reaches. Coarse to fine: each blob is
    laid over its partner, both are cut into chunks in that shared layout,
    and each chunk pair is matched laid over each other."""
    with clock("grouping"), tqdm(total=8, desc="grouping", unit="pass") as progress:
        pairs = blob_pairs(a, b, progress)
    with clock("matching"):
        grow, grow_extra = laid_pairs(a, b, [(pa, pb) for pa, pb in pairs if len(pa) <= len(pb)], chunk)
        shrink, shrink_extra = laid_pairs(b, a, [(pb, pa) for pa, pb in pairs if len(pa) > len(pb)], chunk)
        ia = np.concatenate([m[0] for m in grow] + [m[1] for m in shrink] +
                            [e[0] for e in grow_extra] + [e[1] for e in shrink_extra])
        ib = np.concatenate([m[1] for m in grow] + [m[0] for m in shrink] +
                            [e[1] for e in grow_extra] + [e[0] for e in shrink_extra])
    return ia.tolist(), ib.tolist()


# ---------------------------------------------------------------- drawing


class Renderer:
    """Draws the frame at any fraction t of the way from a to b."""

    def __init__(self, a, b, ia, ib, threshold):
        self.shape = a.shape
        self.threshold = threshold
        self.pairs = list(zip(picked(a.points, ia), picked(b.points, ib)))
        self.alpha_pairs = list(zip(picked(a.alpha_points, ia), picked(b.alpha_points, ib)))

    def frame(self, t, fill_holes=True):
        placed = glimmora.interpolate_point_pairs(self.pairs, t)
        alphas = glimmora.interpolate_point_pairs(self.alpha_pairs, t)
        # Both calls saw the same positions, so they kept the same pixels. The
        # fields are read by C loops, not by Python code per value: the results
        # chained into one list of x, y, colour, x, y, colour... whose slices
        # bytes() reads directly (19 M instructions a frame fewer, x86-64, than
        # three passes of itemgetter, whose every call packs its argument).
        fields = list(chain(placed))
        x, y = (np.frombuffer(bytes(fields[k::3]), np.uint8) for k in (0, 1))
        rgba = np.empty((len(placed), 4), np.uint8)
        rgba[:, :3] = np.frombuffer(bytes(chain(fields[2::3])), np.uint8).reshape(-1, 3)
        del fields
        # Blending two visible alphas can round just below the threshold.
        rgba[:, 3] = np.maximum(np.frombuffer(bytes(map(FIRST, map(THIRD, alphas))), np.uint8), self.threshold)
        # One pixel is one 32-bit word: a single index per pixel takes NumPy's
        # fast path, which two index arrays of rows and columns do not.
        height, width = self.shape
        out = np.zeros(height * width, np.uint32)
        out[y.astype(np.intp) * width + x] = rgba.view(np.uint32)[:, 0]
        out = out.view(np.uint8).reshape(height, width, 4)
        if fill_holes:
            fill(out)
        return out


def shifted(a):
    """The four neighbours of every pixel of `a`: above, below, left, right
    (zero outside)."""
    pad = np.pad(a, ((1, 1), (1, 1)) + ((0, 0),) * (a.ndim - 2))
    return pad[:-2, 1:-1], pad[2:, 1:-1], pad[1:-1, :-2], pad[1:-1, 2:]


def pinholes(seen):
    """Background pixels of pieces that fit in a 2 x 2 square whose ring of
    twelve pixels around it is all visible: the pinholes that pixels
    drifting apart leave inside a shape, which no image has."""
    h, w = seen.shape
    pad = np.pad(seen, 1)
    ring = np.ones((h - 1, w - 1), bool)  # by the 2 x 2 square's top-left pixel
    for dy in range(4):
        for dx in range(4):
            if not (1 <= dy <= 2 and 1 <= dx <= 2):
                ring &= pad[dy:dy + h - 1, dx:dx + w - 1]
    found = np.zeros_like(seen)
    for dy in (0, 1):
        for dx in (0, 1):
            found[dy:dy + h - 1, dx:dx + w - 1] |= ring
    return found & ~seen


def fill(rgba, rounds=2):
    """Fills the thin gaps that moving pixels leave between neighbours that
    drifted apart: a background pixel whose neighbours above and below, or
    left and right, are both visible, or that lies in a pinhole of at most
    2 x 2 pixels, takes the mean colour and alpha of its visible neighbours.
    Two rounds also close the gaps that the first narrowed."""
    for _ in range(rounds):
        seen = rgba[..., 3] > 0
        up, down, left, right = shifted(seen)
        ys, xs = np.nonzero(~seen & ((up & down) | (left & right)) | pinholes(seen))
        if not len(ys):
            return
        # The four neighbours of the holes only, not of every pixel (background adds 0).
        pad = np.pad(rgba, ((1, 1), (1, 1), (0, 0)))
        total = sum(pad[ys + dy, xs + dx].astype(np.uint16) for dy, dx in ((0, 1), (2, 1), (1, 0), (1, 2)))
        count = up[ys, xs].astype(np.uint16) + down[ys, xs] + left[ys, xs] + right[ys, xs]
        rgba[ys, xs] = (total // count[:, None]).astype(np.uint8)


# ---------------------------------------------------------------- writing


PARTIAL = "morph.gif.partial"  # the GIF until it is complete


class CannotWrite(Exception):
    """A file of the output could not be written: reported in one line that
    names it, exit status 2."""


def clear_old_frames(out):
    """Removes what an earlier run wrote (an unfinished GIF too), and nothing else."""
    for path in out.iterdir():
        if re.fullmatch(r"frame_\d+\.png", path.name) or path.name in ("morph.gif", PARTIAL):
            path.unlink()


def flatten(rgba, background):
    """The frame over an opaque background, as RGB."""
    base = Image.new("RGBA", (rgba.shape[1], rgba.shape[0]), background)
    return Image.alpha_composite(base, Image.fromarray(rgba)).convert("RGB")


def write_frames(renderer, count, out, background):
    """Draws and saves every frame as it is made, keeping only the few
    (flattened) that the GIF's palette is made from; returns the paths and
    that palette."""
    width = max(3, len(str(count - 1)))
    paths, samples = [], []
    picks = collections.Counter(gif.palette_frames(count))
    # Each progress bar is closed before an error is reported, so that the error is the last line.
    with tqdm(range(count), desc="frames", unit="frame") as progress:
        for k in progress:
            rgba = renderer.frame(k / (count - 1), fill_holes=0 < k < count - 1)
            path = out / f"frame_{k:0{width}d}.png"
            try:
                Image.fromarray(rgba).save(path, compress_level=1)
            except OSError as e:
                with contextlib.suppress(OSError):
                    path.unlink()
                raise CannotWrite(f"{path}: cannot write it ({e.strerror or one_line(e)})") from None
            paths.append(path)
            samples += [flatten(rgba, background)] * picks[k]
    return paths, gif.palette(samples)


def write_gif(file, paths, palette, args):
    """The GIF into `file`, complete and on disk when this returns; the
    backward half waits in a scratch file beside it (not in a /tmp that may
    be memory)."""
    try:
        with tempfile.TemporaryFile(dir=args.out) as scratch, \
                contextlib.closing(gif_frames(paths, palette, args.background)) as frames:
            gif.write_there_and_back(file, frames, len(paths), args.duration, 600, scratch, args.scale)
        file.flush()
        os.fsync(file.fileno())
        file.close()
    except OSError as e:
        raise CannotWrite(f"{args.out / 'morph.gif'}: cannot write it ({e.strerror or one_line(e)})") from None


def gif_frames(paths, palette, background):
    """The frames read back from their PNG files, on the GIF's palette, one
    at a time."""
    with tqdm(paths, desc="gif", unit="frame") as progress:
        for path in progress:
            try:
                with Image.open(path) as img:
                    rgba = np.array(img.convert("RGBA"))
            except OSError as e:
                raise CannotWrite(f"{path}: cannot read it back ({e.strerror or one_line(e)})") from None
            yield flatten(rgba, background).quantize(palette=palette, dither=gif.NO_DITHER)


def colour(text):
    try:
        from PIL import ImageColor
        return ImageColor.getrgb(text)[:3]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a colour: {text!r}") from None


def int_between(low, high):
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is not between {low} and {high}")
        return value
    return parse


class HelpFormatter(argparse.ArgumentDefaultsHelpFormatter, argparse.RawDescriptionHelpFormatter):
    def _get_help_string(self, action):
        # An option whose default None means "see FROM" says its default itself.
        return action.help if action.default is None else super()._get_help_string(action)


def parser():
    p = argparse.ArgumentParser(prog="glimmora-morph", description=__doc__, formatter_class=HelpFormatter)
    p.add_argument("source_arg", nargs="?", type=pathlib.Path, metavar="FROM",
                   help="the image to start from (PNG or anything Pillow reads; default: the bundled sunrise.png)")
    p.add_argument("target_arg", nargs="?", type=pathlib.Path, metavar="TO",
                   help="the image to end with (default: the bundled night.png)")
    p.add_argument("--from", dest="source", type=pathlib.Path, metavar="IMAGE", help="the same as FROM")
    p.add_argument("--to", dest="target", type=pathlib.Path, metavar="IMAGE", help="the same as TO")
    p.add_argument("--frames", type=int_between(2, MAX_FRAMES), default=24,
                   # Measured with two 256 x 256 icons of 38,000 and 41,000 visible pixels: 24 frames
                   # 90 MB, 300 frames 153 MB, 2,000 frames 154 MB (max RSS; 0.6 GB of files).
                   help=f"number of frames, the two images included, at most {MAX_FRAMES:,}. Each frame goes "
                        "to disk as it is made, so memory does not grow with the number: about 160 MB for two "
                        "256 x 256 images at --scale 4, which take about 0.3 MB of disk per frame (PNG and GIF)")
    p.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out"), metavar="DIR",
                   help="folder for frame_NNN.png (RGBA, canvas size) and morph.gif; "
                        "frames and GIF of an earlier run there are removed")
    p.add_argument("--alpha-threshold", type=int_between(0, 255), default=128, metavar="ALPHA",
                   help="a pixel is visible when its alpha is at least this; others are background")
    p.add_argument("--chunk", type=int_between(2, 100_000), default=8, metavar="PIXELS",
                   help="pixels a side of the chunks that one solve matches (where the two "
                        "sides lie apart, at a shape's rim, up to 16 times as many)")
    p.add_argument("--scale", type=int_between(1, 16), default=4,
                   help="GIF pixels per image pixel (the PNG frames stay at canvas size)")
    p.add_argument("--background", type=colour, default="#0c0c18", metavar="COLOUR",
                   help="GIF background behind transparent and soft pixels")
    p.add_argument("--duration", type=int_between(10, 10_000), default=80, metavar="MS",
                   help="time per in-between frame in the GIF; the two images stay 600 ms")
    return p


def images(p, args):
    """FROM and TO, given as arguments or as options, or the bundled images."""
    chosen = []
    for positional, option, name, default in ((args.source_arg, args.source, "from", "sunrise.png"),
                                              (args.target_arg, args.target, "to", "night.png")):
        if positional is not None and option is not None:
            p.error(f"{name.upper()} given twice: {positional} and --{name} {option}")
        chosen.append(positional or option or IMAGES / default)
    return chosen


def load(args):
    """Both images as sprites on one canvas."""
    source, target = read_image(args.source), read_image(args.target)
    height = max(source.shape[0], target.shape[0])
    width = max(source.shape[1], target.shape[1])
    sprites = []
    for path, rgba in ((args.source, source), (args.target, target)):
        sprite = Sprite(centred(rgba, width, height), args.alpha_threshold)
        if not len(sprite):
            raise BadInput(f"{path}: no visible pixel (none has an alpha of at least {args.alpha_threshold})")
        sprites.append(sprite)
    return sprites


class Clock:
    """Seconds spent in each phase, by name."""

    def __init__(self):
        self.seconds = {}

    @contextlib.contextmanager
    def __call__(self, phase):
        start = time.perf_counter()
        try:
            yield
        finally:
            self.seconds[phase] = self.seconds.get(phase, 0.0) + time.perf_counter() - start


def main(argv=None, clock=None):
    p = parser()
    args = p.parse_args(argv)
    args.source, args.target = images(p, args)
    clock = clock or Clock()
    # The work makes hundreds of thousands of tuples (Points, glimmora's
    # results) and no reference cycles, which Python's cycle collector would
    # traverse again and again: it is off until the work is done.
    collecting = gc.isenabled()
    gc.disable()
    try:
        with clock("reading"):
            a, b = load(args)
        partial = args.out / PARTIAL
        try:
            args.out.mkdir(parents=True, exist_ok=True)
            clear_old_frames(args.out)
            # Opened now, so that a folder we cannot write to is found before the work.
            file = open(partial, "wb")
        except OSError as e:
            raise CannotWrite(f"{args.out}: cannot write there ({e.strerror or one_line(e)})") from None
        try:
            ia, ib = plan(a, b, args.chunk, clock)
            with clock("frames"):
                renderer = Renderer(a, b, ia, ib, args.alpha_threshold)
                paths, palette = write_frames(renderer, args.frames, args.out, args.background)
                del renderer
            with clock("gif"):
                write_gif(file, paths, palette, args)
            os.replace(partial, args.out / "morph.gif")  # only a complete GIF takes the name
        except BaseException:
            for step in (file.close, partial.unlink):
                with contextlib.suppress(OSError):
                    step()
            raise
    except (BadInput, CannotWrite) as e:
        p.exit(2, f"{p.prog}: error: {e}\n")
    finally:
        if collecting:
            gc.enable()
    print(f"wrote {args.out / 'morph.gif'} and {args.frames} frames: {len(a)} pixels into {len(b)}, "
          f"{len(ia)} moving pixels, {sum(clock.seconds.values()):.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
