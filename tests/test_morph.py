"""The morph (glimmora-morph, installed with the wheel) as its users run it:
the look of its frames (the first and last frame are the two images, no frame
loses pixels, no cracks), the same frames on every platform, the
transparency rule, the canvas, odd but valid images, the GIF, and one line
and exit status 2 for bad input and for output that cannot be written."""
import hashlib
import io
import os
import pathlib
import struct
import subprocess
import sys
import textwrap

import pytest

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

import glimmora_morph  # noqa: E402
from glimmora_morph import cli, fill, folder, gif, output, pixels, plan, png, render  # noqa: E402

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))
import look  # noqa: E402
from support.environment import SANITIZED  # noqa: E402
from support.drawn_shapes import BLUE, GOLD, RED, box, canvas, disc, ring  # noqa: E402,F401


def save(path, rgba):
    Image.fromarray(np.asarray(rgba, np.uint8)).save(path)
    return path



SHAPES = {
    "moving": (lambda: box(canvas(60, 40), 2, 5, 18, 21, RED), lambda: box(canvas(60, 40), 40, 15, 56, 31, BLUE)),
    "splitting": (lambda: disc(canvas(64, 48), 32, 24, 12, RED),
                  lambda: disc(disc(canvas(64, 48), 10, 24, 8, BLUE), 54, 24, 8, GOLD)),
    "merging": (lambda: disc(disc(canvas(64, 48), 10, 10, 6, BLUE), 54, 38, 7, GOLD),
                lambda: box(canvas(64, 48), 20, 14, 44, 34, RED)),
    "growing": (lambda: disc(canvas(80, 80), 40, 40, 4, GOLD), lambda: disc(canvas(80, 80), 40, 40, 36, RED)),
}


def isolated_pixels():
    """256 x 256 pixels of many colours, none touching another (the grid
    wraps, columns 255 and 0 are neighbours too), in every column: each is
    a blob of its own, which only a pass of the blob search that seeds in
    its column finds."""
    img = canvas(256, 256)
    rng = np.random.default_rng(3)
    for x in range(256):
        ys = np.arange(4 * (x % 2), 256, 8)
        img[ys, x, :3] = rng.integers(0, 256, (len(ys), 3))
        img[ys, x, 3] = 255
    return img


# The cases of the plan: SHAPES and an image that needs every turn of the grid.
PLANS = dict(SHAPES, isolated=(isolated_pixels, lambda: disc(canvas(256, 256), 128, 128, 60, GOLD)))


def run(tmp_path, source, target, *options):
    out = tmp_path / "out"
    code = cli.main(["--from", str(source), "--to", str(target), "--out", str(out), *options])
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
        assert gif.size == (128 * 2, 96 * 2) and gif.n_frames == 24 + 22  # --scale 2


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


# Blending an alpha with itself can round one below it (3 at 0.1 of the way
# gives 2): a visible pixel must stay visible in every frame.
ALPHA_FLOORS = [(3, 11), (24, 12), (13, 24)]  # threshold and alpha, frames


@pytest.mark.parametrize("alpha, frames", ALPHA_FLOORS)
def test_blended_alpha_stays_at_least_the_threshold(tmp_path, alpha, frames):
    img = box(canvas(30, 20), 4, 4, 14, 14, RED)
    img[4:14, 4:14, 3] = alpha
    a, b = save(tmp_path / "a.png", img), save(tmp_path / "b.png", np.roll(img, 9, axis=1))
    out = run(tmp_path, a, b, "--frames", str(frames), "--alpha-threshold", str(alpha))
    for k, frame in enumerate(look.read_frames(out)):
        assert set(np.unique(frame[..., 3])) <= {0} | set(range(alpha, 256)), k


@pytest.mark.parametrize("width, height", [(256, 256), (257, 256), (256, 257)])
def test_the_size_limit_is_256_by_256(tmp_path, capsys, width, height):
    img = np.zeros((height, width, 4), np.uint8)
    img[:256, :256] = isolated_pixels()
    source = save(tmp_path / "big.png", img)
    target = save(tmp_path / "dot.png", box(canvas(4, 4), 1, 1, 3, 3, RED))
    if (width, height) == (256, 256):
        assert first_frame(tmp_path, source, target).shape == (256, 256, 4)
        return
    with pytest.raises(SystemExit) as exit:
        cli.main([str(source), str(target), "--out", str(tmp_path / "out")])
    assert exit.value.code == 2
    assert capsys.readouterr().err == \
        f"glimmora-morph: error: {source}: {width} x {height} pixels; images may be at most 256 x 256 " \
        "(--fit scales them down)\n"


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
    assert names == [folder.LIST, "frame_000.png", "frame_001.png", "frame_002.png", "morph.gif", "notes.txt"]


def png_bytes(rgba):
    buf = io.BytesIO()
    Image.fromarray(np.asarray(rgba, np.uint8)).save(buf, "PNG")
    return buf.getvalue()


def write(path, data):
    path.write_bytes(data)
    return path


def damaged_files(tmp_path):
    """Files that Pillow opens or starts to decode and then fails on, each
    with another exception type (on Pillow 11; older releases may refuse
    some sooner, as an unknown format)."""
    png = png_bytes(box(canvas(8, 8), 1, 1, 7, 7, RED))
    # The chunk after IHDR (8 + 25 bytes in) gets a type that is no chunk name: SyntaxError.
    bad_chunk = png[:37] + b"\x01\x02\x03\x04" + png[41:]
    # A QOI header for 2 x 2 pixels and too few bytes: IndexError.
    qoi = b"qoif" + struct.pack(">IIBB", 2, 2, 4, 0) + b"\xfe\x01\x02\x03"
    # A DDS header with a pixel format of no known name: NotImplementedError.
    dds = (b"DDS " + struct.pack("<7I", 124, 0x1007, 2, 2, 8, 0, 0) + bytes(44)
           + struct.pack("<2I", 32, 4) + b"XYZW" + bytes(40) + bytes(64))
    # Each of these two printed a line of its own first: an animation whose
    # first frame declares an LZW code size that GIF has not (its notice),
    # an LZW stream that libtiff finds damaged (its warning, on the file descriptor).
    frames = [Image.fromarray(box(canvas(16, 16), 4, 4, 12, 12, c)) for c in (RED, BLUE)]
    buf = io.BytesIO()
    frames[0].save(buf, "GIF", save_all=True, append_images=frames[1:])
    gif_data = bytearray(buf.getvalue())
    gif_data[gif_data.index(b"\x2c") + 10] = 11
    buf = io.BytesIO()
    frames[0].convert("RGB").save(buf, "TIFF", compression="tiff_lzw")
    tiff = bytearray(buf.getvalue())
    tiff[8:60] = bytes(b ^ 0x55 for b in tiff[8:60])  # the strip, which starts after the header
    return [
        write(tmp_path / "text.png", b"not a picture"),
        write(tmp_path / "chunk.png", bad_chunk),
        write(tmp_path / "truncated.png", png[:len(png) // 2]),
        write(tmp_path / "short.qoi", qoi),
        write(tmp_path / "format.dds", dds),
        write(tmp_path / "animated.gif", bytes(gif_data)),
        write(tmp_path / "lzw.tif", bytes(tiff)),
        tmp_path,
    ]


def bad_inputs(tmp_path):
    empty = save(tmp_path / "empty.png", canvas(20, 20))
    faint = canvas(20, 20)
    faint[..., 3] = 127
    night = EXAMPLES / "images" / "night.png"
    floats = np.linspace(0, 2, 64, dtype=np.float32).reshape(8, 8)
    nan = floats.copy()
    nan[0, 0] = np.nan
    return [
        ([empty, night], "no visible pixel"),
        ([night, empty], "no visible pixel"),
        ([save_any(tmp_path / "faint.png", faint), night], "no visible pixel"),
        ([save(tmp_path / "wide.png", canvas(257, 4) + 255), empty], "at most 256 x 256"),
        ([tmp_path / "missing.png", empty], "no such file"),
        ([save_any(tmp_path / "float.tif", floats), night], "floating-point pixels outside 0-1"),
        ([save_any(tmp_path / "nan.tif", nan), night], "floating-point pixels outside 0-1"),
        ([write(tmp_path / "words.png", b"words"), night], "words.png: not an image that Pillow can read "
                                                          "(in no format that it knows)\n"),
    ] + [([path, night], "not an image") for path in damaged_files(tmp_path)]


def save_any(path, array):
    Image.fromarray(array).save(path)
    return path


def test_bad_input_exits_with_status_2_and_one_line(tmp_path, capfd):
    for (source, target), words in bad_inputs(tmp_path):
        with pytest.raises(SystemExit) as exit:
            cli.main(["--from", str(source), "--to", str(target), "--out", str(tmp_path / "out")])
        assert exit.value.code == 2
        err = capfd.readouterr().err
        assert words in err and err.count("\n") == 1 and err.startswith("glimmora-morph: error: "), \
            (source, target, err)
    assert not (tmp_path / "out").exists()
    for options in (["--frames", "1"], ["--frames", "10001"], ["--alpha-threshold", "256"], ["--chunk", "x"],
                    ["--background", "nope"], ["--out", str(tmp_path / "text.png")],
                    ["a.png", "--from", "b.png"], ["a.png", "b.png", "c.png"]):
        with pytest.raises(SystemExit) as exit:
            cli.main(options)
        assert exit.value.code == 2


def test_help_documents_every_option_with_its_default(capsys):
    with pytest.raises(SystemExit):
        cli.main(["--help"])
    text = capsys.readouterr().out
    assert "256 x 256" in text and "least alpha of a visible pixel" in text
    for action in cli.parser()._actions:
        if action.option_strings and action.dest != "help":
            assert action.help, action.dest
            if action.default not in (None, False, "==SUPPRESS=="):  # --version has none
                # Help lines wrap at spaces and hyphens: compare without white space.
                assert f"(default:{action.default})".replace(" ", "") in "".join(text.split()), action.dest
    assert "docs/morph.md" in text  # the account of the method, and of every option


def first_frame(tmp_path, source, target=None):
    target = target or save(tmp_path / "dot.png", box(canvas(4, 4), 1, 1, 3, 3, RED))
    return look.read_frames(run(tmp_path, source, target, "--frames", "2"))[0]


def test_high_bit_depth_greyscale_is_scaled_not_clipped(tmp_path):
    ramp16 = np.arange(0, 65536, 1024, dtype=np.uint16).reshape(8, 8)  # PNG mode I;16 (I on Pillow 8)
    ramp32 = (np.arange(64, dtype=np.int64).reshape(8, 8) * (2 ** 31 // 64)).astype(np.int32)  # TIFF mode I
    low32 = np.arange(64, dtype=np.int32).reshape(8, 8) * 1000  # small values, but 32 bits deep: near black
    ramp01 = np.linspace(0, 1, 64, dtype=np.float32).reshape(8, 8)  # TIFF mode F
    for path, expected in ((save_any(tmp_path / "grey16.png", ramp16),
                            (ramp16.astype(np.int64) * 255 + 32767) // 65535),
                           (save_any(tmp_path / "grey32.tif", ramp32),
                            (ramp32.astype(np.int64) * 255 + 2 ** 30 - 1) // (2 ** 31 - 1)),
                           (save_any(tmp_path / "low32.tif", low32),
                            (low32.astype(np.int64) * 255 + 2 ** 30 - 1) // (2 ** 31 - 1)),
                           (save_any(tmp_path / "float.tif", ramp01), np.floor(ramp01 * 255 + 0.5))):
        rgba = first_frame(tmp_path, path)
        assert rgba.shape == (8, 8, 4) and (rgba[..., 3] == 255).all(), path
        for channel in range(3):
            assert np.array_equal(rgba[..., channel], expected), path


def test_exif_orientation_is_applied(tmp_path):
    stored = box(box(canvas(12, 6), 0, 0, 6, 6, RED), 6, 0, 12, 6, BLUE)  # wide: red left, blue right
    exif = Image.Exif()
    exif[0x0112] = 6  # shown turned 90 degrees clockwise
    Image.fromarray(stored).save(tmp_path / "turned.png", exif=exif.tobytes())
    upright = first_frame(tmp_path, tmp_path / "turned.png")
    assert np.array_equal(upright, np.rot90(stored, -1))  # tall: red on top


def test_animated_image_gives_its_first_frame_with_a_notice(tmp_path, capsys):
    frames = [Image.fromarray(box(canvas(10, 10), 1, 1, 5, 5, RED)),
              Image.fromarray(box(canvas(10, 10), 5, 5, 9, 9, BLUE))]
    frames[0].save(tmp_path / "moving.png", save_all=True, append_images=frames[1:])
    assert np.array_equal(first_frame(tmp_path, tmp_path / "moving.png"), np.asarray(frames[0]))
    assert "animated image; the morph uses its first frame" in capsys.readouterr().err


def test_images_as_arguments(tmp_path):
    """FROM and TO may come without --from and --to."""
    a, b = EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png"
    assert cli.main([str(a), str(b), "--frames", "3", "--out", str(tmp_path / "out")]) == 0
    assert_solid(tmp_path / "out", a, b)


# The frames on x86-64 (SHA-256 over the RGBA bytes of every frame in order),
# which 32- and 64-bit ARM must match. A change to the morph's plan or drawing
# changes them on every platform: put the new digests, which the failing
# assertion prints, here.
FRAME_DIGESTS = {
    "bundled": "496b0106e4ca1ea3079e15506842b40213cba52e3827c89bce53f86cf6cc31aa",
    "splitting": "2fc98d46ac1238ee1667d43d1c1bff7ac679bad182b33f5ccafafc4ea258ce8d",
}


@pytest.mark.parametrize("name", sorted(FRAME_DIGESTS))
def test_frames_are_the_same_on_every_platform(tmp_path, name):
    if name == "bundled":
        a, b = EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png"
    else:
        a, b = (save(tmp_path / f"{side}.png", make()) for side, make in zip("ab", SHAPES[name]))
    digest = hashlib.sha256()
    for frame in look.read_frames(run(tmp_path, a, b, "--frames", "12")):
        digest.update(frame.tobytes())
    assert digest.hexdigest() == FRAME_DIGESTS[name], digest.hexdigest()


def decoded(path):
    """Every frame of a GIF as Pillow shows it (RGB), with its duration."""
    with Image.open(path) as img:
        frames = []
        for k in range(img.n_frames):
            img.seek(k)
            frames.append((np.asarray(img.convert("RGB")), img.info["duration"]))
        return frames


def test_gif_shows_what_pillows_own_writer_shows(tmp_path):
    rng = np.random.default_rng(5)
    rgb = [rng.integers(0, 256, (24, 20, 3), np.uint8)]
    for k in range(6):  # each frame changes a rectangle of the one before, the last one pixel
        frame = rgb[-1].copy()
        top, left = (k * 3, k * 2) if k < 5 else (7, 7)
        frame[top:top + (9 if k < 5 else 1), left:left + (5 if k < 5 else 1)] = rng.integers(0, 256, 3)
        rgb.append(frame)
    shared = gif.palette([Image.fromarray(f) for f in rgb])
    images = [Image.fromarray(f).quantize(palette=shared, dither=gif.NO_DITHER) for f in rgb]
    with open(tmp_path / "ours.gif", "wb") as file, open(tmp_path / "scratch", "w+b") as scratch:
        gif.write_there_and_back(file, iter(images), len(images), 70, 500, scratch)
    there_and_back = images + images[-2:0:-1]
    durations = [500] + [70] * (len(images) - 2) + [500] + [70] * (len(images) - 2)
    there_and_back[0].save(tmp_path / "pillow.gif", save_all=True, append_images=there_and_back[1:],
                           duration=durations, loop=0, optimize=False)
    ours, pillows = decoded(tmp_path / "ours.gif"), decoded(tmp_path / "pillow.gif")
    assert len(ours) == len(pillows) == 12
    for (mine, my_time), (theirs, their_time) in zip(ours, pillows):
        assert np.array_equal(mine, theirs) and my_time == their_time
    with Image.open(tmp_path / "ours.gif") as img:
        assert img.info["loop"] == 0


@pytest.mark.parametrize("scale", [1, 3])
def test_gif_shows_every_frame_enlarged_both_ways(tmp_path, scale):
    """Frames stored once for both ways must still show exactly each frame,
    where a rectangle grows, shrinks, one pixel changes or nothing does."""
    rng = np.random.default_rng(7)
    rgb = [rng.integers(0, 256, (12, 10, 3), np.uint8)]
    for box in [(0, 0, 2, 2), (1, 2, 9, 7), None, (8, 3, 10, 4), (5, 5, 6, 6), None, (0, 9, 10, 12)]:
        frame = rgb[-1].copy()
        if box:
            frame[box[1]:box[3], box[0]:box[2]] = rng.integers(0, 256, 3)
        rgb.append(frame)
    shared = gif.palette([Image.fromarray(f) for f in rgb])
    images = [Image.fromarray(f).quantize(palette=shared, dither=gif.NO_DITHER) for f in rgb]
    with open(tmp_path / "ours.gif", "wb") as file, open(tmp_path / "scratch", "w+b") as scratch:
        gif.write_there_and_back(file, iter(images), len(images), 70, 500, scratch, scale)
    shown = [np.asarray(gif.enlarged(img, scale).convert("RGB")) for img in images + images[-2:0:-1]]
    durations = [500] + [70] * (len(images) - 2) + [500] + [70] * (len(images) - 2)
    ours = decoded(tmp_path / "ours.gif")
    assert [t for _, t in ours] == durations
    for k, ((mine, _), theirs) in enumerate(zip(ours, shown)):
        assert np.array_equal(mine, theirs), k


def morph_in_subprocess(tmp_path, *options, limits=""):
    """The morph in a fresh interpreter, after `limits` (Python code that may
    set resource limits): its exit status and standard error."""
    a = save(tmp_path / "a.png", disc(canvas(64, 64), 20, 20, 14, RED))
    b = save(tmp_path / "b.png", box(canvas(64, 64), 30, 30, 60, 60, BLUE))
    script = textwrap.dedent(limits) + textwrap.dedent(f"""
        import sys
        from glimmora_morph import cli
        sys.exit(cli.main({[str(a), str(b), "--out", str(tmp_path / "out"), *options]!r}))
    """)
    # No per-core buffers in the address space, and one malloc arena: glibc
    # gives a thread that finds the allocator busy an arena of its own, whose
    # reserved address space counts against the limit though it is not memory.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", MALLOC_ARENA_MAX="1")
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=600)
    return proc.returncode, proc.stderr


# A file size limit makes writes fail with EFBIG on the way a full disk makes
# them fail with ENOSPC: after the bytes that fit.
FILE_SIZE_LIMIT = """
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, ({0}, {0}))
"""


@pytest.mark.parametrize("limit, failing", [(64, "frame_000.png"), (2_000, "morph.gif")])
def test_output_that_cannot_be_written_gives_one_line_and_no_gif(tmp_path, limit, failing):
    code, err = morph_in_subprocess(tmp_path, "--frames", "4", "--scale", "8", limits=FILE_SIZE_LIMIT.format(limit))
    last = err.strip().splitlines()[-1]
    assert code == 2 and "Traceback" not in err, err
    assert last == f"glimmora-morph: error: {tmp_path / 'out' / failing}: cannot write it (File too large)", err
    assert not (tmp_path / "out" / "morph.gif").exists() and not (tmp_path / "out" / output.PARTIAL).exists()
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [folder.LIST] + \
        (["frame_000.png", "frame_001.png", "frame_002.png", "frame_003.png"] if failing == "morph.gif" else [])


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into read-only folders")
def test_folder_that_cannot_be_written_gives_one_line_before_the_work(tmp_path, capsys):
    out = tmp_path / "out"
    out.mkdir(mode=0o555)
    with pytest.raises(SystemExit) as exit:
        cli.main(["--out", str(out)])
    assert exit.value.code == 2
    assert capsys.readouterr().err == f"glimmora-morph: error: {out}: cannot write there (Permission denied)\n"


ADDRESS_SPACE_LIMIT = """
    import resource, sys
    import numpy, PIL.Image, tqdm, glimmora_morph.cli
    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    limit = size + {0} * 2 ** 20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        bytearray(2 * {0} * 2 ** 20)
    except MemoryError:
        pass
    else:
        sys.exit(77)  # the limit is not enforced here (qemu-user ignores it)
"""


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's own bookkeeping does not fit an address-space budget")
def test_memory_does_not_grow_with_frames(tmp_path):
    """300 frames of a 64 x 64 canvas at 16 GIF pixels a pixel: kept in
    memory they would take about 300 MB (a 1 MB GIF frame each, besides the
    rest); the morph streams them in 100 MB of address space."""
    code, err = morph_in_subprocess(tmp_path, "--frames", "300", "--scale", "16",
                                    limits=ADDRESS_SPACE_LIMIT.format(100))
    if code == 77:
        pytest.skip("address-space limits are not enforced here")
    assert code == 0, err
    assert len(decoded(tmp_path / "out" / "morph.gif")) == 300 + 298


def test_command_is_installed_beside_the_interpreter(tmp_path):
    command = pathlib.Path(sys.executable).parent / "glimmora-morph"
    if not command.exists():
        pytest.skip("glimmora is not installed into this interpreter's environment (an unpacked wheel)")
    result = subprocess.run([str(command), "--frames", "3", "--out", str(tmp_path / "out")],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(f"wrote {tmp_path / 'out' / 'morph.gif'} and 3 frames")


def test_module_runs_without_deprecation_warnings(tmp_path):
    result = subprocess.run(
        [sys.executable, "-W", "error::DeprecationWarning", "-m", "glimmora_morph",
         "--frames", "3", "--out", str(tmp_path / "out")], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert "Warning" not in result.stderr


@pytest.mark.parametrize("missing, name", [("numpy", "NumPy"), ("PIL", "Pillow"), ("tqdm", "tqdm")])
def test_missing_image_library_gives_one_line(missing, name):
    script = f"import sys; sys.modules[{missing!r}] = None; import glimmora_morph; sys.exit(glimmora_morph.main([]))"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.returncode == 1
    assert result.stderr == f"glimmora-morph: {name} is missing: {glimmora_morph.advice()}\n"
    assert "glimmora[morph]" not in result.stderr


# A venv made without --system-site-packages cannot see what apt installs.
# Where apt exists the advice is apt's packages all the same (pip would
# compile Pillow and NumPy on 32-bit ARM), and a fresh venv that sees them,
# never a change to the user's own; only without apt the venv's own pip.
# pyvenv.cfg as venv writes it.
VENV_CONFIG = "home = /usr/bin\ninclude-system-site-packages = {}\nversion = 3.11.2\n"
APT = "sudo apt install python3-pil python3-numpy python3-tqdm"
FRESH = (APT + ", then install glimmora into a venv that sees them, such as "
         "python3 -m venv --system-site-packages ~/glimmora-apt-env (the venv /home/pi/env does not)")


@pytest.mark.parametrize("prefix, config, has_apt, advice", [
    ("/usr", None, True, APT),
    ("/usr", None, False, "pip install Pillow numpy tqdm"),
    ("/home/pi/env", VENV_CONFIG.format("true"), True, APT),
    ("/home/pi/env", VENV_CONFIG.format("false"), True, FRESH),
    ("/home/pi/env", VENV_CONFIG.format("false"), False, "/home/pi/env/bin/pip install Pillow numpy tqdm"),
    ("/home/pi/env", VENV_CONFIG.format("True"), False, "/home/pi/env/bin/pip install Pillow numpy tqdm"),
    ("/home/pi/env", None, True, FRESH),  # no pyvenv.cfg read
])
def test_missing_library_advice_fits_the_environment(prefix, config, has_apt, advice):
    system = glimmora_morph.sees_system_packages(prefix, "/usr", config)
    venv = None if prefix == "/usr" else prefix
    assert glimmora_morph.install_advice(system, has_apt, venv) == advice


def sprites(source, target):
    return [pixels.Sprite(rgba, 128) for rgba in look.canvas_pair(source, target)]


def test_plan_moves_a_translated_shape_rigidly_and_uses_every_pixel(tmp_path):
    img = disc(box(canvas(64, 48), 4, 6, 20, 30, RED), 12, 34, 6, GOLD)  # one blob, not symmetric
    a, b = sprites(save(tmp_path / "a.png", img), save(tmp_path / "b.png", np.roll(img, (7, 30), axis=(0, 1))))
    ia, ib = plan.plan(a, b, 8, cli.Clock())
    assert sorted(ia) == list(range(len(a))) and sorted(ib) == list(range(len(b)))
    assert set(zip((b.x[ib] - a.x[ia]).tolist(), (b.y[ib] - a.y[ia]).tolist())) == {(30, 7)}
    assert look.tears(a, b, ia, ib) == 0


@pytest.mark.parametrize("name", sorted(PLANS))
def test_plan_keeps_every_pixel_of_both_images(tmp_path, name):
    a, b = sprites(*(save(tmp_path / f"{side}.png", make()) for side, make in zip("ab", PLANS[name])))
    ia, ib = plan.plan(a, b, 8, cli.Clock())
    assert set(ia) == set(range(len(a))) and set(ib) == set(range(len(b)))
    assert len(set(zip(ia, ib))) == len(ia)


@pytest.mark.parametrize("textured", [False, True])
def test_fill_closes_pinholes_inside_a_shape_and_nothing_else(textured):
    img = box(canvas(40, 12), 1, 1, 39, 11, RED)
    if textured:  # where every pixel has its own colour, a visible pixel that is filled changes
        img[1:11, 1:39, :3] = np.random.default_rng(9).integers(0, 256, (10, 38, 3))
    for x0, y0, x1, y1 in [(3, 3, 4, 4), (8, 3, 10, 5), (14, 3, 17, 6), (22, 3, 24, 4), (30, 0, 32, 3), (34, 3, 38, 7)]:
        img[y0:y1, x0:x1] = 0  # 1 px, 2 x 2, 3 x 3, 2 x 1, a notch open to the outside, 4 x 4
    filled = img.copy()
    fill.fill(filled)  # the middle of the 3 x 3 once its rim is filled
    seen = filled[..., 3] > 0
    assert seen[3, 3] and seen[3:5, 8:10].all() and seen[3:6, 14:17].all() and seen[3, 22:24].all()
    assert not seen[0:3, 30:32].any() and not seen[3:7, 34:38].any()
    visible = img[..., 3] > 0
    assert np.array_equal(filled[visible], img[visible])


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
    assert look.tears(a, b, *plan.plan(a, b, 8, cli.Clock())) <= most


def textured(img, seed):
    """Every visible pixel of its own colour: a pixel's step shows."""
    seen = img[..., 3] > 0
    img[seen, :3] = np.random.default_rng(seed).integers(0, 256, (int(seen.sum()), 3))
    return img


# The first and the last step against the median step (mean change of the
# frames flattened on the background) where pixels travel different ways:
# truncation would move every pixel travelling left or up a whole pixel at
# the first step, and bring every one travelling right or down a pixel early
# at the last.
GRADUAL = {
    "shrinking": (lambda: textured(box(canvas(64, 48), 4, 4, 60, 44, BLUE), 3),
                  lambda: textured(box(canvas(64, 48), 24, 16, 40, 32, BLUE), 4)),
    "splitting": (lambda: textured(SHAPES["splitting"][0](), 5), lambda: textured(SHAPES["splitting"][1](), 6)),
}


@pytest.mark.parametrize("name", sorted(GRADUAL))
def test_first_and_last_steps_are_no_larger_than_the_others(tmp_path, name):
    a, b = (save(tmp_path / f"{side}.png", make()) for side, make in zip("ab", GRADUAL[name]))
    f = look.figures(look.read_frames(run(tmp_path, a, b, "--frames", "24")), *look.canvas_pair(a, b), 128)
    assert f["ends exact"]
    assert f["pop first"] <= 1.5 and f["pop last"] <= 1.5, (f["pop first"], f["pop last"])


# Shapes that differ: a region of one image without a partner region in the
# other. The enclosed gaps (background enclosed in an in-between frame that
# neither image encloses, as a share of its visible pixels, at worst) and
# the tears at most; the plan that matched each chunk's surplus within the
# chunk opened slits here, and tore more.
DIFFERING = {
    "filled into thin": (lambda: disc(canvas(64, 64), 32, 32, 18, RED),
                         lambda: box(ring(canvas(64, 64), 32, 32, 24, 3, BLUE), 0, 34, 64, 64, (0, 0, 0, 0)),
                         0.0, 0.16),
    "parts into none": (lambda: box(box(box(canvas(64, 64), 12, 8, 52, 36, RED), 28, 36, 36, 46, RED), 8, 46, 56, 54, GOLD),
                        lambda: box(canvas(64, 64), 16, 16, 48, 48, BLUE), 0.0, 0.02),
}


@pytest.mark.parametrize("name", sorted(DIFFERING))
def test_shapes_that_differ_open_no_gaps(tmp_path, name):
    make_a, make_b, gaps, most = DIFFERING[name]
    a, b = (save(tmp_path / f"{side}.png", make()) for side, make in (("a", make_a), ("b", make_b)))
    f = assert_solid(run(tmp_path, a, b, "--frames", "24"), a, b)
    assert f["gaps worst"] <= gaps, f["gaps worst"]
    sa, sb = sprites(a, b)
    assert look.tears(sa, sb, *plan.plan(sa, sb, 8, cli.Clock())) <= most


@pytest.mark.parametrize("limit", [2, 3, 8])
def test_a_chunk_whose_sides_lie_apart_stays_whole_up_to_16_times_the_limit(limit):
    """Both sides of a piece apart (as at a shape's rim): the cut line at
    the median of both would leave one side empty."""
    def block(n, left):
        k = np.arange(n)
        return k % 32 + left, k // 32  # wider than high: cut across x

    for n, pieces in ((16 * limit, 1), (16 * limit + 1, 2)):
        (xa, ya), (xb, yb) = block(n, 0), block(n, 150)
        a, b = plan.Layout(xa, ya), plan.Layout(xb, yb)
        _, na, _, nb = plan.chunks(a, b, [(np.arange(n), np.arange(n))], limit)
        assert (len(na) == 1) == (pieces == 1), (n, na, nb)
        assert na.sum() == nb.sum() == n and (na > 0).all() and (nb > 0).all()


def crowded_renderer():
    """A renderer over pairs that often meet at one position (the first to
    arrive keeps it) and whose alphas differ, soft ones included."""
    rng = np.random.default_rng(7)
    images = []
    for _ in range(2):
        img = canvas(24, 16)
        img[rng.random((16, 24)) < 0.6] = (90, 160, 30, 255)
        img[..., 3] = np.where(img[..., 3] > 0, rng.integers(128, 256, (16, 24)), 0)
        images.append(img)
    a, b = (pixels.Sprite(img, 128) for img in images)
    ia, ib = rng.integers(0, len(a), 600).tolist(), rng.integers(0, len(b), 600).tolist()
    return render.Renderer(a, b, ia, ib, 128), a, b, ia, ib


@pytest.mark.parametrize("t", [0.0, 0.1, 1 / 3, 0.5, 0.7, 23 / 24, 1.0, -0.25, 1.5])
def test_alpha_is_blended_as_interpolate_point_pairs_blends_it(t):
    """The alpha channel of every kept pixel, blended in single precision,
    against interpolate_point_pairs over pairs that carry the alpha as colour."""
    import glimmora
    renderer, a, b, ia, ib = crowded_renderer()
    pairs = renderer.moving(t)
    x, y = pixels.unpacked(glimmora.interpolate_point_pairs(pairs, t), colours=False)
    alpha = [[pixels.Point(p[side].x, p[side].y, (int(s.rgba[k, 3]),) * 3) for p, k in zip(pairs, i)]
             for side, (s, i) in enumerate(((a, ia), (b, ib)))]
    by_call = pixels.first_channels(glimmora.interpolate_point_pairs(list(zip(*alpha)), t))
    call = renderer.alphas_by_call
    renderer.alphas_by_call = None  # the blend here, not the call, finds the kept pixels
    assert np.array_equal(renderer.alphas(t, x, y), by_call)
    # Positions other than the call's (a changed rounding) take the call itself.
    renderer.alphas_by_call = call
    assert np.array_equal(renderer.alphas(t, x[::-1].copy(), y[::-1].copy()), by_call)


@pytest.mark.parametrize("t", [0, 1])
def test_the_end_frames_are_what_interpolate_point_pairs_places(t):
    """The end frames are drawn from the images, as the plan uses every
    pixel of both: crowded pairs that do so."""
    import glimmora
    _, a, b, ia, ib = crowded_renderer()
    rng = np.random.default_rng(8)
    n = max(len(a), len(b))
    ia, ib = (np.r_[rng.permutation(np.resize(np.arange(len(s)), n)), i] for s, i in ((a, ia), (b, ib)))
    renderer = render.Renderer(a, b, ia, ib, 128)
    x, y, rgb = pixels.unpacked(glimmora.interpolate_point_pairs(renderer.moving(t), t))
    expected = np.zeros(renderer.shape + (4,), np.uint8)
    expected[y, x, :3] = rgb
    expected[y, x, 3] = renderer.alphas(t, x, y)
    assert np.array_equal(renderer.frame(t, fill_holes=False), expected)


def fill_by_the_rule(rgba, rounds):
    """The fill's rule pixel by pixel: a background pixel with visible
    neighbours above and below, or left and right, takes the mean of its
    visible neighbours (rounded down), round after round; then the
    background pixels of every box of fill.BOXES whose pixels above, below,
    left and right of it (not its corners) are all visible, the same way,
    round after round until none is left."""
    h, w = rgba.shape[:2]
    for _ in range(rounds):
        seen = rgba[..., 3] > 0

        def visible(r, c):
            return 0 <= r < h and 0 <= c < w and seen[r, c]

        holes = {(r, c) for r in range(h) for c in range(w) if not seen[r, c] and (
            visible(r - 1, c) and visible(r + 1, c) or visible(r, c - 1) and visible(r, c + 1))}
        before = rgba.copy()
        for r, c in holes:
            near = [before[y, x].astype(int) for y, x in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1)) if visible(y, x)]
            if near:  # else it waits for the next round
                rgba[r, c] = sum(near) // len(near)
    seen = rgba[..., 3] > 0

    def visible(r, c):
        return 0 <= r < h and 0 <= c < w and seen[r, c]

    holes = set()
    for high, wide in fill.BOXES:
        for i in range(h - high + 1):
            for j in range(w - wide + 1):
                around = [(i - 1, j + k) for k in range(wide)] + [(i + high, j + k) for k in range(wide)] + \
                    [(i + k, j - 1) for k in range(high)] + [(i + k, j + wide) for k in range(high)]
                if all(visible(r, c) for r, c in around):
                    holes |= {(i + r, j + c) for r in range(high) for c in range(wide) if not seen[i + r, j + c]}
    while holes:
        before = rgba.copy()
        for r, c in list(holes):
            near = [before[y, x].astype(int) for y, x in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1))
                    if 0 <= y < h and 0 <= x < w and before[y, x, 3] > 0]
            if near:
                rgba[r, c] = sum(near) // len(near)
                holes.discard((r, c))
    return rgba


@pytest.mark.parametrize("h, w, share, squares", [(1, 1, 0.5, 0), (1, 9, 0.7, 0), (9, 1, 0.7, 0), (2, 2, 0.9, 0),
                                                  (13, 17, 0.6, 0), (20, 31, 0.95, 0), (7, 40, 0.75, 0),
                                                  (16, 16, 1.0, 12), (24, 30, 0.97, 40), (5, 6, 1.0, 3)])
def test_fill_follows_its_rule(h, w, share, squares):
    """Random frames, some with 2 x 2 and 3 x 3 squares punched (whole, or
    some of their pixels) into a visible shape."""
    rng = np.random.default_rng(h * 100 + w)
    img = rng.integers(0, 256, (h, w, 4), np.uint8)
    img[..., 3] |= 1
    img[rng.random((h, w)) >= share] = 0  # background, as frames have it
    for k in range(squares):
        side = 2 + k % 2
        y, x = rng.integers(0, h - side + 1), rng.integers(0, w - side + 1)
        img[y:y + side, x:x + side][rng.random((side, side)) < 0.7] = 0
    filled = img.copy()
    fill.fill(filled)
    assert np.array_equal(filled, fill_by_the_rule(img.copy(), 2))


@pytest.mark.parametrize("h, w", [(1, 1), (1, 7), (7, 1), (3, 5), (256, 256)])
def test_frames_are_png_files_that_decode_to_the_frame(h, w):
    rgba = np.random.default_rng(h * w).integers(0, 256, (h, w, 4), np.uint8)
    with Image.open(io.BytesIO(png.encoded(rgba))) as img:
        assert img.format == "PNG" and img.mode == "RGBA"
        assert np.array_equal(np.asarray(img), rgba)
    assert np.array_equal(png.decoded(png.encoded(rgba)), rgba)


def test_png_files_of_others_are_left_to_pillow_and_damaged_ones_refused():
    rgba = np.random.default_rng(3).integers(0, 256, (5, 4, 4), np.uint8)
    ours = png.encoded(rgba)
    pillows = io.BytesIO()
    Image.fromarray(rgba).save(pillows, "PNG")
    assert png.decoded(pillows.getvalue()) is None
    damaged = ours[:40] + bytes([ours[40] ^ 1]) + ours[41:]  # a byte of the image data
    with pytest.raises(ValueError):
        png.decoded(damaged)


@pytest.mark.parametrize("animation, options, written", [
    (None, [], 8),
    (None, ["--no-frames"], 1),
    (None, ["--background", "transparent"], 8),
    ("morph.png", [], 8),
    ("morph.png", ["--no-frames", "--background", "transparent"], 1),
    ("morph.webp", [], 8),
    ("morph.webp", ["--background", "transparent"], 8),
])
def test_workers_write_the_same_files_as_one_process(tmp_path, animation, options, written):
    if animation and animation.endswith(".webp") and not output.animation.writes_webp():
        pytest.skip("this Pillow writes no WebP")
    a, b = EXAMPLES / "images" / "sunrise.png", EXAMPLES / "images" / "night.png"
    files = {}
    for jobs in (["--jobs", "1"], ["--jobs", "3"], []):  # [] is the default: every core
        place = tmp_path / "-".join(jobs or ["default"])
        place.mkdir()
        target = ["--animation", str(place / animation)] if animation else []
        out = run(place, a, b, "--frames", "7", *target, *options, *jobs)
        files[tuple(jobs)] = {p.name: p.read_bytes() for p in [*out.glob("*"), *place.glob("morph.*")]
                              if p.name != folder.LIST}
    one, *others = files.values()
    assert len(one) == written
    assert all(files == one for files in others)
