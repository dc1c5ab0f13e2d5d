"""The animation under a name the user gives (--animation), outside the
output folder's list: the morph replaces a file there only if the morph
wrote it.

Every animation the morph writes carries its mark (a GIF comment, an APNG
text chunk, a WebP's XMP packet saying "glimmora-morph"), near its start
or its end. A file under the name (or the name with ".partial") without
that mark, or one that is an input of the run, stops the run before the
work. The animation is written under its name with ".partial" and renamed
when complete; on an error or interrupt the partial file is removed.
"""
import contextlib
import os
import stat

from glimmora_morph.animation import MARK
from glimmora_morph.folder import Refused
from glimmora_morph.signals import disturbable, undisturbed

SIGNATURES = {".gif": (b"GIF89a",), ".png": (b"\x89PNG\r\n\x1a\n",), ".webp": (b"RIFF",)}
LOOK = 4096  # bytes at each end of a file in which its mark is looked for


def marked(path, suffix):
    """Whether the regular file at `path` is an animation that the morph wrote."""
    with contextlib.suppress(OSError):
        st = os.lstat(path)
        if not stat.S_ISREG(st.st_mode):
            return False
        with open(path, "rb") as file:
            head = file.read(LOOK)
            file.seek(max(st.st_size - LOOK, 0))
            tail = file.read(LOOK)
        return head.startswith(SIGNATURES[suffix]) and (MARK in head or MARK in tail)
    return False


class Target:
    """The animation's file at `path` (its extension a key of SIGNATURES)."""

    def __init__(self, path):
        self.path = path
        self.partial = path.with_name(path.name + ".partial")
        self.suffix = path.suffix.lower()

    def prepare(self, inputs):
        """Refused where a file is in the way: one the morph did not write,
        an input, a folder; removes an unfinished file of an earlier run."""
        taken = set()
        for path in inputs:
            with contextlib.suppress(OSError):
                st = os.stat(path)
                taken.add((st.st_dev, st.st_ino))
        for path in (self.path, self.partial):
            try:
                st = os.lstat(path)
            except FileNotFoundError:
                continue
            if (st.st_dev, st.st_ino) in taken:
                raise Refused(f"{path}: is an input of this run, which would overwrite it: "
                              "choose another --animation")
            if stat.S_ISDIR(st.st_mode):
                raise Refused(f"{path}: is a folder: --animation names a file")
            if not marked(path, self.suffix):
                raise Refused(f"{path}: not written by glimmora-morph, and this run would overwrite it: "
                              "move it or choose another --animation")
        with contextlib.suppress(FileNotFoundError):
            os.unlink(self.partial)

    @contextlib.contextmanager
    def writing(self):
        """A new binary file, under the name with ".partial" until the block
        ends without an error, then under the name. Signals wait while the
        file is created, renamed or removed, and stop the block's body at
        once, so that none leaves the partial file behind."""
        created = file = None
        with undisturbed():
            try:
                fd = os.open(self.partial, os.O_RDWR | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
                created = os.fstat(fd)
                file = open(fd, "w+b")
                with disturbable():
                    yield file
                file.close()
                if not self.is_own(created):
                    raise Refused(f"{self.partial}: removed or replaced by another program while this run wrote it")
                os.replace(self.partial, self.path)
            except BaseException:
                if file is not None:
                    with contextlib.suppress(OSError):
                        file.close()
                if created is not None and self.is_own(created):
                    with contextlib.suppress(OSError):
                        self.partial.unlink()
                raise

    def is_own(self, created):
        try:
            st = os.lstat(self.partial)
        except FileNotFoundError:
            return False
        return (st.st_dev, st.st_ino) == (created.st_dev, created.st_ino)
