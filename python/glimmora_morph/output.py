"""Writing the output: every frame as a PNG as it is made (unless only the
animation is wanted), and the animation as GIF, APNG or WebP, each under a
temporary name until it is complete. The frames are drawn, and put on the
GIF's palette, by worker processes; this process writes every file.
"""
import collections
import contextlib
import functools
import io
import os
import tempfile
import zlib

import numpy as np
from PIL import Image

from glimmora_morph import animation, gif, png
from glimmora_morph import progress as display
from glimmora_morph.folder import frame_names
from glimmora_morph.reading import one_line
from glimmora_morph.workers import state


PARTIAL = "morph.gif.partial"  # the default animation until it is complete


class CannotWrite(Exception):
    """A file of the output could not be written: reported in one line that
    names it, exit status 2."""


def flatten(rgba, background):
    """The frame over an opaque background, as RGB (pasting through the
    alpha is the same blend as compositing over an opaque background, for
    less work); with none (a transparent background), its colours without
    their alpha, the clear pixels in a visible one's (so that no colour of a
    GIF's palette goes to the colour of pixels it does not show)."""
    if background is None:
        # Pixel by pixel as 32-bit words, and Pillow's conversion to RGB to
        # drop the alpha: NumPy's copies and masks of three channels out of
        # four take several times the work (bench/results.md).
        words = np.ascontiguousarray(rgba).view(np.uint32).reshape(-1).copy()
        clear = rgba[..., 3].reshape(-1) == 0
        if clear.any() and not clear.all():
            words[clear] = words[np.argmax(~clear)]  # the first visible pixel's
        return Image.fromarray(words.view(np.uint8).reshape(rgba.shape)).convert("RGB")
    image = Image.fromarray(rgba)
    base = Image.new("RGB", image.size, background)
    base.paste(image, (0, 0), image)
    return base


# What the workers do. Each task is a module-level function of one
# argument; what a frame becomes is a module-level function too (with its
# settings bound by functools.partial), so that both travel to a worker.

def drawn(task):
    """Frame k of `count`, drawn and made into what the step wants of it
    by make(rgba) (in a worker)."""
    k, count, make = task
    return make(state["renderer"].frame(k / (count - 1), fill_holes=0 < k < count - 1))


def encoded_and_sample(rgba, background, sampled):
    """The frame's PNG file, and the frame flattened where the palette is made from it."""
    return png.encoded(rgba), (np.asarray(flatten(rgba, background)) if sampled else None)


def sample(rgba, background):
    return np.asarray(flatten(rgba, background))


def quantized(rgba, palette, background):
    """The frame on the GIF's palette; with a transparent background, the
    transparent pixels on index 255 (left out of the palette)."""
    image = flatten(rgba, background).quantize(palette=palette, dither=gif.NO_DITHER)
    if background is None:
        image.paste(255, mask=Image.fromarray(np.where(rgba[..., 3] == 0, 255, 0).astype(np.uint8)))
    return image


def for_animation_frame(rgba, background, encode):
    """The frame's PNG file (with `encode`), and the frame as an APNG or a
    WebP takes it: over the background, or RGBA with a transparent one."""
    return (png.encoded(rgba) if encode else None), (rgba if background is None else sample(rgba, background))


def on_palette(task):
    """The frame of `path` read back from its PNG file and put on the GIF's
    `palette` (in a worker)."""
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
    return quantized(rgba, palette, background)


# What this process does with the workers' results.

def save(folder, name, data):
    path = folder.path / name
    try:
        with folder.writing(name) as file:
            file.write(data)
    except OSError as e:
        raise CannotWrite(f"{path}: cannot write it ({e.strerror or one_line(e)})") from None
    return path


def counted(frames, step):
    """The frames, the display's `step` counting each."""
    with step:
        for frame in frames:
            yield frame
            step.update(1)


def write_frames(workers, count, folder, background):
    """Draws and saves every frame into `folder` in order, keeping only the
    few (flattened) that the GIF's palette is made from; returns the paths
    and that palette."""
    names = frame_names(count)
    samples, paths = [], []
    picks = collections.Counter(gif.palette_frames(count))
    tasks = ((k, count, functools.partial(encoded_and_sample, background=background, sampled=picks[k] > 0))
             for k in range(count))
    # The display's step is closed before an error is reported, so that the error is the last line.
    for k, (data, sampled) in enumerate(counted(workers.map(drawn, tasks), display.bar(count, "frames", "frame"))):
        paths.append(save(folder, names[k], data))
        samples += [sampled] * picks[k]
    return paths, gif.palette(samples)


def sampled_palette(workers, count, background):
    """The GIF's palette from the few frames it is made from, drawn for it alone."""
    picks = gif.palette_frames(count)
    make = functools.partial(sample, background=background)
    step = display.bar(len(picks), "palette", "frame")
    return gif.palette(list(counted(workers.map(drawn, ((k, count, make) for k in picks)), step)))


def on_palette_as_drawn(workers, count, palette, background):
    """Every frame, drawn and put on the GIF's palette."""
    make = functools.partial(quantized, palette=palette, background=background)
    return workers.map(drawn, ((k, count, make) for k in range(count)))


def read_back(workers, paths, palette, background):
    """Every frame, read back from its PNG file and put on the GIF's palette."""
    return workers.map(on_palette, ((path, palette, background) for path in paths))


def for_animation(workers, count, folder, args):
    """Every frame as write_animation takes it, each saved as its PNG first
    (unless --no-frames)."""
    encode = not args.no_frames
    make = functools.partial(for_animation_frame, background=args.background, encode=encode)
    names = frame_names(count)
    for k, (data, frame) in enumerate(workers.map(drawn, ((k, count, make) for k in range(count)))):
        if encode:
            save(folder, names[k], data)
        yield frame


def finished(file, path, write):
    """Runs write(), then puts what `file` holds on disk and closes it."""
    try:
        write()
        file.flush()
        os.fsync(file.fileno())
        file.close()
    except OSError as e:
        raise CannotWrite(f"{path}: cannot write it ({e.strerror or one_line(e)})") from None


def write_gif(file, images, count, args):
    """The GIF of `images` (the frames on its palette) into `file`,
    complete and on disk when this returns; the backward half waits in a
    scratch file beside it (not in a /tmp that may be memory)."""
    transparent = 255 if args.background is None else None
    images = counted(images, display.bar(count, "animation", "frame"))

    def write():
        with tempfile.TemporaryFile(dir=args.animation.parent) as scratch, contextlib.closing(images):
            gif.write_there_and_back(file, images, count, args.duration, args.hold, scratch, args.scale,
                                     args.loop, transparent)
    finished(file, args.animation, write)


def write_animation(file, frames, count, args, desc="animation"):
    """The APNG or WebP of `frames` (as for_animation gives them) into `file`, as write_gif."""
    frames = counted(frames, display.bar(count, desc, "frame"))
    kind = animation.FORMATS[args.animation.suffix.lower()]

    def write():
        with tempfile.TemporaryFile(dir=args.animation.parent) as scratch, contextlib.closing(frames):
            animation.write(kind, file, frames, count, args.loop, args.duration, args.hold, scratch, args.scale)
    finished(file, args.animation, write)
