"""The output folder, where the morph removes or replaces only files it
wrote itself.

Every file the morph writes there is listed in LIST with what identifies
it: device and inode, and for a complete file its size and time of last
change. A later run removes the listed files that still match (the frames
and GIF of an earlier run, an unfinished file of a run that was killed) and
nothing else; a file under a name it is about to write that it cannot prove
its own (the user's, or one that changed since) stops it before the work, as
does an input that it would remove or overwrite. Each file is written under
its name with ".partial" and renamed when complete, so no file under a final
name is ever half written.
"""
import contextlib
import os
import re

LIST = ".glimmora-morph"
HEADER = "glimmora-morph\n"  # short: the list is the first file a full disk refuses
OURS = re.compile(r"(frame_\d+\.png|morph\.gif)(\.partial)?")
MAX_LIST = 16 * 2 ** 20  # bytes: 10,000 frames take about 1 MB


class Refused(Exception):
    """The folder holds a file the morph must not touch: reported in one
    line that names it, exit status 2."""


def frame_names(count):
    """The names of the frames of a run of `count` frames, in order."""
    width = max(3, len(str(count - 1)))
    return [f"frame_{k:0{width}d}.png" for k in range(count)]


def identity(st, complete=True):
    return (st.st_dev, st.st_ino) + ((st.st_size, st.st_mtime_ns) if complete else ())


class Folder:
    """The folder `path` and the files of the morph in it."""

    def __init__(self, path):
        self.path = path
        self.list = None

    def prepare(self, names, inputs):
        """Makes the folder, checks that `names` (and their ".partial") can
        be written and that no input is in the way, removes what earlier
        runs wrote there and starts a new list. OSError where the folder
        cannot be written; Refused where a file is in the way."""
        self.path.mkdir(parents=True, exist_ok=True)
        mine = self.earlier_files()
        wanted = set(names) | {name + ".partial" for name in names}
        taken = set()
        for path in inputs:
            with contextlib.suppress(OSError):
                st = os.stat(path)
                taken.add((st.st_dev, st.st_ino))
        for name in sorted(wanted | set(mine)):
            try:
                st = os.lstat(self.path / name)
            except FileNotFoundError:
                continue
            if (st.st_dev, st.st_ino) in taken:
                raise Refused(f"{self.path / name}: is an input of this run, which would "
                              f"{'overwrite' if name in wanted else 'remove'} it: choose another --out")
            if name not in mine:
                raise Refused(f"{self.path / name}: not written by glimmora-morph (not in {LIST} there), "
                              f"and this run would overwrite it: move it or choose another --out")
        for name in mine:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(self.path / name)
        # Emptied in place rather than replaced: an empty or a cut list is
        # still a list, whenever the run stops. Unbuffered: a line that
        # cannot be written fails at once and leaves nothing to flush.
        self.list = open(self.path / LIST, "wb", buffering=0)
        self.record(HEADER)

    def earlier_files(self):
        """The names of the files in the folder that an earlier run wrote
        and nobody has changed since, by the list."""
        path = self.path / LIST
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            return set()
        with contextlib.suppress(OSError, UnicodeDecodeError):
            if os.path.isfile(path) and not os.path.islink(path) and st.st_size <= MAX_LIST:
                with open(path, encoding="utf-8") as file:
                    lines = file.read().splitlines(keepends=True)
                if not lines or lines[0] == HEADER:
                    return {name for name, ident in listed(lines[1:]).items() if self.matches(name, ident)}
        raise Refused(f"{path}: not the list of files of glimmora-morph: move it or choose another --out")

    def matches(self, name, ident):
        try:
            return identity(os.lstat(self.path / name), len(ident) == 4) == ident
        except OSError:
            return False

    def record(self, line):
        # Written before the file it names changes.
        self.list.write(line.encode("utf-8"))

    def note(self, path, name, complete):
        """Lists the file at `path` under `name`."""
        self.record(" ".join(map(str, identity(os.lstat(path), complete))) + f" {name}\n")

    @contextlib.contextmanager
    def writing(self, name):
        """A new binary file, under `name`.partial until the block ends
        without an error, then under `name`; on an error or interrupt the
        partial file is removed."""
        partial = self.path / (name + ".partial")
        file = None
        try:
            # A signal held while the file is made is raised as this block
            # ends: inside the try, which removes the file again.
            with undisturbed():
                fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
                file = open(fd, "wb")
                self.note(partial, partial.name, complete=False)
            yield file
            with undisturbed():
                file.close()
                self.note(partial, name, complete=True)  # renaming keeps the identity
                os.replace(partial, self.path / name)
        except BaseException:
            if file is not None:
                with undisturbed():
                    for step in (file.close, partial.unlink):
                        with contextlib.suppress(OSError):
                            step()
            raise

    def close(self):
        if self.list is not None:
            self.list.close()


class Interrupts:
    """Where the command line's signal handlers leave the exception of a
    signal that comes while a block of undisturbed() runs."""
    held = 0
    pending = None


@contextlib.contextmanager
def undisturbed():
    """Ctrl-C and SIGTERM wait until the block is done (where it creates,
    lists, renames or removes a file: either all of it happens or none).
    Kept in Python, not by a signal mask: the signal may come to another
    thread (OpenBLAS's, tqdm's), which then has Python run the handler here."""
    Interrupts.held += 1
    try:
        yield
    finally:
        Interrupts.held -= 1
    if not Interrupts.held and Interrupts.pending is not None:
        error, Interrupts.pending = Interrupts.pending, None
        raise error


def listed(lines):
    """{name: identity} of the list's lines, the last line of a name winning;
    lines that are no such entry (a line cut short) are left out."""
    found = {}
    for line in lines:
        fields = line.split(" ")
        if line.endswith("\n") and len(fields) in (3, 5) and OURS.fullmatch(fields[-1][:-1]) \
                and all(f.isdigit() for f in fields[:-1]):
            found[fields[-1][:-1]] = tuple(map(int, fields[:-1]))
    return found
