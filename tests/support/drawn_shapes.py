"""Small RGBA images drawn from shapes: the morph's fixtures, which the
tests and bench/morph_shapes.py both draw."""
import numpy as np

RED, BLUE, GOLD = (220, 40, 40, 255), (40, 80, 220, 255), (250, 200, 40, 255)
CLEAR = (0, 0, 0, 0)


def canvas(w=64, h=64):
    return np.zeros((h, w, 4), np.uint8)


def disc(img, cx, cy, r, color):
    yy, xx = np.mgrid[:img.shape[0], :img.shape[1]]
    img[(xx - cx) ** 2 + (yy - cy) ** 2 <= r * r] = color
    return img


def box(img, x0, y0, x1, y1, color):
    img[y0:y1, x0:x1] = color
    return img


def ring(img, cx, cy, r, width, color):
    return disc(disc(img, cx, cy, r, color), cx, cy, r - width, CLEAR)
