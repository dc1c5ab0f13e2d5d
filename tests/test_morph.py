"""The morph example as its users run it: the look of its frames (the first
and last frame are the two images, no frame loses pixels, no cracks), the
transparency rule, the canvas, and a clear exit for bad input."""
import pathlib
import subprocess
import sys

import pytest

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import look  # noqa: E402
import morph  # noqa: E402


def save(path, rgba):
    Image.fromarray(np.asarray(rgba, np.uint8)).save(path)
    return path


def canvas(w, h):
    return np.zeros((h, w, 4), np.uint8)


def disc(img, cx, cy, r, color):
    yy, xx = np.mgrid[:img.shape[0], :img.shape[1]]
    img[(xx - cx) ** 2 + (yy - cy) ** 2 <= r * r] = color
    return img


def box(img, x0, y0, x1, y1, color):
    img[y0:y1, x0:x1] = color
    return img


RED, BLUE, GOLD = (220, 40, 40, 255), (40, 80, 220, 255), (250, 200, 40, 255)

SHAPES = {
    "moving": (lambda: box(canvas(60, 40), 2, 5, 18, 21, RED), lambda: box(canvas(60, 40), 40, 15, 56, 31, BLUE)),
    "splitting": (lambda: disc(canvas(64, 48), 32, 24, 12, RED),
                  lambda: disc(disc(canvas(64, 48), 10, 24, 8, BLUE), 54, 24, 8, GOLD)),
    "merging": (lambda: disc(disc(canvas(64, 48), 10, 10, 6, BLUE), 54, 38, 7, GOLD),
                lambda: box(canvas(64, 48), 20, 14, 44, 34, RED)),
    "growing": (lambda: disc(canvas(80, 80), 40, 40, 4, GOLD), lambda: disc(canvas(80, 80), 40, 40, 36, RED)),
}


def run(tmp_path, source, target, *options):
    out = tmp_path / "out"
    code = morph.main(["--from", str(source), "--to", str(target), "--out", str(out), *options])
    assert code == 0
    return out


def assert_solid(out, source, target, threshold=128):
    f = look.figures(look.read_frames(out), *look.canvas_pair(source, target), threshold)
    assert f["ends exact"]
    assert f["fewest visible"] >= 0.9
    assert f["cracks mean"] <= 0.005 and f["cracks max"] <= 0.01
    return f


def test_bundled_images_morph_solidly(tmp_path):
    out = run(tmp_path, EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png")
    assert_solid(out, EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png")
    assert len(look.read_frames(out)) == 24
    with Image.open(out / "morph.gif") as gif:
        assert gif.size == (128 * 4, 96 * 4) and gif.n_frames == 24 + 22


@pytest.mark.parametrize("name", sorted(SHAPES))
def test_shapes_morph_solidly(tmp_path, name):
    a, b = (save(tmp_path / f"{side}.png", make()) for side, make in zip("ab", SHAPES[name]))
    assert_solid(run(tmp_path, a, b, "--frames", "9"), a, b)


def test_soft_edges_stay_soft_and_faint_pixels_are_background(tmp_path):
    img = box(canvas(30, 30), 5, 5, 25, 25, RED)
    img[5:25, 5, 3] = 200   # soft but visible edge
    img[5:25, 24, 3] = 60   # faint: background
    a, b = save(tmp_path / "a.png", img), save(tmp_path / "b.png", np.roll(img, 3, axis=0))
    frames = look.read_frames(run(tmp_path, a, b, "--frames", "5"))
    assert frames[0][10, 5, 3] == 200 and frames[0][10, 24, 3] == 0
    assert set(np.unique(frames[2][..., 3])) <= {0} | set(range(128, 256))
    assert (frames[2][..., 3] == 200).any()  # the soft edge is not made opaque
    # A lower threshold makes the faint column visible.
    frames = look.read_frames(run(tmp_path, a, b, "--frames", "3", "--alpha-threshold", "50"))
    assert frames[0][10, 24, 3] == 60


def test_images_of_different_sizes_are_centred(tmp_path):
    small = box(canvas(21, 11), 0, 0, 21, 11, BLUE)
    large = disc(canvas(40, 31), 20, 15, 10, RED)
    a, b = save(tmp_path / "a.png", small), save(tmp_path / "b.png", large)
    frames = look.read_frames(run(tmp_path, a, b, "--frames", "4"))
    assert frames[0].shape == (31, 40, 4)
    seen = np.nonzero(frames[0][..., 3])
    assert (seen[0].min(), seen[1].min()) == ((31 - 11) // 2, (40 - 21) // 2)
    assert_solid(tmp_path / "out", a, b)


def test_out_holds_only_this_runs_frames(tmp_path):
    a, b = EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png"
    run(tmp_path, a, b, "--frames", "6")
    (tmp_path / "out" / "notes.txt").write_text("mine")
    run(tmp_path, a, b, "--frames", "3")
    names = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert names == ["frame_000.png", "frame_001.png", "frame_002.png", "morph.gif", "notes.txt"]


def bad_inputs(tmp_path):
    empty = save(tmp_path / "empty.png", canvas(20, 20))
    faint = canvas(20, 20)
    faint[..., 3] = 127
    return [
        ([empty, EXAMPLES / "images" / "night.png"], "no visible pixel"),
        ([EXAMPLES / "images" / "night.png", empty], "no visible pixel"),
        ([save(tmp_path / "faint.png", faint), EXAMPLES / "images" / "night.png"], "no visible pixel"),
        ([save(tmp_path / "wide.png", canvas(257, 4) + 255), empty], "at most 256 x 256"),
        ([tmp_path / "missing.png", empty], "no such file"),
        ([(tmp_path / "text.png"), empty], "not an image"),
        ([tmp_path, empty], "not an image"),
    ]


def test_bad_input_exits_with_status_2_and_a_message(tmp_path, capsys):
    (tmp_path / "text.png").write_text("not a picture")
    for (source, target), words in bad_inputs(tmp_path):
        with pytest.raises(SystemExit) as exit:
            morph.main(["--from", str(source), "--to", str(target), "--out", str(tmp_path / "out")])
        assert exit.value.code == 2
        err = capsys.readouterr().err
        assert words in err and "Traceback" not in err, (source, target, err)
    assert not (tmp_path / "out").exists()
    for options in (["--frames", "1"], ["--alpha-threshold", "256"], ["--chunk", "x"], ["--background", "nope"],
                    ["--out", str(tmp_path / "text.png")]):
        with pytest.raises(SystemExit) as exit:
            morph.main(options)
        assert exit.value.code == 2


def test_help_documents_every_option_with_its_default(capsys):
    with pytest.raises(SystemExit):
        morph.main(["--help"])
    text = capsys.readouterr().out
    assert "256 x 256" in text and "alpha is at least" in text
    for action in morph.parser()._actions:
        if action.option_strings and action.dest != "help":
            assert action.help, action.dest
            if action.default not in (None, False):
                # Help lines wrap at spaces and hyphens: compare without white space.
                assert f"(default:{action.default})".replace(" ", "") in "".join(text.split()), action.dest


def test_script_runs_without_deprecation_warnings(tmp_path):
    result = subprocess.run(
        [sys.executable, "-W", "error::DeprecationWarning", str(EXAMPLES / "morph.py"),
         "--frames", "3", "--out", str(tmp_path / "out")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "Warning" not in result.stderr


def sprites(source, target):
    return [morph.Sprite(rgba, 128) for rgba in look.canvas_pair(source, target)]


def test_plan_moves_a_translated_shape_rigidly_and_uses_every_pixel(tmp_path):
    img = disc(box(canvas(64, 48), 4, 6, 20, 30, RED), 12, 34, 6, GOLD)  # one blob, not symmetric
    a, b = sprites(save(tmp_path / "a.png", img), save(tmp_path / "b.png", np.roll(img, (7, 30), axis=(0, 1))))
    ia, ib = morph.plan(a, b, 8, morph.Clock())
    assert sorted(ia) == list(range(len(a))) and sorted(ib) == list(range(len(b)))
    assert set(zip((b.x[ib] - a.x[ia]).tolist(), (b.y[ib] - a.y[ia]).tolist())) == {(30, 7)}
    assert look.tears(a, b, ia, ib) == 0


@pytest.mark.parametrize("name", sorted(SHAPES))
def test_plan_keeps_every_pixel_of_both_images(tmp_path, name):
    a, b = sprites(*(save(tmp_path / f"{side}.png", make()) for side, make in zip("ab", SHAPES[name])))
    ia, ib = morph.plan(a, b, 8, morph.Clock())
    assert set(ia) == set(range(len(a))) and set(ib) == set(range(len(b)))
    assert len(set(zip(ia, ib))) == len(ia)


def test_fill_closes_pinholes_inside_a_shape_and_nothing_else():
    img = box(canvas(40, 12), 1, 1, 39, 11, RED)
    for x0, y0, x1, y1 in [(3, 3, 4, 4), (8, 3, 10, 5), (14, 3, 17, 6), (22, 3, 24, 4), (30, 0, 32, 3)]:
        img[y0:y1, x0:x1] = 0  # 1 px, 2 x 2, 3 x 3, 2 x 1, and a notch open to the outside
    filled = img.copy()
    morph.fill(filled, rounds=1)
    seen = filled[..., 3] > 0
    assert seen[3, 3] and seen[3:5, 8:10].all() and seen[3, 22:24].all()
    assert not seen[3:6, 14:17].any() and not seen[0:3, 30:32].any()


# Neighbours travel together: tears (neighbours whose travel differs by more
# than 2 px) of plans whose smooth answer is plain; the plan that cut both
# sides at the same fractions tore 2 % and 11 % here.
SMOOTH = {
    "box grows": (lambda: box(canvas(64, 64), 10, 10, 26, 26, RED), lambda: box(canvas(64, 64), 20, 20, 44, 44, BLUE),
                  0.0),
    "disc becomes a box": (lambda: disc(canvas(64, 64), 20, 20, 12, RED),
                           lambda: box(canvas(64, 64), 30, 30, 56, 56, BLUE), 0.03),
}


@pytest.mark.parametrize("name", sorted(SMOOTH))
def test_plan_keeps_neighbours_together(tmp_path, name):
    make_a, make_b, most = SMOOTH[name]
    a, b = sprites(save(tmp_path / "a.png", make_a()), save(tmp_path / "b.png", make_b()))
    assert look.tears(a, b, *morph.plan(a, b, 8, morph.Clock())) <= most
