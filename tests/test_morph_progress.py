"""The morph's progress display as its users see it: whole lines where
standard error is a log, one line redrawn on a terminal, nothing with
--quiet, and a closed, full or broken standard error that costs no work."""
import os
import pathlib
import pty
import re
import subprocess
import sys

import pytest

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

from glimmora_morph import progress  # noqa: E402

IMAGES = pathlib.Path(__file__).resolve().parent.parent / "examples" / "images"
SUNRISE, NIGHT = IMAGES / "sunrise.png", IMAGES / "night.png"
# The morph as its own process, with lines of progress as often as it makes progress.
MAIN = "import sys; from glimmora_morph import cli, progress; progress.LOG_INTERVAL = {}; sys.exit(cli.main(sys.argv[1:]))"


def frame_count(path):
    with Image.open(path) as img:
        return img.n_frames


def run_with_stderr(tmp_path, interval, stderr, *options):
    return subprocess.run([sys.executable, "-c", MAIN.format(interval), str(SUNRISE), str(NIGHT), "--frames", "6",
                           "--out", str(tmp_path / "out"), *options], stdout=subprocess.PIPE, stderr=stderr, timeout=300)


def test_progress_in_a_log_is_whole_lines(tmp_path):
    done = run_with_stderr(tmp_path, 0, subprocess.PIPE)
    err = done.stderr.decode()
    assert done.returncode == 0 and "\r" not in err
    lines = err.splitlines()
    for step in ("reading", "grouping", "matching", "frames", "animation"):
        assert any(re.fullmatch(rf"glimmora-morph: \[\d/5\] {step}: [\d,]+ of [\d,]+ \w+, \d+ s", line)
                   for line in lines), (step, err)
    quick = run_with_stderr(tmp_path, 1000, subprocess.PIPE)  # a run shorter than the interval: no line
    assert quick.returncode == 0 and quick.stderr == b""
    quiet = run_with_stderr(tmp_path, 0, subprocess.PIPE, "--quiet")
    assert quiet.returncode == 0 and quiet.stderr == b""


def test_progress_on_a_terminal_is_one_line_redrawn(tmp_path):
    leader, follower = pty.openpty()
    try:
        done = run_with_stderr(tmp_path, 0, follower)
        os.close(follower)
        follower = None
        seen = b""
        while True:
            try:
                data = os.read(leader, 65536)
            except OSError:
                break
            if not data:
                break
            seen += data
    finally:
        os.close(leader)
        if follower is not None:
            os.close(follower)
    assert done.returncode == 0
    text = seen.decode()
    assert "\n" not in text.replace("\r\n", "\n").rstrip("\n").split(progress.CLEAR)[-1]
    assert "[4/5] frames" in text and text.endswith(progress.CLEAR)


@pytest.mark.parametrize("stderr", ["closed", "/dev/full", "broken pipe"])
def test_a_dead_standard_error_costs_no_work(tmp_path, stderr):
    if stderr == "closed":
        done = subprocess.run([sys.executable, "-c", "import os; os.close(2); " + MAIN.format(0), str(SUNRISE),
                               str(NIGHT), "--frames", "6", "--out", str(tmp_path / "out")], capture_output=True)
    elif stderr == "/dev/full":
        with open("/dev/full", "wb") as full:
            done = run_with_stderr(tmp_path, 0, full)
    else:
        read, write = os.pipe()
        os.close(read)
        try:
            done = run_with_stderr(tmp_path, 0, write)
        finally:
            os.close(write)
    assert done.returncode == 0, done.stderr
    assert frame_count(tmp_path / "out" / "morph.gif") == 6 + 4


class Dead:
    """A stream that fails as a closed, full or broken one does."""

    def __init__(self, error):
        self.error, self.writes = error, 0

    def isatty(self):
        return False

    def write(self, text):
        self.writes += 1
        raise self.error

    def flush(self):
        raise self.error


@pytest.mark.parametrize("error", [ValueError("I/O operation on closed file"), OSError(28, "No space left on device"),
                                   BrokenPipeError(32, "Broken pipe")])
def test_the_display_turns_off_when_its_stream_fails(monkeypatch, error):
    monkeypatch.setattr(progress, "LOG_INTERVAL", 0)
    stream = Dead(error)
    display = progress.Display(["a"], stream)
    with display.bar(3, "a", "thing") as step:
        step.update(2)
    display.notice("a line")
    assert not display.on and stream.writes == 1
