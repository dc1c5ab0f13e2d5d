"""The frames' fill where shapes differ: the small enclosed pieces of
background that pixels drifting apart leave, closed whatever their shape,
and the holes of a disc that opens into a ring."""
import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

from glimmora_morph import fill  # noqa: E402
from test_morph import BLUE, RED, assert_solid, box, canvas, disc, fill_by_the_rule, ring, run, save, textured  # noqa: E402


# Background pieces punched into a visible block (rows and columns inside
# it), and whether the fill closes them: those of any shape in a box of up
# to 4 pixels a side and 12 in all whose pixels around are visible, even
# where a corner around the box is open.
PIECES = [
    ("2 x 4", [(3, c) for c in range(4, 8)] + [(4, c) for c in range(4, 8)], True),
    ("L of 5, corner of its box open", [(3, 4), (4, 4), (5, 4), (5, 5), (5, 6), (6, 7)], True),
    ("plus of 5", [(3, 5), (4, 4), (4, 5), (4, 6), (5, 5)], True),
    ("two of 9 touching at a corner", [(r, c) for r in (2, 3, 4) for c in (2, 3, 4)]
     + [(r, c) for r in (5, 6, 7) for c in (5, 6, 7)], True),
    ("3 x 4 less a corner", [(r, c) for r in (3, 4, 5) for c in range(3, 7) if (r, c) != (5, 6)], True),
    ("2 x 5", [(r, c) for r in (3, 4) for c in range(3, 8)], False),
    ("4 x 4", [(r, c) for r in range(2, 6) for c in range(3, 7)], False),
    ("5 x 2", [(r, c) for r in range(2, 7) for c in (3, 4)], False),
    ("9 open to the edge", [(r, c) for r in (0, 1, 2) for c in (3, 4, 5)], False),
]


@pytest.mark.parametrize("name, holes, closed", PIECES, ids=[p[0] for p in PIECES])
def test_fill_closes_small_enclosed_pieces_of_any_shape(name, holes, closed):
    img = textured(box(canvas(12, 10), 0, 0, 12, 10, RED), 11)
    for r, c in holes:
        img[r, c] = 0
    filled = img.copy()
    fill.fill(filled)
    rows, cols = zip(*holes)
    shut = filled[rows, cols, 3] > 0
    assert shut.all() if closed else not shut.any()
    assert np.array_equal(filled[img[..., 3] > 0], img[img[..., 3] > 0])
    assert np.array_equal(filled, fill_by_the_rule(img.copy(), 2))


def test_a_disc_that_opens_into_a_ring_leaves_no_small_holes(tmp_path):
    """The hole opens with a ragged rim, whose small enclosed pieces of
    background (0.5 % of a frame's pixels before the fill closed them) no
    image has."""
    a = save(tmp_path / "a.png", disc(canvas(64, 64), 32, 32, 20, RED))
    b = save(tmp_path / "b.png", ring(canvas(64, 64), 32, 32, 22, 3, BLUE))
    f = assert_solid(run(tmp_path, a, b, "--frames", "24"), a, b)
    if f["holes"] is None:
        pytest.skip("the small holes are measured with SciPy")
    assert f["holes"] <= 0.001, f["holes"]
