"""A full 256 x 256 photo and another cut to a disc, for the whole morph's
instruction counts: made once from the photos that Debian's python3-skimage
ships (fetched and cached by bench/icons.sh photos), into FOLDER/256x256/.

    python bench/photos.py SKIMAGE_DATA_FOLDER FOLDER
"""
import pathlib
import sys

import numpy as np
from PIL import Image

SIZE = 256


def square(path):
    """The photo's centre square, resized to SIZE x SIZE, as RGBA."""
    with Image.open(path) as img:
        img = img.convert("RGB")
        side = min(img.size)
        left, top = (img.width - side) // 2, (img.height - side) // 2
        return img.crop((left, top, left + side, top + side)).resize((SIZE, SIZE), Image.BICUBIC).convert("RGBA")


def disc(img):
    """Everything outside the largest centred disc made transparent."""
    rgba = np.array(img)
    y, x = np.mgrid[:SIZE, :SIZE] + 0.5
    rgba[..., 3] = np.where((x - SIZE / 2) ** 2 + (y - SIZE / 2) ** 2 <= (SIZE / 2 - 4) ** 2, 255, 0)
    return Image.fromarray(rgba)


def main():
    data, folder = map(pathlib.Path, sys.argv[1:])
    out = folder / f"{SIZE}x{SIZE}"
    out.mkdir(parents=True, exist_ok=True)
    square(data / "astronaut.png").save(out / "astronaut.png")
    disc(square(data / "coffee.png")).save(out / "coffee-disc.png")
    print(folder)


if __name__ == "__main__":
    main()
