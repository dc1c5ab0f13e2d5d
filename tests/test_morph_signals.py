"""The morph's signals and standard streams, the command run whole: a
signal at any moment (the imports, a file's creation, listing or renaming)
stops it in one line and leaves no unfinished file; closed, full or unread
standard streams cost only their lines; the caller's interpreter is left
as it was."""
import fcntl
import gc
import os
import signal
import subprocess
import sys
import warnings

import pytest

np = pytest.importorskip("numpy")
Image = pytest.importorskip("PIL.Image")
pytest.importorskip("tqdm")

from glimmora_morph import cli, folder, signals  # noqa: E402

from test_morph_safety import (ENV, HANG, MAIN, NIGHT, SUNRISE, assert_left_only_readable_files,  # noqa: E402
                               default_signals, ends_with_line)


def ignoring_sigterm():
    default_signals()
    signal.signal(signal.SIGTERM, signal.SIG_IGN)


def morph_process(tmp_path, script="", frames=3, shell_tail="", before=default_signals, out=None, options=()):
    """The command as its own process (`script` run first), its standard
    error as bytes; `shell_tail` redirects its streams as a shell does."""
    command = [sys.executable, "-c", script + MAIN, str(SUNRISE), str(NIGHT), "--frames", str(frames),
               "--out", str(out or tmp_path / "out"), *options]
    if shell_tail:
        command = ["sh", "-c", '"$@" ' + shell_tail, "sh", *command]
    return subprocess.run(command, capture_output=True, env=ENV, timeout=HANG, preexec_fn=before)


# Sends signals to the process itself from inside the step that lists
# the entry `at` (a file's creation or, complete, its renaming).
SIGNALLED = """
import os, signal
from glimmora_morph import folder
record, sent = folder.Folder.record, []
def signalling(self, line):
    record(self, line)
    if line.split()[-1] == {at!r} and len(line.split()) == {fields} and not sent:
        sent.append(line)
        for name in {signals}:
            os.kill(os.getpid(), name)
        for _ in range(1000):  # where Python runs the handlers
            pass
folder.Folder.record = signalling
"""
INT, TERM = int(signal.SIGINT), int(signal.SIGTERM)
SIGNALS_IN_STEPS = [
    # signals, the entry's name and fields, how the child starts, exit status, last line, files left
    ([INT], "frame_001.png.partial", 3, default_signals, 130, "interrupted", ["frame_000.png"]),
    ([INT], "frame_001.png", 3, default_signals, 130, "interrupted", ["frame_000.png", "frame_001.png"]),
    ([INT], "frame_001.png", 5, default_signals, 130, "interrupted", ["frame_000.png", "frame_001.png"]),
    ([INT], "morph.gif.partial", 3, default_signals, 130, "interrupted", []),
    ([TERM], "frame_001.png.partial", 3, default_signals, -TERM, "terminated", ["frame_000.png"]),
    # The first signal decides; those after it are ignored.
    ([INT, TERM], "frame_001.png", 5, default_signals, 130, "interrupted", ["frame_000.png", "frame_001.png"]),
    ([TERM, INT], "frame_001.png", 5, default_signals, -TERM, "terminated", ["frame_000.png", "frame_001.png"]),
    # A SIGTERM that the parent ignores stays ignored.
    ([TERM], "frame_001.png", 5, ignoring_sigterm, 0, None, None),
]


@pytest.mark.parametrize("sent, at, fields, before, code, last, left", SIGNALS_IN_STEPS, ids=[
    "ctrl-c creating", "ctrl-c before renaming", "ctrl-c renamed", "ctrl-c creating the gif", "sigterm creating",
    "ctrl-c then sigterm", "sigterm then ctrl-c", "sigterm that the parent ignores"])
def test_signal_in_a_file_step_stops_right_after_it(tmp_path, sent, at, fields, before, code, last, left):
    script = SIGNALLED.format(at=at, fields=fields, signals=sent)
    proc = morph_process(tmp_path, script, frames=4, before=before)
    assert proc.returncode == code and b"Traceback" not in proc.stderr, proc.stderr
    out = tmp_path / "out"
    if last is None:
        assert (out / "morph.gif").exists() and proc.stdout.startswith(b"wrote "), proc.stdout
    else:
        assert ends_with_line(proc.stderr, f"glimmora-morph: {last}"), proc.stderr
        assert sorted(p.name for p in out.iterdir()) == [folder.LIST] + left
    assert_left_only_readable_files(out)


# Sends a signal to the process itself as the module `at` is looked for,
# the first time, while the command imports its libraries.
IN_IMPORTS = """
import importlib.abc, os, sys
class Signalling(importlib.abc.MetaPathFinder):
    sent = False
    def find_spec(self, name, path, target=None):
        if name == {at!r} and not Signalling.sent:
            Signalling.sent = True
            os.kill(os.getpid(), {signum})
        return None
sys.meta_path.insert(0, Signalling())
"""


# datetime: NumPy's C extension imports it while it initialises itself,
# through PyCapsule_Import, which turns any failure into an ImportError.
@pytest.mark.parametrize("at", ["numpy", "datetime", "PIL", "tqdm"])
@pytest.mark.parametrize("signum, code, last", [(INT, 130, "interrupted"), (TERM, -TERM, "terminated")])
def test_signal_while_the_libraries_import_is_one_line(tmp_path, at, signum, code, last):
    proc = morph_process(tmp_path, IN_IMPORTS.format(at=at, signum=signum))
    assert proc.returncode == code and proc.stderr == f"glimmora-morph: {last}\n".encode(), proc.stderr
    assert not (tmp_path / "out").exists()


STREAMS = [
    # shell redirection, exit status, standard output
    ("2>&-", 0, b"wrote "),
    ("2>/dev/full", 0, b"wrote "),
    ("2>&1 >/dev/null | true", 0, b""),  # standard error a pipe that nobody reads
    (">/dev/full", 1, b""),
    (">&-", 0, b""),
    ("| true", 0, b""),
]


@pytest.mark.parametrize("tail, code, stdout", STREAMS)
def test_failing_standard_streams_cost_only_their_lines(tmp_path, tail, code, stdout):
    script = "import signal; signal.signal(signal.SIGPIPE, signal.SIG_IGN)\n" if "|" in tail else ""
    proc = morph_process(tmp_path, script, shell_tail=tail)
    assert proc.returncode == code, proc.stderr
    assert proc.stdout.startswith(stdout) and b"Traceback" not in proc.stderr
    if tail == ">/dev/full":
        assert proc.stderr.splitlines()[-1] == \
            b"glimmora-morph: error: cannot write to standard output (No space left on device)", proc.stderr
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == \
        [folder.LIST, "frame_000.png", "frame_001.png", "frame_002.png", "morph.gif"]
    assert_left_only_readable_files(tmp_path / "out")


@pytest.mark.parametrize("tail, code, err", [
    (">/dev/full", 1, b"glimmora-morph: error: cannot write to standard output (No space left on device)\n"),
    (">&-", 0, b""),
    ("| true", 0, b""),
])
def test_help_into_failing_standard_output(tmp_path, tail, code, err):
    script = "import signal; signal.signal(signal.SIGPIPE, signal.SIG_IGN)\n" if "|" in tail else ""
    proc = morph_process(tmp_path, script, shell_tail=tail, options=["--help"])
    assert (proc.returncode, proc.stderr) == (code, err)


@pytest.mark.parametrize("tail", ["2>&-", "2>/dev/full"])
@pytest.mark.parametrize("script, out, code", [
    (SIGNALLED.format(at="frame_001.png", fields=5, signals=[]), "/dev/null/out", 2),  # a folder that cannot be made
    (SIGNALLED.format(at="frame_001.png", fields=5, signals=[INT]), None, 130),
    (SIGNALLED.format(at="frame_001.png", fields=5, signals=[TERM]), None, 128 + TERM),  # as a shell reports it
    (IN_IMPORTS.format(at="numpy", signum=INT), None, 130),
], ids=["bad output", "ctrl-c", "sigterm", "ctrl-c in the imports"])
def test_dead_standard_error_keeps_the_exit_status(tmp_path, tail, script, out, code):
    assert morph_process(tmp_path, script, shell_tail=tail, out=out).returncode == code


# What the standard streams are once the command has started: the name of
# each file descriptor into the file argv[1] (standard output may be closed).
STANDARD_FDS = """
import os, sys
from glimmora_morph import streams
streams.fill_closed()
names = [os.readlink(f"/proc/self/fd/{fd}") for fd in (0, 1, 2)]
with open(sys.argv[1], "w") as file:
    file.write(repr([name if name == os.devnull else "open" for name in names]))
"""


@pytest.mark.parametrize("tail, expected", [
    ("", ["open", "open", "open"]),
    ("<&- 2>&-", [os.devnull, "open", os.devnull]),
    (">&- 2>&-", ["open", os.devnull, os.devnull]),
    ("<&- >&- 2>&-", [os.devnull] * 3),
])
def test_closed_standard_streams_get_the_null_device_not_the_next_file(tmp_path, tail, expected):
    """Else the next file the command opens gets the number, and what a
    C library prints on standard error goes into it."""
    subprocess.run(["sh", "-c", '"$@" ' + tail, "sh", sys.executable, "-c", STANDARD_FDS, str(tmp_path / "fds")],
                   env=ENV, timeout=HANG, check=True, stdin=subprocess.PIPE, capture_output=True)
    assert (tmp_path / "fds").read_text() == repr(expected)


def test_a_second_run_into_a_folder_being_written_refuses(tmp_path, capsys):
    out = tmp_path / "out"
    out.mkdir()
    (out / "mine.txt").write_bytes(b"mine")
    fd = os.open(out, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)  # as the run that writes there holds it
        assert cli_status(["--out", str(out)]) == 2
        assert capsys.readouterr().err == (f"glimmora-morph: error: {out}: another glimmora-morph is writing "
                                           "there: wait for it to end or choose another --out\n")
        assert sorted(p.name for p in out.iterdir()) == ["mine.txt"]
    finally:
        os.close(fd)
    assert cli_status([str(SUNRISE), str(NIGHT), "--frames", "2", "--out", str(out)]) == 0


def cli_status(argv):
    try:
        return cli.main(argv)
    except SystemExit as exit:
        return exit.code


def vanish(path):
    path.unlink()


def replace_by_the_users(path):
    path.unlink()
    path.write_bytes(b"mine")


@pytest.mark.parametrize("change", [vanish, replace_by_the_users])
def test_partial_gif_removed_during_the_run_is_one_line(tmp_path, capsys, monkeypatch, change):
    out = tmp_path / "out"
    write_gif = cli.output.write_gif

    def changing(file, *args):
        change(out / "morph.gif.partial")
        write_gif(file, *args)

    monkeypatch.setattr(cli.output, "write_gif", changing)
    assert cli_status([str(SUNRISE), str(NIGHT), "--frames", "2", "--out", str(out)]) == 2
    assert capsys.readouterr().err.splitlines()[-1] == f"glimmora-morph: error: {out / 'morph.gif.partial'}: removed or " \
        "replaced by another program while this run wrote it"
    assert not (out / "morph.gif").exists()
    if change is replace_by_the_users:
        assert (out / "morph.gif.partial").read_bytes() == b"mine"


def handlers():
    return signal.getsignal(signal.SIGINT), signal.getsignal(signal.SIGTERM)


def custom(signum, frame):
    pass


@pytest.mark.parametrize("sigint, sigterm, ours", [
    (signal.default_int_handler, signal.SIG_DFL, (True, True)),
    (signal.SIG_IGN, signal.SIG_DFL, (False, True)),  # a background job, nohup
    (signal.default_int_handler, signal.SIG_IGN, (True, False)),  # a parent that ignores SIGTERM
    (custom, custom, (False, False)),
])
def test_handlers_ignore_later_signals_and_leave_the_callers_as_they_were(sigint, sigterm, ours):
    before = handlers()
    signal.signal(signal.SIGINT, sigint)
    signal.signal(signal.SIGTERM, sigterm)
    try:
        with signals.stoppable() as came:
            inside = handlers()
            assert tuple(h not in (sigint, sigterm) for h in inside) == ours
            if ours[0]:
                with pytest.raises(KeyboardInterrupt):
                    os.kill(os.getpid(), signal.SIGINT)
                    for _ in range(1000):
                        pass
                assert came == [signal.SIGINT]
                assert handlers() == (signal.SIG_IGN, signal.SIG_IGN if ours[1] else sigterm)
        assert handlers() == (sigint, sigterm)
    finally:
        signal.signal(signal.SIGINT, before[0])
        signal.signal(signal.SIGTERM, before[1])


def interpreter_state():
    return (gc.isenabled(), handlers(), Image.MAX_IMAGE_PIXELS, list(warnings.filters), sys.stdout, sys.stderr,
            np.geterr())


@pytest.mark.parametrize("collecting", [True, False])
@pytest.mark.parametrize("images, code", [((SUNRISE, NIGHT), 0), (("/nonexistent.png", NIGHT), 2)])
def test_main_leaves_the_interpreter_as_it_was(tmp_path, capsys, collecting, images, code):
    (gc.enable if collecting else gc.disable)()
    try:
        before = interpreter_state()
        assert cli_status([*map(str, images), "--frames", "2", "--out", str(tmp_path / "out")]) == code
        assert interpreter_state() == before
    finally:
        gc.enable()
    capsys.readouterr()
