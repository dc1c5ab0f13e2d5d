"""The command's standard streams: the messages on standard error and the
summary on standard output. A closed, full or unread stream costs the
lines written to it, never the work or its exit status.
"""
import contextlib
import io
import os
import sys


def fill_closed():
    """Opens the null device on standard streams that are closed (`2>&-`),
    so that no file the morph opens takes their number and receives what a
    library writes there."""
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            null = os.open(os.devnull, os.O_RDWR)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)


def printable(text, stream):
    """`text` as `stream` can print it: what its encoding lacks (a folder
    name in another encoding than the locale's) escaped, not a failure."""
    encoding = getattr(stream, "encoding", None) or "utf-8"
    return text.encode(encoding, "backslashreplace").decode(encoding)


def say(line):
    """Writes `line` and a newline to standard error if it can."""
    stream = sys.stderr
    try:
        stream.write(printable(line, stream) + "\n")
        stream.flush()
    except (OSError, ValueError, AttributeError):  # full, closed, nobody reads, or None (`2>&-`)
        silence(stream)


def summary(line):
    """Writes `line` and a newline to standard output if it can (through
    tolerant(), which says why where it cannot)."""
    stream = sys.stdout
    try:
        stream.write(printable(line, stream) + "\n")
        stream.flush()
    except (OSError, ValueError, AttributeError):
        silence(stream)


def silence(stream):
    """Points the file descriptor of `stream`, which failed, at the null
    device: what its buffer still holds then goes there at exit, where a
    failing flush would change the exit status."""
    with contextlib.suppress(OSError, ValueError, AttributeError):
        null = os.open(os.devnull, os.O_WRONLY)
        try:
            os.dup2(null, stream.fileno())
        finally:
            os.close(null)


class Tolerant:
    """A stream (or None where it was closed at start) whose writes never
    fail: the first that does silences it for good. Where `complain`, a
    failure other than nobody reading (a full disk) is said on standard
    error, and `failed` is set."""

    def __init__(self, stream, complain=False):
        self.stream = stream
        self.dead = stream is None
        self.complain = complain
        self.failed = False
        self.last = ""  # the last character written: whether a line is open

    def write(self, text):
        self.last = text[-1:] or self.last
        if not self.dead:
            try:
                return self.stream.write(text)
            except (OSError, ValueError) as e:
                self.give_up(e)
        return len(text)

    def flush(self):
        if not self.dead:
            try:
                self.stream.flush()
            except (OSError, ValueError) as e:
                self.give_up(e)

    def give_up(self, error):
        self.dead = True
        silence(self.stream)
        if self.complain and isinstance(error, OSError) and not isinstance(error, BrokenPipeError):
            self.failed = True
            say(f"glimmora-morph: error: cannot write to standard output ({error.strerror or type(error).__name__})")

    def isatty(self):
        return not self.dead and self.stream.isatty()

    def fileno(self):
        if self.stream is None:
            raise io.UnsupportedOperation("the stream was closed when the command started")
        return self.stream.fileno()

    def __getattr__(self, name):  # encoding, fileno, ... of the stream
        return getattr(self.stream, name)


@contextlib.contextmanager
def tolerant(name, complain=False):
    """sys.stderr or sys.stdout (`name`) a Tolerant stream for the block,
    flushed at its end: the progress display, the notices, the help and
    the summary written meanwhile never stop the work."""
    before = getattr(sys, name)
    stream = Tolerant(before, complain)
    setattr(sys, name, stream)
    try:
        yield stream
    finally:
        stream.flush()
        setattr(sys, name, before)
