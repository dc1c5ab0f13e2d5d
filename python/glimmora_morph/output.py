"""Writing the output: every frame as a PNG as it is made (unless only the
animation is wanted), and the animation as GIF, APNG or WebP, each under a
temporary name until it is complete.
"""
import collections
import contextlib
import os
import pathlib
import struct
import tempfile
import zlib

import numpy as np
from PIL import Image

from glimmora_morph import animation, gif
from glimmora_morph import progress as display
from glimmora_morph.folder import frame_names
from glimmora_morph.reading import one_line


PARTIAL = "morph.gif.partial"  # the default animation until it is complete


class CannotWrite(Exception):
    """A file of the output could not be written: reported in one line that
    names it, exit status 2."""


def flatten(rgba, background):
    """The frame over an opaque background, as RGB; with none (a
    transparent background), its colours without their alpha, the clear
    pixels in a visible one's (so that no colour of a GIF's palette goes to
    the colour of pixels it does not show)."""
    if background is None:
        rgb, clear = rgba[..., :3].copy(), rgba[..., 3] == 0
        if clear.any() and not clear.all():
            rgb[clear] = rgb[~clear][0]
        return Image.fromarray(rgb)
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


def drawn(renderer, count, numbers=None):
    """The frames as the renderer draws them (RGBA arrays), all or those `numbers`."""
    for k in range(count) if numbers is None else numbers:
        yield renderer.frame(k / (count - 1), fill_holes=0 < k < count - 1)


def saved(frames, folder, count):
    """The frames, each passed on once it is written into `folder` as its PNG."""
    for name, rgba in zip(frame_names(count), frames):
        path = folder.path / name
        try:
            with folder.writing(name) as file:
                file.write(png(rgba))
        except OSError as e:
            raise CannotWrite(f"{path}: cannot write it ({e.strerror or one_line(e)})") from None
        yield rgba


def counted(frames, step):
    """The frames, the display's `step` counting each."""
    with step:
        for frame in frames:
            yield frame
            step.update(1)


def write_frames(renderer, count, folder, background):
    """Draws and saves every frame into `folder` as it is made, keeping only
    the few (flattened) that the GIF's palette is made from; returns the
    paths and that palette."""
    names = frame_names(count)
    samples = []
    picks = collections.Counter(gif.palette_frames(count))
    # The display's step is closed before an error is reported, so that the error is the last line.
    frames = saved(drawn(renderer, count), folder, count)
    for k, rgba in enumerate(counted(frames, display.bar(count, "frames", "frame"))):
        samples += [flatten(rgba, background)] * picks[k]
    return [folder.path / name for name in names], gif.palette(samples)


def sampled_palette(renderer, count, background):
    """The GIF's palette from the few frames it is made from, drawn for it alone."""
    picks = gif.palette_frames(count)
    step = display.bar(len(picks), "palette", "frame")
    return gif.palette([flatten(rgba, background) for rgba in counted(drawn(renderer, count, picks), step)])


def finished(file, path, write):
    """Runs write(), then puts what `file` holds on disk and closes it."""
    try:
        write()
        file.flush()
        os.fsync(file.fileno())
        file.close()
    except OSError as e:
        raise CannotWrite(f"{path}: cannot write it ({e.strerror or one_line(e)})") from None


def write_gif(file, frames, count, palette, args):
    """The GIF of `frames` (RGBA arrays; or the frames' PNG files: paths)
    into `file`, complete and on disk when this returns; the backward half
    waits in a scratch file beside it (not in a /tmp that may be memory)."""
    transparent = 255 if args.background is None else None
    frames = (read_back(f) if isinstance(f, pathlib.PurePath) else f for f in frames)
    images = counted(quantized(frames, palette, args.background), display.bar(count, "animation", "frame"))

    def write():
        with tempfile.TemporaryFile(dir=args.animation.parent) as scratch, contextlib.closing(images):
            gif.write_there_and_back(file, images, count, args.duration, args.hold, scratch, args.scale,
                                     args.loop, transparent)
    finished(file, args.animation, write)


def write_animation(file, frames, count, args, desc="animation"):
    """The APNG or WebP of `frames` (RGBA arrays) into `file`, as write_gif."""
    if args.background is not None:
        frames = (np.asarray(flatten(rgba, args.background)) for rgba in frames)
    frames = counted(frames, display.bar(count, desc, "frame"))
    kind = animation.FORMATS[args.animation.suffix.lower()]

    def write():
        with tempfile.TemporaryFile(dir=args.animation.parent) as scratch, contextlib.closing(frames):
            animation.write(kind, file, frames, count, args.loop, args.duration, args.hold, scratch, args.scale)
    finished(file, args.animation, write)


def read_back(path):
    try:
        with Image.open(path) as img:
            return np.array(img.convert("RGBA"))
    except OSError as e:
        raise CannotWrite(f"{path}: cannot read it back ({e.strerror or one_line(e)})") from None


def quantized(frames, palette, background):
    """The frames on the GIF's palette, one at a time; with a transparent
    background, the transparent pixels on index 255 (left out of the palette)."""
    for rgba in frames:
        image = flatten(rgba, background).quantize(palette=palette, dither=gif.NO_DITHER)
        if background is None:
            image.paste(255, mask=Image.fromarray(np.where(rgba[..., 3] == 0, 255, 0).astype(np.uint8)))
        yield image
