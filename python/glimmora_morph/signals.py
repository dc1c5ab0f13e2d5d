"""The command's signals: the first Ctrl-C (KeyboardInterrupt) or SIGTERM
(Terminated) stops the work, later ones are ignored, and a step that
creates, lists, renames or removes a file finishes before the signal is
raised.

Deferred in Python, not by a signal mask: the signal may come to another
thread (OpenBLAS's, tqdm's), which then has Python run the handler in the
main thread, wherever it is.
"""
import contextlib
import os
import signal


class Terminated(BaseException):
    """SIGTERM, raised where the work is, so that it stops as on Ctrl-C."""


class Deferral:
    """What the handlers of stoppable() consult: how many undisturbed()
    blocks the main thread is in, the signal's exception that waits for
    them to end, and the signals that came (None while no handler of ours
    is installed)."""

    def __init__(self):
        self.held = 0
        self.pending = None
        self.came = None


DEFERRAL = Deferral()


def stopped(signum):
    """The exception by which the signal `signum` stops the work."""
    return KeyboardInterrupt() if signum == signal.SIGINT else Terminated()


@contextlib.contextmanager
def stoppable():
    """Installs the handlers for the block. A signal that the caller ignores
    (or handles itself) stays so. Yields the list of the signals that
    came; inside another stoppable() block it yields that block's list and
    installs nothing."""
    if DEFERRAL.came is not None:
        yield DEFERRAL.came
        return

    def stop(signum, frame):
        came.append(signum)
        for name in handlers:
            signal.signal(name, signal.SIG_IGN)
        if not DEFERRAL.held:
            raise stopped(signum)
        DEFERRAL.pending = stopped(signum)  # raised when the step is done

    came, handlers = [], {}
    for name, default in ((signal.SIGINT, signal.default_int_handler), (signal.SIGTERM, signal.SIG_DFL)):
        if signal.getsignal(name) is default:
            handlers[name] = default
    DEFERRAL.came = came
    try:
        try:
            for name in handlers:
                signal.signal(name, stop)
        except ValueError:  # not the main thread: signals go elsewhere
            handlers = {}
        yield came
    finally:
        for name, default in handlers.items():
            signal.signal(name, default)
        DEFERRAL.came, DEFERRAL.pending, DEFERRAL.held = None, None, 0


@contextlib.contextmanager
def undisturbed():
    """Ctrl-C and SIGTERM wait until the block is done: either all of it
    happens or none. The count goes up before the block and down inside
    the `try`, so that a signal between the two cannot leave it wrong."""
    DEFERRAL.held += 1
    try:
        yield
    finally:
        DEFERRAL.held -= 1
    raise_pending()


@contextlib.contextmanager
def disturbable():
    """Inside an undisturbed() block: signals stop the block's body again
    (a file's contents, written between its creation and its renaming);
    one that waited is raised at once."""
    try:
        DEFERRAL.held -= 1
        raise_pending()
        yield
    finally:
        DEFERRAL.held += 1


def raise_pending():
    if not DEFERRAL.held and DEFERRAL.pending is not None:
        error, DEFERRAL.pending = DEFERRAL.pending, None
        raise error


def die_of_sigterm():
    """Ends the process as SIGTERM's default action does, which its parent
    sees; returns the shell's status for it where the signal is blocked."""
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    os.kill(os.getpid(), signal.SIGTERM)
    return 128 + signal.SIGTERM
