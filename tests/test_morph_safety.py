"""The morph with hostile files, folders and signals, as its users run it:
it never removes or overwrites a file that it did not write, never hangs on
an input, says what is wrong with one in one line (exit status 2) within
bounded time and memory, and stops on Ctrl-C (one line, exit status 130) or
SIGTERM leaving only complete, readable files."""
import io
import os
import pathlib
import select
import signal
import struct
import subprocess
import sys
import time
import warnings

import pytest

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

from glimmora_morph import cli, folder  # noqa: E402

from support.environment import SANITIZED  # noqa: E402
from support.image_files import blank_png, chunk, icon_around  # noqa: E402

IMAGES = pathlib.Path(__file__).resolve().parent.parent / "examples" / "images"
SUNRISE, NIGHT = IMAGES / "sunrise.png", IMAGES / "night.png"
HANG = 120  # seconds after which a run counts as hung (it takes a few)


def square(size=16, colour=(220, 40, 40, 255)):
    img = np.zeros((size, size, 4), np.uint8)
    img[size // 4:3 * size // 4, size // 4:3 * size // 4] = colour
    return img


def png_of(rgba, **options):
    buf = io.BytesIO()
    Image.fromarray(np.asarray(rgba, np.uint8)).save(buf, "PNG", **options)
    return buf.getvalue()


def apple_icon_around(png):
    """An ICNS whose one entry, of type ic07, says 128 x 128 and holds `png`."""
    entry = b"ic07" + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(entry)) + entry


def with_chunks(png, count):
    """`png` with `count` empty private chunks before its end."""
    return png[:-12] + chunk(b"ppRv") * count + png[-12:]


def broken_exif(png):
    """`png` with an EXIF block that announces five tags and holds none."""
    return png[:33] + chunk(b"eXIf", b"MM\0*\0\0\0\x08\0\x05\0\0") + png[33:]


def write(path, data):
    path.write_bytes(data)
    return path


def morph(tmp_path, source, target=NIGHT, *options):
    """cli.main in this process, with every warning it lets out recorded:
    its exit status, its standard error and the warnings."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        try:
            code = cli.main([str(source), str(target), "--out", str(tmp_path / "out"), "--frames", "2", *options])
        except SystemExit as exit:
            code = exit.code
    return code, [str(w.message) for w in seen]


def test_hostile_images_give_one_line_or_are_read(tmp_path, capsys):
    nan = np.full((8, 8), np.nan, np.float32)
    Image.fromarray(nan).save(tmp_path / "nan.tif")
    refused = [
        # Each of these printed a warning or two before the line.
        (write(tmp_path / "huge.png", blank_png(10_000, 10_000)), "more than 8,388,608 pixels; images may be at most"),
        (write(tmp_path / "photo.png", blank_png(3_000, 2_000)), "3000 x 2000 pixels; images may be at most"),
        (write(tmp_path / "larger.ico", icon_around(png_of(square(300)))), "300 x 300 pixels; images may be at most"),
        (tmp_path / "nan.tif", "floating-point pixels outside 0-1 (from nan to nan)"),
        (write(tmp_path / "large.bin", bytes(65 * 2 ** 20)), "larger than 64 MB"),
        # Its entry says 128 x 128: the limit while it decodes stops it before its pixels are made.
        (write(tmp_path / "larger.icns", apple_icon_around(blank_png(1_000, 1_000))),
         "holds more pixels than its header says, more than 256 x 256"),
    ]
    for source, words in refused:
        code, seen = morph(tmp_path, source)
        err = capsys.readouterr().err
        assert code == 2 and not seen, (source, seen)
        assert err.startswith(f"glimmora-morph: error: {source}: {words}") and err.count("\n") == 1, (source, err)
    assert not (tmp_path / "out").exists()
    # Read as Pillow reads them, without a word: an icon larger than its
    # directory says, an image whose EXIF block is cut short ("Corrupt EXIF data").
    # A PNG followed by more bytes than MAX_CHUNKS chunks would take: they are no chunks of it.
    for source, expected in [(write(tmp_path / "20.ico", icon_around(png_of(square(20)))), square(20)),
                             (write(tmp_path / "exif.png", broken_exif(png_of(square()))), square()),
                             (write(tmp_path / "trailing.png", png_of(square()) + bytes(13 * 100_001)), square())]:
        code, seen = morph(tmp_path, source, source)
        assert code == 0 and not seen, (source, seen)
        with Image.open(tmp_path / "out" / "frame_000.png") as first:
            assert np.array_equal(np.asarray(first), expected), source


# Python code run before the morph in the subprocess: an address-space
# limit of the interpreter's size so far and BUDGET MB, where the system
# enforces one (qemu-user does not: the run then goes without).
BUDGET = 300
LIMIT = f"""
import resource
import numpy, PIL.Image, tqdm, glimmora_morph.cli
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
limit = size + {BUDGET} * 2 ** 20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    bytearray(2 * {BUDGET} * 2 ** 20)
except MemoryError:
    pass
else:
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
"""
MAIN = "import sys\nfrom glimmora_morph import main\nsys.exit(main(sys.argv[1:]))\n"
ENV = dict(os.environ, OPENBLAS_NUM_THREADS="1")  # no per-core buffers in the address space


def bombs(tmp_path):
    fifo = tmp_path / "fifo.png"
    os.mkfifo(fifo)
    return [
        # Opening it for reading waited for ever for a writer.
        (fifo, "is a FIFO, not an image file"),
        (pathlib.Path("/dev/zero"), "is a device, not an image file"),
        # The directory says 16 x 16; decoding the PNG inside took 694 MB.
        # (Pillow 11 decodes an icon when it opens it, Pillow 8 later.)
        (write(tmp_path / "bomb.ico", icon_around(blank_png(13_000, 13_000))),
         ("more than 8,388,608 pixels", "holds more pixels than its header says")),
        # The same inside an Apple icon, which Pillow decodes later.
        (write(tmp_path / "bomb.icns", apple_icon_around(blank_png(13_000, 13_000))),
         "holds more pixels than its header says"),
        # Pillow read each chunk in Python and kept it: 43-77 s, 504 MB.
        (write(tmp_path / "chunks.png", with_chunks(png_of(square()), 4_000_000)), "more than 100,000 chunks"),
    ]


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's own bookkeeping does not fit an address-space budget")
def test_inputs_that_would_hang_or_take_gigabytes_give_one_line(tmp_path):
    for source, words in bombs(tmp_path):
        proc = subprocess.run([sys.executable, "-c", LIMIT + MAIN, str(source), str(NIGHT),
                               "--out", str(tmp_path / "out")], capture_output=True, text=True, env=ENV, timeout=HANG)
        words = (words,) if isinstance(words, str) else words
        assert proc.returncode == 2 and proc.stderr.count("\n") == 1, (source, proc.stderr)
        assert any(w in proc.stderr for w in words), (source, proc.stderr)
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("name, env", [(b"out-\xff", {"PYTHONIOENCODING": "utf-8"}),
                                       ("out-\u00e9".encode(), {"PYTHONIOENCODING": "ascii"})])
def test_folder_name_the_locale_cannot_print(tmp_path, name, env):
    out = os.fsencode(tmp_path) + b"/" + name
    proc = subprocess.run([sys.executable, "-c", MAIN, SUNRISE, NIGHT, "--frames", "3", "--out", out],
                          capture_output=True, env=dict(ENV, **env), timeout=HANG)
    assert proc.returncode == 0 and b"Traceback" not in proc.stderr, proc.stderr
    assert proc.stdout.startswith(b"wrote ") and proc.stdout.count(b"\n") == 1, proc.stdout
    assert os.path.exists(out + b"/morph.gif")


def run(tmp_path, *options, source=SUNRISE, target=NIGHT, frames=3):
    """cli.main, its exit status; SystemExit's status where it exits."""
    try:
        return cli.main([str(source), str(target), "--out", str(tmp_path / "out"), "--frames", str(frames),
                         *options])
    except SystemExit as exit:
        return exit.code


def listing(out):
    """Every file in `out` with its bytes."""
    return {p.name: p.read_bytes() for p in sorted(out.iterdir()) if p.is_file()}


def test_only_files_of_earlier_runs_are_removed(tmp_path, capsys):
    out = tmp_path / "out"
    out.mkdir()
    write(out / "frame_777.png", png_of(square()))  # the user's, under a name that this run does not write
    write(out / "frame_1.png", b"mine")
    assert run(tmp_path, frames=6) == 0
    assert run(tmp_path) == 0  # the frames of the first run beyond the third go
    names = sorted(p.name for p in out.iterdir())
    assert names == [folder.LIST, "frame_000.png", "frame_001.png", "frame_002.png", "frame_1.png",
                     "frame_777.png", "morph.gif"]
    assert (out / "frame_1.png").read_bytes() == b"mine"
    capsys.readouterr()


def refusals(tmp_path, out):
    """(what to do to `out` after a run of 3 frames, the FROM image, words of
    the refusal, the file named)."""
    def put(name, data=b"mine"):
        return lambda: write(out / name, data)

    def link(name, target):
        return lambda: os.link(target, out / name)

    def edit_in_place(name):
        """Changes a byte of the file, its size and modification time put back (`touch -r`)."""
        def edit():
            path, st = out / name, os.stat(out / name)
            data = bytearray(path.read_bytes())
            data[-20] ^= 1
            path.write_bytes(bytes(data))
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
        return edit

    def list_link():
        os.unlink(out / folder.LIST)
        os.symlink(write(tmp_path / "notes.txt", folder.HEADER.encode()), out / folder.LIST)

    mine = write(tmp_path / "mine.png", png_of(square(32)))
    return [
        (edit_in_place("frame_001.png"), SUNRISE, "not written by glimmora-morph", "frame_001.png"),
        (list_link, SUNRISE, "not the list of files of glimmora-morph", folder.LIST),
        # An emptied list (a run stopped as it started one) names no file.
        (put(folder.LIST, b""), SUNRISE, "not written by glimmora-morph", "frame_000.png"),
        # A number of superscript digits, which int() refuses: no entry.
        (put(folder.LIST, folder.HEADER.encode() + b"1\xc2\xb2 2 frame_000.png\n"), SUNRISE,
         "not written by glimmora-morph", "frame_000.png"),
        (put("frame_000.png"), SUNRISE, "not written by glimmora-morph", "frame_000.png"),  # replaced by the user
        (put("morph.gif"), SUNRISE, "not written by glimmora-morph", "morph.gif"),
        (put("morph.gif.partial"), SUNRISE, "not written by glimmora-morph", "morph.gif.partial"),
        (put("frame_002.png.partial"), SUNRISE, "not written by glimmora-morph", "frame_002.png.partial"),
        (lambda: os.symlink(mine, out / "frame_002.png.tmp") or os.replace(out / "frame_002.png.tmp",
                                                                        out / "frame_002.png"),
         SUNRISE, "not written by glimmora-morph", "frame_002.png"),
        (lambda: os.unlink(out / "frame_001.png") or os.mkfifo(out / "frame_001.png"), SUNRISE,
         "not written by glimmora-morph", "frame_001.png"),
        (put(folder.LIST, b"my notes\n"), SUNRISE, "not the list of files of glimmora-morph", folder.LIST),
        # The user's FROM image under a name that the run writes...
        (lambda: os.unlink(out / "frame_000.png") or link("frame_000.png", mine)(), mine,
         "is an input of this run, which would overwrite it", "frame_000.png"),
        # ...and frames of the earlier run given as FROM: overwritten, or removed.
        (lambda: None, out / "frame_001.png", "is an input of this run, which would overwrite it", "frame_001.png"),
        (lambda: None, out / "frame_002.png", "is an input of this run, which would overwrite it", "frame_002.png"),
    ]


def test_files_it_did_not_write_and_inputs_stop_it_untouched(tmp_path, capsys):
    out = tmp_path / "out"
    for k, (change, source, words, name) in enumerate(refusals(tmp_path, out)):
        assert run(tmp_path) == 0, k
        change()
        before = listing(out)
        assert run(tmp_path, source=source) == 2, k
        err = capsys.readouterr().err.splitlines()[-1]
        assert err.startswith(f"glimmora-morph: error: {out / name}: {words}"), (k, err)
        assert listing(out) == before, k
        for path in out.iterdir():
            path.unlink()


@pytest.mark.parametrize("line, entry", [
    ("1 2 frame_000.png\n", {"frame_000.png": (1, 2)}),
    ("1 2 3 4 morph.gif.partial\n", {"morph.gif.partial": (1, 2, 3, 4)}),
    ("1 2 frame_000.png", {}),  # cut short
    ("1 2 3 frame_000.png\n", {}),
    ("1 2 my.png\n", {}),
    ("1\u00b2 2 frame_000.png\n", {}),  # digits that int() refuses
    ("\u0661 2 frame_000.png\n", {}),  # digits that int() reads, not ASCII
    ("1 2 frame_\u0661.png\n", {}),
    ("1 2 frame_000.png \n", {}),
])
def test_list_lines_are_entries_of_ascii_numbers_and_names_of_the_morph(line, entry):
    assert folder.listed([line]) == entry


def test_files_of_an_earlier_run_as_input_are_not_removed(tmp_path, capsys):
    assert run(tmp_path, frames=6) == 0
    out = tmp_path / "out"
    before = listing(out)
    assert run(tmp_path, source=out / "frame_005.png") == 2
    assert capsys.readouterr().err.endswith(f"{out / 'frame_005.png'}: is an input of this run, which would "
                                            f"remove it: choose another --out\n")
    assert listing(out) == before


def default_signals():
    """A child starts with Ctrl-C and SIGTERM as a shell gives them, even
    where the tests run with SIGINT ignored (a background job, nohup)."""
    for name in (signal.SIGINT, signal.SIGTERM):
        signal.signal(name, signal.SIG_DFL)


def ends_with_line(err, line):
    """Standard error `err` (bytes, not a terminal) ends with `line` on a
    line of its own, right after the line before (no empty line), and holds
    no carriage return: in a log, progress is whole lines."""
    tail = line.encode() + b"\n"
    before = err[:-len(tail)]
    return err.endswith(tail) and before[-1:] in (b"", b"\n") and not before.endswith(b"\n\n") and b"\r" not in err


def started(tmp_path, *options):
    """The morph of the bundled pair as its own process, writing into
    tmp_path/out, with a line of progress at every step."""
    stepping = "from glimmora_morph import progress\nprogress.LOG_INTERVAL = 0\n"
    return subprocess.Popen([sys.executable, "-c", stepping + MAIN, SUNRISE, NIGHT, "--out", str(tmp_path / "out"),
                             *options],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, preexec_fn=default_signals)


def wait_for(proc, text):
    """Standard error of `proc` until `text` shows in it, or its end."""
    seen, deadline = b"", time.monotonic() + HANG
    while text.encode() not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stderr], [], [], 1)
        if ready:
            data = os.read(proc.stderr.fileno(), 65536)
            if not data:
                break
            seen += data
    return seen


def assert_left_only_readable_files(out, partial=False):
    for path in out.iterdir() if out.exists() else ():
        assert partial or not path.name.endswith(".partial"), path.name
        if path.suffix in (".png", ".gif"):
            with Image.open(path) as img:
                img.load()


# The steps of the progress display, by which a signal is sent while each runs.
PHASES = ["grouping", "matching", "frames", "animation"]


@pytest.mark.parametrize("stop, phase", [(signal.SIGINT, p) for p in PHASES] +
                         [(signal.SIGTERM, "frames"), (signal.SIGTERM, "animation")])
def test_a_stopped_morph_leaves_readable_files_and_one_line(tmp_path, stop, phase):
    proc = started(tmp_path, "--frames", "40", "--scale", "8")
    try:
        seen = wait_for(proc, f"{phase}:")
        proc.send_signal(stop)
        _, rest = proc.communicate(timeout=HANG)
    finally:
        proc.kill()
    err = seen + rest
    assert b"Traceback" not in err, err
    if proc.returncode == 0:
        pytest.skip(f"the morph ended before the signal came ({phase})")
    if stop == signal.SIGINT:
        assert proc.returncode == 130 and ends_with_line(err, "glimmora-morph: interrupted"), err
    else:
        assert proc.returncode == -signal.SIGTERM and ends_with_line(err, "glimmora-morph: terminated"), err
    assert_left_only_readable_files(tmp_path / "out")


# Kills the morph (SIGKILL: nothing runs after it) in the middle of writing its third frame.
KILLED_IN_A_FRAME = """
import contextlib, os, signal
from glimmora_morph import folder
writing, frames = folder.Folder.writing, []
@contextlib.contextmanager
def killing(self, name):
    with writing(self, name) as file:
        if name.startswith("frame_"):
            frames.append(name)
            if len(frames) == 3:
                file.write(b"\\x89PNG\\r\\n\\x1a\\n")  # the start of a frame
                file.flush()
                os.kill(os.getpid(), signal.SIGKILL)
        yield file
folder.Folder.writing = killing
"""


def test_a_killed_morph_leaves_no_unreadable_frame_and_nothing_in_the_way(tmp_path):
    """What a kill leaves is either complete under its name or .partial
    and the morph's own: the next run removes it."""
    proc = subprocess.run([sys.executable, "-c", KILLED_IN_A_FRAME + MAIN, SUNRISE, NIGHT, "--frames", "4",
                           "--out", str(tmp_path / "out")], capture_output=True, env=ENV, timeout=HANG)
    assert proc.returncode == -signal.SIGKILL, proc.stderr
    out = tmp_path / "out"
    assert sorted(p.name for p in out.iterdir()) == [folder.LIST, "frame_000.png", "frame_001.png",
                                                     "frame_002.png.partial", "morph.gif.partial"]
    assert_left_only_readable_files(out, partial=True)
    assert run(tmp_path) == 0
    assert_left_only_readable_files(out)


# Ctrl-C while NumPy 1.19 (Debian 11's) looks for an image's array
# interface: it swallows the KeyboardInterrupt, and what it returns then
# fails further on (IndexError), or, here too, the work goes on.
SWALLOWED = """
import os, signal
from glimmora_morph import output
flatten = output.flatten
def swallowing(rgba, background):
    try:
        os.kill(os.getpid(), signal.SIGINT)
        for _ in range(1000):
            pass
    except KeyboardInterrupt:
        pass
    if {fails}:
        raise IndexError("tuple index out of range")
    return flatten(rgba, background)
output.flatten = swallowing
"""


@pytest.mark.parametrize("fails", [True, False])
def test_ctrl_c_that_a_library_swallows_still_stops_in_one_line(tmp_path, fails):
    # One job: the library swallows the signal in the process that the signal comes to.
    proc = subprocess.run([sys.executable, "-c", SWALLOWED.format(fails=fails) + MAIN, SUNRISE, NIGHT,
                           "--frames", "3", "--jobs", "1", "--out", str(tmp_path / "out")], capture_output=True,
                          env=ENV, timeout=HANG, preexec_fn=default_signals)
    assert proc.returncode == 130 and b"Traceback" not in proc.stderr, proc.stderr
    assert ends_with_line(proc.stderr, "glimmora-morph: interrupted"), proc.stderr
    assert_left_only_readable_files(tmp_path / "out")


def test_summary_nobody_reads_is_no_error(tmp_path):
    proc = subprocess.Popen([sys.executable, "-c", MAIN, SUNRISE, NIGHT, "--frames", "3", "--out",
                             str(tmp_path / "out")], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)
    proc.stdout.close()  # as `glimmora-morph ... | head -0` does
    _, err = proc.communicate(timeout=HANG)
    assert proc.returncode == 0 and b"Traceback" not in err and b"Exception" not in err, err
    assert (tmp_path / "out" / "morph.gif").exists()


# A worker killed in the middle of its second frame (as the kernel's out-of-memory killer would).
KILLED_WORKER = """
import os, signal
from glimmora_morph import output
drawn = output.drawn
def dying(task):
    if task[0] == 1:
        os.kill(os.getpid(), signal.SIGKILL)
    return drawn(task)
output.drawn = dying
"""


# The animation (in the folder when None) and options: every way the frames are drawn.
DRAWN = [(None, []), (None, ["--no-frames"]), ("morph.png", []), ("morph.png", ["--no-frames"]),
         (None, ["--background", "transparent"])]


@pytest.mark.parametrize("animation, options", DRAWN)
def test_a_worker_that_dies_ends_the_run_in_one_line(tmp_path, animation, options):
    made = tmp_path / (animation or "out/morph.gif")
    target = ["--animation", str(made)] if animation else []
    proc = subprocess.run([sys.executable, "-c", KILLED_WORKER + MAIN, SUNRISE, NIGHT, "--frames", "4", "--jobs", "2",
                           "--out", str(tmp_path / "out"), *target, *options],
                          capture_output=True, text=True, env=ENV, timeout=HANG)
    assert proc.returncode == 2 and "Traceback" not in proc.stderr, proc.stderr
    assert proc.stderr.splitlines()[-1].startswith("glimmora-morph: error: a worker process ended"), proc.stderr
    assert not made.exists() and not made.with_name(made.name + ".partial").exists()
    if (tmp_path / "out").exists():
        assert_left_only_readable_files(tmp_path / "out")


# The second worker slow to start (as on a loaded machine): the pool ends it
# with SIGTERM, once the first has died, before the worker has set its own
# handlers, where it must still end.
SLOW_SECOND_WORKER = KILLED_WORKER + """
import time
from glimmora_morph import workers
quiet = workers._quiet
def slow_quiet():
    try:
        os.mkdir({marker!r})
    except FileExistsError:
        time.sleep(3)
    quiet()
workers._quiet = slow_quiet
"""


def test_a_worker_that_dies_ends_the_run_while_another_starts(tmp_path):
    prelude = SLOW_SECOND_WORKER.format(marker=str(tmp_path / "started"))
    proc = subprocess.run([sys.executable, "-c", prelude + MAIN, SUNRISE, NIGHT, "--frames", "4", "--jobs", "2",
                           "--out", str(tmp_path / "out")], capture_output=True, text=True, env=ENV, timeout=HANG)
    assert proc.returncode == 2 and "Traceback" not in proc.stderr, proc.stderr
    assert proc.stderr.splitlines()[-1].startswith("glimmora-morph: error: a worker process ended"), proc.stderr


# Ctrl-C typed at a terminal, or a SIGTERM to the whole group (as a
# service manager sends it): the signal to every process of the command's
# group, its workers too, once the command has taken two results of theirs.
TO_THE_GROUP = """
import os, signal
from glimmora_morph import workers
mapped = workers.Workers.map
def signalled(self, function, items):
    for n, result in enumerate(mapped(self, function, items)):
        if n == 1:
            os.killpg(0, {signum})
            for _ in range(1000):  # where Python runs the handlers
                pass
        yield result
workers.Workers.map = signalled
"""


def own_group():
    default_signals()
    os.setpgid(0, 0)


@pytest.mark.parametrize("signum, code, last", [(signal.SIGINT, 130, "interrupted"),
                                                (signal.SIGTERM, -signal.SIGTERM, "terminated")])
@pytest.mark.parametrize("animation, options", DRAWN)
def test_a_signal_to_the_group_stops_the_workers_too_in_one_line(tmp_path, animation, options, signum, code, last):
    made = tmp_path / (animation or "out/morph.gif")
    target = ["--animation", str(made)] if animation else []
    proc = subprocess.Popen([sys.executable, "-c", TO_THE_GROUP.format(signum=int(signum)) + MAIN, SUNRISE, NIGHT,
                             "--frames", "6", "--jobs", "2", "--out", str(tmp_path / "out"), *target, *options],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV, preexec_fn=own_group)
    _, err = proc.communicate(timeout=HANG)
    assert proc.returncode == code and b"Traceback" not in err, err
    assert ends_with_line(err, f"glimmora-morph: {last}") and b"error" not in err, err
    assert not made.exists() and not made.with_name(made.name + ".partial").exists()
    with pytest.raises(ProcessLookupError):  # no worker outlives the command
        os.killpg(proc.pid, 0)
    if (tmp_path / "out").exists():
        assert_left_only_readable_files(tmp_path / "out")
