"""Reading the two images: any file Pillow reads, as RGBA arrays, with
every way a file can be unusable reported as one line, in bounded time and
memory whatever the file holds.
"""
import contextlib
import io
import os
import stat
import sys
import warnings

import numpy as np
from PIL import Image, ImageOps, UnidentifiedImageError

from glimmora_morph import progress as display
from glimmora_morph.adjust import fitted, fitted_size
from glimmora_morph.pixels import GRID


class BadInput(Exception):
    """A problem with what the user gave us: reported in one line, exit status 2."""


# The most bytes read of an image file: an image of at most 256 x 256 pixels
# takes at most 256 * 256 * 16 bytes uncompressed (float RGBA); the rest is
# room for metadata and further frames, which the morph does not use.
MAX_FILE = 64 * 2 ** 20
# The most PNG chunks: Pillow reads each in Python and keeps every private
# one, so millions of empty chunks take long and much memory (bench/results.md,
# "Morph on hostile inputs"). Encoders write a few dozen; an animation two a frame.
MAX_CHUNKS = 100_000
# Pillow's limit while an image is opened: it refuses more than twice as many
# pixels; larger images are refused by their size after that.
OPEN_PIXELS = 2 ** 22
# The same with --fit, which scales a larger image down: a photo of up to
# 33 megapixels (134 MB as RGBA).
FIT_PIXELS = 2 ** 24
PNG = b"\x89PNG\r\n\x1a\n"
KINDS = ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a device"),
         (stat.S_ISBLK, "a device"))


def one_line(error):
    """An exception's message on one line, or its type's name when it has none."""
    return " ".join(str(error).split()) or type(error).__name__


def read_image(path, fit=False):
    """The image at `path` as an RGBA array of shape (height, width, 4):
    upright as its EXIF orientation says, the first frame of an animation;
    with `fit`, one larger than GRID x GRID scaled down to fit."""
    limit = FIT_PIXELS if fit else OPEN_PIXELS
    drafted = 1  # how much smaller than the file's pixels Pillow decoded them
    data = file_bytes(path)
    try:
        # Pillow's warnings (a damaged EXIF block, an icon of another size
        # than its directory says, a large image) are about the file: it is
        # either read or refused below, in one line either way.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            # Opening reads the header, which gives the size: large images
            # are refused before decoding. But some formats decode there
            # already (an icon its largest image), and decoding may find
            # more pixels than the header said (an icon's directory can say
            # 16 x 16 around a PNG of 13,000 x 13,000): Pillow's own limit,
            # lowered, stops that before it allocates them.
            opened = False
            with pixel_limit(limit), quiet_libraries(), Image.open(io.BytesIO(data)) as img:
                opened = True
                if (img.width > GRID or img.height > GRID) and not fit:
                    raise BadInput(too_large(path, img.width, img.height))
                with pixel_limit(limit if fit else GRID * GRID):
                    animated = getattr(img, "is_animated", False)
                    if fit and (img.width > GRID or img.height > GRID):
                        # A JPEG decodes at a half, quarter or eighth of its size as well: less memory for a photo.
                        stored = img.width
                        img.draft("RGB", fitted_size(img.width, img.height))
                        drafted = stored / img.width
                    # Turning gives a new image, without the TIFF tags that tell the bit depth.
                    rgba = rgba_array(ImageOps.exif_transpose(img), path, tiff_bits(img))
    except BadInput:
        raise
    except UnidentifiedImageError:
        raise BadInput(f"{path}: not an image that Pillow can read (in no format that it knows)") from None
    except Image.DecompressionBombError:
        if opened:
            raise BadInput(f"{path}: holds more pixels than its header says, more than {GRID} x {GRID}") from None
        if fit:
            raise BadInput(f"{path}: more than {2 * limit:,} pixels, more than --fit scales down") from None
        raise BadInput(f"{path}: more than {2 * limit:,} pixels; images may be at most {GRID} x {GRID}") from None
    except Exception as e:
        if isinstance(e, OSError) and e.errno is not None:
            raise BadInput(f"{path}: cannot read it ({e.strerror})") from None
        # Pillow's decoders raise far more than OSError on a damaged file
        # (SyntaxError from PNG, IndexError from QOI, NotImplementedError
        # from DDS...): whatever they raise, the file is not an image here.
        raise BadInput(f"{path}: not an image that Pillow can read ({one_line(e)})") from None
    if (rgba.shape[0] > GRID or rgba.shape[1] > GRID) and not fit:
        raise BadInput(too_large(path, rgba.shape[1], rgba.shape[0]))
    if animated:  # only now: a damaged animation gets its one line, not this one before it
        display.notice(f"{path}: an animated image; the morph uses its first frame")
    if rgba.shape[0] > GRID or rgba.shape[1] > GRID:
        return fitted(rgba, path, drafted)
    return rgba


def too_large(path, width, height):
    return f"{path}: {width} x {height} pixels; images may be at most {GRID} x {GRID} (--fit scales them down)"


@contextlib.contextmanager
def quiet_libraries():
    """What the C libraries under Pillow print on standard error themselves
    (libtiff's warnings about a damaged LZW stream) goes nowhere meanwhile:
    the file is either read or refused in one line."""
    with contextlib.suppress(OSError, ValueError, AttributeError):  # what it holds goes first
        sys.stderr.flush()
    try:
        saved = os.dup(2)
    except OSError:  # no standard error at all
        yield
        return
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        try:
            os.dup2(null, 2)
        finally:
            os.close(null)
        yield
    finally:
        os.dup2(saved, 2)
        os.close(saved)


@contextlib.contextmanager
def pixel_limit(pixels):
    """Pillow refuses images of more than twice `pixels` pixels meanwhile."""
    before = Image.MAX_IMAGE_PIXELS
    Image.MAX_IMAGE_PIXELS = pixels
    try:
        yield
    finally:
        Image.MAX_IMAGE_PIXELS = before


def file_bytes(path):
    """The bytes of the image file at `path`. A FIFO, a device or a socket is
    refused, not read: opened without blocking (a FIFO without a writer
    would block the open for ever), then looked at."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except FileNotFoundError:
        raise BadInput(f"{path}: no such file") from None
    except OSError as e:
        raise BadInput(f"{path}: cannot read it ({e.strerror or one_line(e)})") from None
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        if stat.S_ISDIR(mode):
            raise BadInput(f"{path}: is a directory, not an image")
        kind = next((name for test, name in KINDS if test(mode)), "no regular file")
        raise BadInput(f"{path}: is {kind}, not an image file")
    with open(fd, "rb") as file:
        try:
            data = file.read(MAX_FILE + 1)
        except OSError as e:
            raise BadInput(f"{path}: cannot read it ({e.strerror or one_line(e)})") from None
    if len(data) > MAX_FILE:
        raise BadInput(f"{path}: larger than {MAX_FILE // 2 ** 20} MB, more than an image of at most "
                       f"{GRID} x {GRID} pixels needs")
    if data.startswith(PNG) and png_chunks(data) > MAX_CHUNKS:
        raise BadInput(f"{path}: a PNG of more than {MAX_CHUNKS:,} chunks")
    return data


def png_chunks(data):
    """The number of chunks of a PNG up to its end chunk, counted up to
    MAX_CHUNKS + 1 (a damaged structure ends the count: Pillow reports it)."""
    pos, count = len(PNG), 0
    while pos + 8 <= len(data) and count <= MAX_CHUNKS:
        count += 1
        if data[pos + 4:pos + 8] == b"IEND":
            break
        pos += 12 + int.from_bytes(data[pos:pos + 4], "big")
    return count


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
