"""The pieces of the morph's frames against plain references: the result
tuples read into arrays against a loop, the first pixel at each position
found by its table against a stable sort, frames flattened without a
background against the rule."""
import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("PIL.Image")

from glimmora_morph import pixels, render  # noqa: E402


@pytest.mark.parametrize("n", [0, 1, 7, 5000])
def test_result_tuples_read_into_arrays(n):
    import glimmora
    rng = np.random.default_rng(n)
    ends = [pixels.points(*rng.integers(0, 256, (2, n)).tolist(), map(tuple, rng.integers(0, 256, (n, 3)).tolist()))
            for _ in range(2)]
    placed = glimmora.interpolate_point_pairs(list(zip(*ends)), 0.4)
    fields = [[p[0] for p in placed], [p[1] for p in placed], [list(p[2]) for p in placed]]
    x, y, rgb = pixels.unpacked(placed)
    assert [x.tolist(), y.tolist()] == fields[:2] and rgb.reshape(-1, 3).tolist() == fields[2]
    assert [a.tolist() for a in pixels.unpacked(placed, colours=False)] == fields[:2]
    x, y, rgba = pixels.unpacked_rgba(placed)
    assert [x.tolist(), y.tolist()] == fields[:2] and rgba.shape == (len(placed), 4)
    assert rgba[:, :3].tolist() == fields[2]


def firsts_by_loop(key):
    seen, firsts = set(), []
    for place, value in enumerate(key.tolist()):
        if value not in seen:
            seen.add(value)
            firsts.append(place)
    return firsts


@pytest.mark.parametrize("key", [
    [],
    [7],
    [5, 5, 5, 5],
    [65535, 0, 65535, 0, 1],
    list(range(300, 0, -1)) + list(range(300)),
], ids=["empty", "one", "all the same", "the extremes", "every value twice"])
def test_first_at_each_by_case(key):
    key = np.array(key, np.intp)
    assert render.first_at_each(key).tolist() == firsts_by_loop(key)
    assert render.first_by_sort(key).tolist() == firsts_by_loop(key)


@pytest.mark.parametrize("values", [10, 3000, 65536])
def test_first_at_each_against_the_sort(values):
    """Random keys, from crowded (a few values, many repeats) to sparse."""
    rng = np.random.default_rng(values)
    key = rng.integers(0, values, 50_000).astype(np.intp)
    assert np.array_equal(render.first_at_each(key), render.first_by_sort(key))
    assert render.first_at_each(key[:500]).tolist() == firsts_by_loop(key[:500])


def flattened_by_rule(rgba):
    """The frame's colours without their alpha, every clear pixel in the
    colour of the first visible one (row by row)."""
    rgb = rgba[..., :3].copy()
    visible = [tuple(p[:3]) for p in rgba.reshape(-1, 4).tolist() if p[3]]
    if visible:
        rgb[rgba[..., 3] == 0] = visible[0]
    return rgb


@pytest.mark.parametrize("shape, clear", [
    ((1, 1), 0), ((1, 1), 1), ((3, 5), 0), ((3, 5), 0.5), ((3, 5), 1), ((64, 48), 0.9),
])
def test_frames_without_background_flattened(shape, clear):
    from glimmora_morph import output
    rng = np.random.default_rng(shape[0] * 7 + int(clear * 10))
    rgba = rng.integers(0, 256, shape + (4,), np.uint8)
    rgba[..., 3] = np.where(rng.random(shape) < clear, 0, rgba[..., 3] | 1)
    expected, before = flattened_by_rule(rgba), rgba.copy()
    assert np.array_equal(np.asarray(output.flatten(rgba, None)), expected)
    assert np.array_equal(rgba, before)  # the frame itself unchanged
    turned = np.ascontiguousarray(rgba.transpose(1, 0, 2))[::-1].transpose(1, 0, 2)  # not contiguous
    assert np.array_equal(np.asarray(output.flatten(turned, None)), flattened_by_rule(turned))


def changed_box_by_bytes(before, after):
    """The rectangle of the pixels that differ, one pixel at a time."""
    rows, cols = np.nonzero(before != after)
    if not len(rows):
        return None
    return int(cols.min()), int(rows.min()), int(cols.max()) + 1, int(rows.max()) + 1


@pytest.mark.parametrize("shape, changes", [
    ((1, 4), 0), ((1, 4), 1), ((5, 8), 1), ((5, 8), 3), ((48, 48), 0), ((48, 48), 6), ((7, 5), 2), ((3, 1), 1),
    ((256, 256), 1), ((256, 256), 40), ((64, 64), 2), ((64, 60), 2),
])
def test_changed_box_of_two_frames(shape, changes):
    from glimmora_morph import gif
    rng = np.random.default_rng(shape[0] * 31 + shape[1] + changes)
    for _ in range(20):
        before = rng.integers(0, 4, shape).astype(np.uint8)
        after = before.copy()
        for _ in range(changes):
            after[rng.integers(0, shape[0]), rng.integers(0, shape[1])] ^= rng.integers(1, 256)
        want = changed_box_by_bytes(before, after)
        assert gif.changed_box(before, after) == want
        assert gif.changed_box(before[:, ::-1], after[:, ::-1]) == changed_box_by_bytes(before[:, ::-1], after[:, ::-1])
