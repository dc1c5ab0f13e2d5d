"""The morph's options as its users give them: each run's files decoded
and checked (frame count, durations, loop flag, alpha, and the animation's
frames against the PNG frames), the short help, the version, and the
images that need --fit or --key-out."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

from glimmora_morph import animation, cli, folder  # noqa: E402
from support.environment import SANITIZED  # noqa: E402

IMAGES = pathlib.Path(__file__).resolve().parent.parent / "examples" / "images"
SUNRISE, NIGHT = IMAGES / "sunrise.png", IMAGES / "night.png"
BACKGROUND = (12, 12, 24)


def needs(kind):
    if kind == "webp" and not animation.writes_webp():
        pytest.skip("this Pillow writes no WebP (built without libwebp)")
    if kind == "webp" and SANITIZED:
        # Pillow's animated-WebP decoder keeps an object of every file it
        # opens, which the leak check at the end would report.
        pytest.skip("Pillow's animated-WebP decoder leaks under the leak check")


def morph(*options):
    assert cli.main([str(SUNRISE), str(NIGHT), "--frames", "5", "--hold", "500", "--duration", "70", *options]) == 0


def shown(path):
    """Every frame of an animation as Pillow shows it (RGBA), its durations and its loop count."""
    with Image.open(path) as img:
        frames, durations = [], []
        loop = img.info.get("loop")
        for k in range(img.n_frames):
            img.seek(k)
            img.load()
            frames.append(np.array(img.convert("RGBA")))
            durations.append(img.info.get("duration"))
        return img.format, frames, durations, loop


def png_frames(out):
    frames = []
    for path in sorted(out.glob("frame_*.png")):
        with Image.open(path) as img:
            frames.append(np.array(img))
    return frames


def over(rgba, background):
    """A frame as the animation shows it over an opaque background (or none)."""
    if background is None:
        return rgba
    base = Image.new("RGBA", rgba.shape[1::-1], background)
    return np.array(Image.alpha_composite(base, Image.fromarray(rgba)))


def enlarged(rgba, scale):
    return np.repeat(np.repeat(rgba, scale, axis=0), scale, axis=1)


def assert_nearest_in_palette(seen, wanted, palette):
    """Each pixel of a GIF frame has the colour of its palette nearest to the wanted one."""
    pairs = np.unique(np.concatenate([seen[..., :3], wanted[..., :3]], axis=-1).reshape(-1, 6), axis=0).astype(int)
    dist = ((pairs[:, None, 3:] - palette[None]) ** 2).sum(axis=2).min(axis=1)
    assert (((pairs[:, :3] - pairs[:, 3:]) ** 2).sum(axis=1) == dist).all()


ORDER = {"bounce": [0, 1, 2, 3, 4, 3, 2, 1], "forward": [0, 1, 2, 3, 4], "once": [0, 1, 2, 3, 4]}
LOOP_FLAG = {"bounce": 0, "forward": 0, "once": 1}
# Every format with every loop mode, background and scale that matters to it.
RUNS = [(kind, loop, background, scale) for kind in ("gif", "png", "webp") for loop in ORDER
        for background, scale in ((BACKGROUND, 2), (None, 3 if loop == "bounce" else 1))]


@pytest.mark.parametrize("kind, loop, background, scale", RUNS)
def test_animation_shows_the_frames(tmp_path, kind, loop, background, scale):
    needs(kind)
    path = tmp_path / f"anim.{kind}"
    morph("--out", str(tmp_path / "out"), "--animation", str(path), "--loop", loop, "--scale", str(scale),
          "--background", "transparent" if background is None else "#%02x%02x%02x" % background)
    name, frames, durations, flag = shown(path)
    assert name == {"gif": "GIF", "png": "PNG", "webp": "WEBP"}[kind]
    order = ORDER[loop]
    assert len(frames) == len(order)
    assert durations == [500 if k in (0, 4) else 70 for k in order]
    assert flag == LOOP_FLAG[loop] or (kind == "gif" and loop == "once" and flag is None)
    pngs = png_frames(tmp_path / "out")
    with Image.open(path) as img:
        palette = np.array(img.getpalette()[:768], int).reshape(-1, 3) if kind == "gif" else None
    for k, frame in zip(order, frames):
        wanted = enlarged(over(pngs[k], background), scale)
        assert frame.shape == wanted.shape
        if kind == "gif":
            seen = frame[..., 3] > 0
            assert np.array_equal(seen, wanted[..., 3] > 0), k
            assert_nearest_in_palette(frame[seen], wanted[seen], palette[:255])
        elif kind == "webp" and background is None:  # lossless, but free to change the colour of clear pixels
            assert np.array_equal(frame[..., 3], wanted[..., 3]), k
            assert np.array_equal(frame[frame[..., 3] > 0], wanted[wanted[..., 3] > 0]), k
        else:
            assert np.array_equal(frame, wanted), k


@pytest.mark.parametrize("kind", ["gif", "png", "webp"])
def test_no_frames_gives_the_same_animation_and_no_frame(tmp_path, kind):
    needs(kind)
    kept, alone = tmp_path / f"kept.{kind}", tmp_path / f"alone.{kind}"
    morph("--out", str(tmp_path / "out"), "--animation", str(kept))
    morph("--out", str(tmp_path / "unused"), "--animation", str(alone), "--no-frames")
    assert not (tmp_path / "unused").exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([kept.name, alone.name, "out"])
    assert all(np.array_equal(a, b) for a, b in zip(shown(kept)[1], shown(alone)[1]))
    # In the folder, --no-frames removes the frames of an earlier run.
    morph("--out", str(tmp_path / "out"), "--no-frames")
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [folder.LIST, "morph.gif"]


def test_an_animation_outside_the_folder_replaces_only_its_own(tmp_path, capsys):
    needs("webp")
    path = tmp_path / "anim.webp"
    options = ["--no-frames", "--animation", str(path)]
    morph(*options)
    morph(*options, "--loop", "once")  # its own: replaced
    assert shown(path)[3] == 1
    (tmp_path / "anim.webp.partial").write_bytes(path.read_bytes())  # what a killed run left
    morph(*options)
    assert not (tmp_path / "anim.webp.partial").exists()
    capsys.readouterr()
    for name, data in (("mine.webp", b"RIFF....WEBP my own"), ("mine.gif", b"GIF89a"), ("mine.png", SUNRISE.read_bytes())):
        (tmp_path / name).write_bytes(data)
        with pytest.raises(SystemExit) as exit:
            morph("--no-frames", "--animation", str(tmp_path / name))
        assert exit.value.code == 2
        assert capsys.readouterr().err == (f"glimmora-morph: error: {tmp_path / name}: not written by glimmora-morph, "
                                           "and this run would overwrite it: move it or choose another --animation\n")
        assert (tmp_path / name).read_bytes() == data
    with pytest.raises(SystemExit) as exit:
        cli.main([str(SUNRISE), str(NIGHT), "--animation", str(SUNRISE), "--out", str(tmp_path / "out")])
    assert exit.value.code == 2 and "is an input of this run" in capsys.readouterr().err
    assert not (tmp_path / "out" / "frame_000.png").exists()


@pytest.mark.parametrize("options, words", [
    (["--animation", "x.mp4"], "argument --animation: x.mp4: not a name ending in .gif, .png (APNG) or .webp"),
    (["--animation", "out/frame_001.png"], "a name the morph gives its frames"),
    (["--loop", "twice"], "argument --loop: invalid choice"),
    (["--hold", "9"], "argument --hold: 9 is not between 10 and 10000"),
    (["--key-tolerance", "256"], "argument --key-tolerance: 256 is not between 0 and 255"),
    (["--animation", "no-such-folder/x.png", "--no-frames"],
     "glimmora-morph: error: no-such-folder/x.png: cannot write it (No such file or directory)"),
])
def test_bad_values_are_refused(capsys, options, words):
    with pytest.raises(SystemExit) as exit:
        cli.main([str(SUNRISE), str(NIGHT), *options])
    assert exit.value.code == 2 and words in capsys.readouterr().err.splitlines()[-1]


def test_webp_without_libwebp_gives_one_line(tmp_path, capsys, monkeypatch):
    monkeypatch.setattr(animation, "writes_webp", lambda: False)
    path = tmp_path / "anim.webp"
    with pytest.raises(SystemExit) as exit:
        cli.main([str(SUNRISE), str(NIGHT), "--animation", str(path), "--out", str(tmp_path / "out")])
    assert exit.value.code == 2 and capsys.readouterr().err == (
        f"glimmora-morph: error: {path}: this Pillow writes no WebP (it was built without libwebp): "
        "name a .gif or .png, or use a Pillow with WebP\n")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("given, missing", [(["a.png"], "TO"), (["--from", "a.png"], "TO"), (["--to", "a.png"], "FROM")])
def test_one_image_without_the_other_names_the_missing_one(capsys, tmp_path, given, missing):
    with pytest.raises(SystemExit) as exit:
        cli.main([*given, "--out", str(tmp_path / "out")])
    assert exit.value.code == 2
    assert capsys.readouterr().err.splitlines()[-1] == (f"glimmora-morph: error: {missing} is missing: a.png is the "
                                                        "only image given (with neither, the bundled pair morphs)")
    assert not (tmp_path / "out").exists()


def test_version_is_one_line():
    done = subprocess.run([sys.executable, "-m", "glimmora_morph", "--version"], capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == ""
    assert re.fullmatch(r"glimmora-morph \d+\.\d+\.\d+ \(glimmora \d+\.\d+\.\d+\)\n", done.stdout)


def test_help_fits_one_screen():
    done = subprocess.run([sys.executable, "-m", "glimmora_morph", "--help"], capture_output=True, text=True,
                          env={**os.environ, "COLUMNS": "80"})
    lines = done.stdout.splitlines()
    assert len(lines) <= 40 and max(map(len, lines)) < 80
    assert lines[0] == "usage: glimmora-morph [options] FROM TO"
    assert any(line.strip().startswith("glimmora-morph ") for line in lines[1:])  # the example
    for action in cli.parser()._actions:
        names = "|".join(action.option_strings) or action.metavar
        line = next(line for line in lines if re.match(rf"  ({names})\b", line))
        assert action.help in line, names  # each on one line
        if action.default not in (None, False, "==SUPPRESS=="):
            shown_default = action.default if isinstance(action.default, (str, int, pathlib.Path)) else None
            if shown_default is not None:
                assert line.endswith(f"(default: {shown_default})"), line


def square_image(size, colour=(220, 40, 40)):
    img = np.zeros((size[1], size[0], 4), np.uint8)
    img[size[1] // 4:3 * size[1] // 4, size[0] // 4:3 * size[0] // 4] = colour + (255,)
    return img


@pytest.mark.parametrize("size, fitted", [((512, 300), (256, 150)), ((100, 1000), (26, 256)), ((257, 257), (256, 256))])
def test_fit_scales_a_large_image_down(tmp_path, capsys, size, fitted):
    big = tmp_path / "big.png"
    Image.fromarray(square_image(size)).save(big)
    with pytest.raises(SystemExit) as exit:
        cli.main([str(big), str(NIGHT), "--out", str(tmp_path / "out")])
    assert exit.value.code == 2 and capsys.readouterr().err == (
        f"glimmora-morph: error: {big}: {size[0]} x {size[1]} pixels; images may be at most 256 x 256 "
        "(--fit scales them down)\n")
    assert cli.main([str(big), str(big), "--out", str(tmp_path / "out"), "--frames", "2", "--fit", "--quiet"]) == 0
    assert capsys.readouterr().err == ""
    first = png_frames(tmp_path / "out")[0]
    assert first.shape[1::-1] == fitted
    expected = np.array(Image.fromarray(square_image(size)).resize(fitted, Image.LANCZOS))
    expected[expected[..., 3] < 128] = 0  # background, as the morph's threshold has it
    assert np.array_equal(first, expected)
    assert cli.main([str(big), str(NIGHT), "--out", str(tmp_path / "out"), "--frames", "2", "--fit"]) == 0
    assert capsys.readouterr().err == f"{big}: {size[0]} x {size[1]} pixels, scaled down to {fitted[0]} x {fitted[1]} to fit\n"


def test_fit_takes_a_photo_decoded_smaller(tmp_path, capsys):
    big = tmp_path / "photo.jpg"
    Image.fromarray(square_image((2000, 1000))[..., :3]).save(big, quality=95)
    out = tmp_path / "out"
    assert cli.main([str(big), str(big), "--out", str(out), "--frames", "2", "--fit", "--key-out"]) == 0
    assert capsys.readouterr().err.splitlines()[0] == f"{big}: 2000 x 1000 pixels, scaled down to 256 x 128 to fit"
    first = png_frames(out)[0]
    assert first.shape == (128, 256, 4)
    seen = first[..., 3] > 0
    assert seen[32:96, 64:192].all() and not seen[:28].any() and not seen[:, :60].any()  # the square, keyed out


def photo(noise):
    """An opaque picture: a red disc with a white eye on a near-white
    background that varies by up to `noise`; and where the disc is."""
    rng = np.random.default_rng(noise)
    img = np.full((40, 50, 4), 255, np.uint8)
    img[..., :3] = 250 - rng.integers(0, noise + 1, (40, 50, 3))
    yy, xx = np.mgrid[:40, :50]
    disc = (xx - 25) ** 2 + (yy - 20) ** 2 <= 15 ** 2
    img[disc, :3] = (200, 30, 30)
    img[18:22, 23:27, :3] = 250  # the background's colour, but inside the disc
    return img, disc


@pytest.mark.parametrize("noise, tolerance, keyed", [(0, 0, True), (20, 40, True), (20, 10, False), (100, 40, False)])
def test_key_out_clears_the_background_that_reaches_the_border(tmp_path, capsys, noise, tolerance, keyed):
    img, disc = photo(noise)
    path = tmp_path / "photo.png"
    Image.fromarray(img[..., :3]).save(path)  # RGB: no alpha at all
    out = tmp_path / "out"
    assert cli.main([str(path), str(path), "--out", str(out), "--frames", "2"]) == 0
    assert capsys.readouterr().err == (f"{path}: no transparent pixel, so its background morphs too "
                                       "(--key-out takes out the colour of its corners)\n") * 2
    assert (png_frames(out)[0][..., 3] == 255).all()
    assert cli.main([str(path), str(path), "--out", str(out), "--frames", "2", "--key-out",
                     "--key-tolerance", str(tolerance)]) == 0
    err = capsys.readouterr().err
    first = png_frames(out)[0]
    inside = np.zeros(disc.shape, bool)
    inside[18:22, 23:27] = True
    assert np.array_equal(first[disc | inside], img[disc | inside])  # the subject, its white eye too
    clear = first[..., 3] == 0
    if keyed:
        assert np.array_equal(clear, ~(disc | inside))
    else:
        assert clear.sum() < (~(disc | inside)).sum()
    assert err.splitlines()[0].startswith(f"{path}: keyed out {int(clear.sum()):,} background pixels near #")


@pytest.mark.parametrize("kind", ["png", "webp"])
def test_memory_does_not_grow_with_frames_in_full_colour(tmp_path, kind):
    """As the GIF, the APNG and the WebP stream their frames: 300 frames of
    a 64 x 64 canvas at 16 pixels a pixel (4 MB each in RGBA) in 100 MB of
    address space."""
    needs(kind)
    from test_morph import ADDRESS_SPACE_LIMIT, SANITIZED, morph_in_subprocess
    if SANITIZED:
        pytest.skip("the sanitizer's own bookkeeping does not fit an address-space budget")
    path = tmp_path / f"anim.{kind}"
    code, err = morph_in_subprocess(tmp_path, "--frames", "300", "--scale", "16", "--no-frames", "--animation",
                                    str(path), limits=ADDRESS_SPACE_LIMIT.format(100))
    if code == 77:
        pytest.skip("address-space limits are not enforced here")
    assert code == 0, err
    with Image.open(path) as img:
        assert img.n_frames == 300 + 298 and img.size == (64 * 16, 64 * 16)
