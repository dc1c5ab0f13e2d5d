"""Exact optimal transport as a contender of the morph's plan: POT's
`ot.emd` between the two images' visible pixels, squared Euclidean cost,
uniform mass per pixel, every pixel moved in a straight line (displacement
interpolation). Where a pair has more than BLOCKED pixels on a side, the
transport is solved between 2 x 2 blocks (each with the mass of its visible
pixels, at their mean position), and the pixels of two blocks that exchange
mass are paired one after another. The frames are drawn by the morph's own
renderer, its gap fill included, so that only the plan differs.
"""
import numpy as np
import ot

from glimmora_morph.render import Renderer

BLOCKED = 12_000  # pixels a side above which the transport runs on 2 x 2 blocks


def blocks(sprite, side):
    """Each pixel's block (side x side pixels) and each block's mass and
    mean position."""
    key = (sprite.y // side) * 256 + sprite.x // side
    _, block = np.unique(key, return_inverse=True)
    mass = np.bincount(block).astype(np.float64)
    centre = np.stack([np.bincount(block, sprite.x) / mass, np.bincount(block, sprite.y) / mass], axis=1)
    return block, mass, centre


def pairs(a, b):
    """The pixel pairs (numbers into a, numbers into b) of the exact
    transport, heaviest exchanges first (they win a position that two pairs
    reach)."""
    side = 2 if max(len(a), len(b)) > BLOCKED else 1
    (block_a, mass_a, at_a), (block_b, mass_b, at_b) = blocks(a, side), blocks(b, side)
    plan = ot.emd(mass_a / mass_a.sum(), mass_b / mass_b.sum(), ot.dist(at_a, at_b), numItermax=100_000_000)
    i, j = np.nonzero(plan > 1e-12 * plan.max())
    order = np.argsort(-plan[i, j], kind="stable")
    members_a = np.split(np.argsort(block_a, kind="stable"), np.cumsum(np.bincount(block_a))[:-1])
    members_b = np.split(np.argsort(block_b, kind="stable"), np.cumsum(np.bincount(block_b))[:-1])
    ia, ib = [], []
    for k in order:
        pa, pb = members_a[i[k]], members_b[j[k]]
        n = max(len(pa), len(pb))
        ia.append(np.resize(pa, n))
        ib.append(np.resize(pb, n))
    return np.concatenate(ia), np.concatenate(ib)


def frames(a, b, ia, ib, count, threshold=128):
    """The frames of the morph's renderer over the pairs ia, ib."""
    renderer = Renderer(a, b, ia, ib, threshold)
    return [renderer.frame(k / (count - 1), fill_holes=0 < k < count - 1) for k in range(count)]
