"""Work spread over the machine's cores: worker processes forked once with
the work's inputs already in memory, tasks handed out in order, results
taken back in order with only a few in flight, so that memory stays that of
a few frames a worker whatever their number.

The workers sit in a process group of their own, ignore Ctrl-C and write no
file: the command's own process answers every signal, writes every file,
and stops the workers when it stops, so a run with workers ends as one
without them does.
"""
import collections
import os
import signal
import warnings

from glimmora_morph.signals import undisturbed

state = {}  # what the tasks read: set before the workers are forked, which inherit it
IN_FLIGHT = 2  # tasks a worker has queued: one to work on, one waiting
STOPPING = {signal.SIGINT, signal.SIGTERM}


class WorkerLost(Exception):
    """A worker process ended in the middle of the work (killed, or out of
    memory): reported in one line, exit status 2."""


def cores():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _quiet():
    # Signals to the command's process group (Ctrl-C at a terminal, a kill
    # of the group) reach the command's process alone, which stops the
    # workers between two tasks: a worker killed while it writes a result
    # leaves the pool's reader waiting for the rest of it for ever. The pool
    # itself still ends a worker with SIGTERM where another one died.
    os.setpgrp()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)  # a SIGTERM that waited ends it now
    try:  # and a worker ends with it, even when it is killed (Linux)
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _ready():
    return os.getpid()


class Workers:
    """`jobs` processes (none for one job: the work runs here) that map
    module-level functions over items in order; the keyword arguments are
    the state that the tasks read."""

    def __init__(self, jobs, tasks, **inputs):
        state.clear()
        state.update(inputs)
        self.jobs = max(1, min(jobs, tasks))
        self.pool = None
        if self.jobs == 1:
            return
        import concurrent.futures  # only where there are workers: it takes a while to import
        import multiprocessing
        if "fork" not in multiprocessing.get_all_start_methods():
            self.jobs = 1
            return
        self.pool = concurrent.futures.ProcessPoolExecutor(
            self.jobs, mp_context=multiprocessing.get_context("fork"), initializer=_quiet)
        # The workers are forked by the first task, here, before the pool's own
        # threads start: they begin as a copy of this process, whose other
        # threads (tqdm's monitor, a BLAS pool) hold no lock that they take.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            with undisturbed():
                # Forked with Ctrl-C and SIGTERM blocked, so that a signal that
                # comes before a worker has set its own handlers waits in the
                # kernel until it has: Python would drop it or defer it like
                # the command does, and a worker that outlives the SIGTERM by
                # which the pool ends its workers leaves the pool waiting for
                # it for ever.
                held = signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)
                try:
                    started = self.pool.submit(_ready)
                finally:
                    signal.pthread_sigmask(signal.SIG_SETMASK, held)
                started.result()

    def map(self, function, items):
        """function(item) for every item, in order, as an iterator."""
        if self.pool is None:
            yield from map(function, items)
            return
        from concurrent.futures.process import BrokenProcessPool
        waiting = collections.deque()
        # The pool's own locks are taken in `with` blocks of this thread: a
        # signal raised between a lock's acquiring and its block would leave
        # it held, and the pool's thread then waits for it for ever. Signals
        # wait until a task is handed out or a result taken.
        try:
            for item in items:
                with undisturbed():
                    waiting.append(self.pool.submit(function, item))
                if len(waiting) >= IN_FLIGHT * self.jobs:
                    yield self.taken(waiting)
            while waiting:
                yield self.taken(waiting)
        except BrokenProcessPool:
            raise WorkerLost("a worker process ended in the middle of the work (out of memory?): "
                             "try fewer --jobs") from None
        finally:
            for future in waiting:
                future.cancel()

    @staticmethod
    def taken(waiting):
        with undisturbed():
            return waiting.popleft().result()

    def drop(self, name):
        """Frees an input that no task to come reads (the workers keep their copies)."""
        state.pop(name, None)

    def close(self):
        """Stops the workers: a task under way is finished, no other started."""
        if self.pool is not None:
            self.pool.shutdown(wait=True, cancel_futures=True)
            self.pool = None
        state.clear()
