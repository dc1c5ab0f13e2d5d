"""Writing the output: every frame as a PNG as it is made, then the GIF
there and back, under a temporary name until it is complete.
"""
import collections
import contextlib
import os
import struct
import tempfile
import zlib

import numpy as np
from PIL import Image
from tqdm import tqdm

from glimmora_morph import gif
from glimmora_morph.folder import frame_names
from glimmora_morph.reading import one_line
from glimmora_morph.workers import Workers, state


PARTIAL = "morph.gif.partial"  # the GIF until it is complete


class CannotWrite(Exception):
    """A file of the output could not be written: reported in one line that
    names it, exit status 2."""


def flatten(rgba, background):
    """The frame over an opaque background, as RGB."""
    base = Image.new("RGBA", (rgba.shape[1], rgba.shape[0]), background)
    return Image.alpha_composite(base, Image.fromarray(rgba)).convert("RGB")


def png(rgba):
    """An RGBA array as the bytes of a PNG file: each row as its difference
    from the row above (PNG's filter "up"), deflated as runs (zlib's Z_RLE:
    most of the differences are runs of zeros). Pillow's writer tries every
    filter on every row: 42.2 M ARM instructions a 256 x 256 frame at its
    compression level 1 (78 KB); 20.7 M so at zlib's level 1 (81 KB), 17.6 M
    as runs (74 KB)."""
    height, width = rgba.shape[:2]
    rows = np.empty((height, 1 + width * 4), np.uint8)
    rows[:, 0] = 2  # up
    rows[:, 1:] = rgba.reshape(height, width * 4)
    rows[1:, 1:] -= rgba[:-1].reshape(height - 1, width * 4)  # wraps modulo 256, as PNG's filter does

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", deflated(rows.tobytes()))
            + chunk(b"IEND", b""))


def deflated(data):
    packer = zlib.compressobj(1, zlib.DEFLATED, 15, 8, zlib.Z_RLE)
    return packer.compress(data) + packer.flush()


def write_frames(renderer, count, folder, background, jobs=1):
    """Draws and saves every frame into `folder` in order, by `jobs`
    processes, keeping only the few (flattened) that the GIF's palette is
    made from; returns the paths and that palette."""
    names = frame_names(count)
    paths, samples = [], []
    picks = collections.Counter(gif.palette_frames(count))
    # Each progress bar is closed before an error is reported, so that the error is the last line.
    with contextlib.closing(Workers(jobs, count, renderer=renderer, count=count, background=background,
                                    picks=picks)) as workers, \
            tqdm(total=count, desc="frames", unit="frame") as progress:
        for k, (data, sample) in enumerate(workers.map(drawn, range(count))):
            path = folder.path / names[k]
            try:
                with folder.writing(names[k]) as file:
                    file.write(data)
            except OSError as e:
                raise CannotWrite(f"{path}: cannot write it ({e.strerror or one_line(e)})") from None
            paths.append(path)
            samples += [sample] * picks[k]
            progress.update()
    return paths, gif.palette(samples)


def drawn(k):
    """Frame k as the bytes of its PNG file, and flattened where the
    palette is made from it (in a worker)."""
    count, picks = state["count"], state["picks"]
    rgba = state["renderer"].frame(k / (count - 1), fill_holes=0 < k < count - 1)
    return png(rgba), (np.asarray(flatten(rgba, state["background"])) if picks[k] else None)


def write_gif(file, paths, palette, args):
    """The GIF into `file`, complete and on disk when this returns; the
    backward half waits in a scratch file beside it (not in a /tmp that may
    be memory). The frames are read back and put on the palette by
    args.jobs processes."""
    try:
        with tempfile.TemporaryFile(dir=args.out) as scratch, \
                contextlib.closing(Workers(args.jobs, len(paths), palette=palette,
                                           background=args.background)) as workers, \
                tqdm(total=len(paths), desc="gif", unit="frame") as progress:
            frames = counted(workers.map(on_palette, paths), progress)
            gif.write_there_and_back(file, frames, len(paths), args.duration, 600, scratch, args.scale)
        file.flush()
        os.fsync(file.fileno())
        file.close()
    except OSError as e:
        raise CannotWrite(f"{args.out / 'morph.gif'}: cannot write it ({e.strerror or one_line(e)})") from None


def counted(items, progress):
    for item in items:
        yield item
        progress.update()


def on_palette(path):
    """The frame of `path` read back from its PNG file, on the GIF's
    palette (in a worker)."""
    try:
        with Image.open(path) as img:
            rgba = np.array(img.convert("RGBA"))
    except OSError as e:
        raise CannotWrite(f"{path}: cannot read it back ({e.strerror or one_line(e)})") from None
    return flatten(rgba, state["background"]).quantize(palette=state["palette"], dither=gif.NO_DITHER)
