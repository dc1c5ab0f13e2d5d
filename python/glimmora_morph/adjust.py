"""What the morph does to an image it reads, when asked: a larger one scaled
down to fit the grid (--fit); the background of one without transparency
keyed out (--key-out): the pixels within a tolerance of its corners'
colour that reach the image's border through such pixels, so that a
colour like the background's inside the subject stays.
"""
import numpy as np
from PIL import Image

from glimmora_morph import progress as display
from glimmora_morph.pixels import GRID

LANCZOS = Image.Resampling.LANCZOS if hasattr(Image, "Resampling") else Image.LANCZOS


def fitted_size(width, height):
    """The largest size of the same aspect within GRID x GRID."""
    scale = min(GRID / width, GRID / height)
    return min(GRID, max(1, int(width * scale + 0.5))), min(GRID, max(1, int(height * scale + 0.5)))


def fitted(rgba, path, drafted=1):
    """`rgba` scaled down to fit GRID x GRID (alpha-weighted), with a line
    saying so; `drafted`: how much smaller the file's decoder gave it."""
    height, width = rgba.shape[:2]
    size = fitted_size(width, height)
    display.notice(f"{path}: {round(width * drafted)} x {round(height * drafted)} pixels, "
                   f"scaled down to {size[0]} x {size[1]} to fit")
    return np.array(Image.fromarray(rgba).resize(size, LANCZOS))


def opaque(rgba):
    return bool((rgba[..., 3] == 255).all())


def along_rows(near, reach):
    """The runs of `near` along each row that hold a pixel of `reach`."""
    height, width = near.shape
    runs = np.cumsum(~near, axis=1) + np.arange(height)[:, None] * (width + 1)
    return near & (np.bincount(runs[reach], minlength=height * (width + 1) + 1) > 0)[runs]


def reached(near, seeds):
    """The pixels of the mask `near` that `seeds` reach through `near`
    (4-neighbours): whole runs along rows, then along columns, until no
    run grows."""
    reach = near & seeds
    while True:
        grown = along_rows(near.T, along_rows(near, reach).T).T
        if np.array_equal(grown, reach):
            return reach
        reach = grown


def keyed_out(rgba, path, tolerance):
    """`rgba` (an image without transparency) with its background made
    transparent, and a line saying how much."""
    corners = rgba[[0, 0, -1, -1], [0, -1, 0, -1], :3].astype(np.int16)
    key = np.median(corners, axis=0).astype(np.int16)
    near = (np.abs(rgba[..., :3].astype(np.int16) - key) <= tolerance).all(axis=2)
    border = np.zeros_like(near)
    border[[0, -1], :] = True
    border[:, [0, -1]] = True
    background = reached(near, border)
    out = rgba.copy()
    out[background] = 0
    colour = "#" + "".join(f"{int(c):02x}" for c in key)
    display.notice(f"{path}: keyed out {int(background.sum()):,} background pixels near {colour}, "
                   f"the colour of its corners")
    return out


def untransparent_notice(path):
    display.notice(f"{path}: no transparent pixel, so its background morphs too "
                   "(--key-out takes out the colour of its corners)")
