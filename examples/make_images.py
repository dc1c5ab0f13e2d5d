"""Draws the two bundled pixel-art images (examples/images/*.png): a few
coloured blobs on a transparent background, left and right, that the demo
morphs into each other.

    python examples/make_images.py
"""
import math
import pathlib

from PIL import Image

W, H = 128, 96
HERE = pathlib.Path(__file__).parent / "images"


def disc(img, cx, cy, r, color):
    for y in range(H):
        for x in range(W):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                img.putpixel((x, y), color)


def box(img, x0, y0, x1, y1, color):
    for y in range(y0, y1):
        for x in range(x0, x1):
            img.putpixel((x, y), color)


def diamond(img, cx, cy, r, color):
    for y in range(H):
        for x in range(W):
            if abs(x - cx) + abs(y - cy) <= r:
                img.putpixel((x, y), color)


def ring(img, cx, cy, r0, r1, color):
    for y in range(H):
        for x in range(W):
            if r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1:
                img.putpixel((x, y), color)


def star(img, cx, cy, r, color):
    for y in range(H):
        for x in range(W):
            a = math.atan2(y - cy, x - cx)
            if math.hypot(x - cx, y - cy) <= r * (0.55 + 0.45 * math.cos(5 * a)):
                img.putpixel((x, y), color)


def sunrise():
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    disc(img, 22, 30, 12, (240, 80, 40, 255))      # red sun, left
    box(img, 6, 70, 50, 80, (60, 160, 70, 255))     # green strip, left
    box(img, 86, 14, 110, 38, (40, 90, 220, 255))   # blue square, right
    diamond(img, 98, 66, 12, (250, 200, 40, 255))   # yellow diamond, right
    return img


def night():
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ring(img, 30, 44, 9, 16, (230, 230, 250, 255))  # pale ring, left
    disc(img, 14, 80, 6, (150, 60, 200, 255))       # purple dot, left
    disc(img, 44, 82, 5, (200, 60, 150, 255))       # pink dot, left
    star(img, 96, 40, 20, (255, 220, 90, 255))      # gold star, right
    box(img, 80, 76, 122, 84, (70, 120, 200, 255))  # blue strip, right
    return img


if __name__ == "__main__":
    HERE.mkdir(exist_ok=True)
    sunrise().save(HERE / "sunrise.png")
    night().save(HERE / "night.png")
    print("wrote", HERE / "sunrise.png", HERE / "night.png")
