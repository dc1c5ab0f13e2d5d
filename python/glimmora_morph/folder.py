"""The output folder, where the morph removes or replaces only files it
wrote itself.

Every file the morph writes there is listed in LIST with what identifies
it: device and inode, and for a complete file its size and its change time
(st_ctime, which any change to the file moves on and nobody can set back,
unlike the modification time that `touch -r` and `cp -p` set). A later run
removes the listed files that still match (the frames and GIF of an
earlier run, an unfinished file of a run that was killed) and nothing
else; a file under a name it is about to write that it cannot prove its
own (the user's, or one that changed since) stops it before the work, as
does an input that it would remove or overwrite. Each file is written
under its name with ".partial" and renamed when complete, so no file under
a final name is ever half written.

One run at a time writes into a folder: it holds a lock on the folder
itself (no file of its own there). A second run is refused rather than
made to wait: waiting looks like a hang, and it would then remove the
first run's files before the user has seen them.
"""
import contextlib
import fcntl
import os
import re

from glimmora_morph.signals import disturbable, undisturbed

LIST = ".glimmora-morph"
HEADER = "glimmora-morph\n"  # short: the list is the first file a full disk refuses
OURS = re.compile(r"(frame_[0-9]+\.png|morph\.gif)(\.partial)?")
NUMBER = re.compile(r"[0-9]+")  # ASCII only: int() refuses some digits that str.isdigit() accepts ('\u00b2')
MAX_LIST = 16 * 2 ** 20  # bytes: far more than the lines of the most frames a run writes


class Refused(Exception):
    """The folder holds a file the morph must not touch, or another program
    changed one of the run's files under it: reported in one line that
    names it, exit status 2."""


def frame_names(count):
    """The names of the frames of a run of `count` frames, in order."""
    width = max(3, len(str(count - 1)))
    return [f"frame_{k:0{width}d}.png" for k in range(count)]


def identity(st, complete=True):
    return (st.st_dev, st.st_ino) + ((st.st_size, st.st_ctime_ns) if complete else ())


class Folder:
    """The folder `path` and the files of the morph in it."""

    def __init__(self, path):
        self.path = path
        self.list = None
        self.lock = None

    def prepare(self, names, inputs):
        """Makes the folder, checks that `names` (and their ".partial") can
        be written and that no input is in the way, removes what earlier
        runs wrote there and starts a new list. OSError where the folder
        cannot be written; Refused where a file is in the way."""
        self.path.mkdir(parents=True, exist_ok=True)
        self.take_lock()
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
        # Not followed where a link took its place since it was read.
        flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC
        self.list = open(os.open(self.path / LIST, flags, 0o666), "wb", buffering=0)
        self.record(HEADER)

    def take_lock(self):
        fd = os.open(self.path, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            raise Refused(f"{self.path}: another glimmora-morph is writing there: "
                          "wait for it to end or choose another --out") from None
        except OSError:  # a file system without locks (some network ones): the run goes on without
            os.close(fd)
            return
        self.lock = fd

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

    @contextlib.contextmanager
    def writing(self, name):
        """A new binary file, under `name`.partial until the block ends
        without an error, then under `name`; on an error or interrupt the
        partial file is removed. Signals wait while the file is created,
        listed, renamed or removed, and stop the block's body at once."""
        partial = self.path / (name + ".partial")
        created = file = None
        with undisturbed():
            try:
                fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
                created = os.fstat(fd)
                file = open(fd, "wb")
                self.record(self.entry(created, partial.name, complete=False))
                with disturbable():
                    yield file
                file.close()
                self.finish(partial, name, created)
            except BaseException:
                if file is not None:
                    with contextlib.suppress(OSError):
                        file.close()
                if created is not None and self.is_own(partial, created):
                    with contextlib.suppress(OSError):
                        partial.unlink()
                raise

    def finish(self, partial, name, created):
        """Renames the complete `partial`, the file this run created, to `name`."""
        if not self.is_own(partial, created):
            raise Refused(f"{partial}: removed or replaced by another program while this run wrote it")
        # Listed before the rename, by its inode: a run killed right after it leaves a file the next removes.
        self.record(self.entry(created, name, complete=False))
        try:
            os.replace(partial, self.path / name)
        except FileNotFoundError:
            raise Refused(f"{partial}: removed by another program while this run wrote it") from None
        # Renaming moves the change time on: the complete file's identity is taken after it.
        self.record(self.entry(os.lstat(self.path / name), name, complete=True))

    @staticmethod
    def is_own(path, created):
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            return False
        return (st.st_dev, st.st_ino) == (created.st_dev, created.st_ino)

    @staticmethod
    def entry(st, name, complete):
        return " ".join(map(str, identity(st, complete))) + f" {name}\n"

    def close(self):
        if self.list is not None:
            self.list.close()
        if self.lock is not None:
            os.close(self.lock)
        self.list = self.lock = None


def listed(lines):
    """{name: identity} of the list's lines, the last line of a name winning;
    lines that are no such entry (a line cut short) are left out."""
    found = {}
    for line in lines:
        fields = line.split(" ")
        if line.endswith("\n") and len(fields) in (3, 5) and OURS.fullmatch(fields[-1][:-1]) \
                and all(NUMBER.fullmatch(f) for f in fields[:-1]):
            found[fields[-1][:-1]] = tuple(map(int, fields[:-1]))
    return found
