"""Writing the output: every frame as a PNG as it is made, then the GIF
there and back, under a temporary name until it is complete; the frames
drawn, and read back for the GIF, by worker processes.
"""
import collections
import contextlib
import io
import os
import tempfile
import zlib

import numpy as np
from PIL import Image
from tqdm import tqdm

from glimmora_morph import gif, png
from glimmora_morph.folder import frame_names
from glimmora_morph.reading import one_line
from glimmora_morph.workers import state


PARTIAL = "morph.gif.partial"  # the GIF until it is complete


class CannotWrite(Exception):
    """A file of the output could not be written: reported in one line that
    names it, exit status 2."""


def flatten(rgba, background):
    """The frame over an opaque background, as RGB: pasting through the
    alpha is the same blend as compositing over an opaque background, for
    less work."""
    image = Image.fromarray(rgba)
    base = Image.new("RGB", image.size, background)
    base.paste(image, (0, 0), image)
    return base


def write_frames(workers, count, folder, background):
    """Draws and saves every frame into `folder` in order, by the workers
    (whose state holds the renderer), keeping only the few (flattened) that
    the GIF's palette is made from; returns the paths and that palette."""
    names = frame_names(count)
    paths, samples = [], []
    picks = collections.Counter(gif.palette_frames(count))
    # Each progress bar is closed before an error is reported, so that the error is the last line.
    with tqdm(total=count, desc="frames", unit="frame") as progress:
        tasks = ((k, count, background, picks[k] > 0) for k in range(count))
        for k, (data, sample) in enumerate(workers.map(drawn, tasks)):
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


def drawn(task):
    """Frame k of `count` as the bytes of its PNG file, and flattened where
    the palette is made from it (in a worker)."""
    k, count, background, sampled = task
    rgba = state["renderer"].frame(k / (count - 1), fill_holes=0 < k < count - 1)
    return png.encoded(rgba), (np.asarray(flatten(rgba, background)) if sampled else None)


def write_gif(workers, file, paths, palette, args):
    """The GIF into `file`, complete and on disk when this returns; the
    backward half waits in a scratch file beside it (not in a /tmp that may
    be memory). The frames are read back and put on the palette by the
    workers."""
    try:
        with tempfile.TemporaryFile(dir=args.out) as scratch, \
                tqdm(total=len(paths), desc="gif", unit="frame") as progress:
            frames = counted(workers.map(on_palette, ((path, palette, args.background) for path in paths)), progress)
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


def on_palette(task):
    """The frame of `path` read back from its PNG file, over `background`
    and on the GIF's `palette` (in a worker)."""
    path, palette, background = task
    try:
        with open(path, "rb") as file:
            data = file.read()
        rgba = png.decoded(data)
        if rgba is None:
            with Image.open(io.BytesIO(data)) as img:
                rgba = np.array(img.convert("RGBA"))
    except (OSError, ValueError, zlib.error) as e:
        raise CannotWrite(f"{path}: cannot read it back ({getattr(e, 'strerror', None) or one_line(e)})") from None
    return flatten(rgba, background).quantize(palette=palette, dither=gif.NO_DITHER)
