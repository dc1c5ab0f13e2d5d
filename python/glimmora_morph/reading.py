"""Reading the two images: any file Pillow reads, as RGBA arrays, with
every way a file can be unusable reported as one line.
"""
import sys

import numpy as np
from PIL import Image, ImageOps

from glimmora_morph.pixels import GRID


class BadInput(Exception):
    """A problem with what the user gave us: reported in one line, exit status 2."""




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
