"""Work spread over the machine's cores: worker processes forked with the
work's inputs already in memory, tasks handed out in order, results taken
back in order with only a few in flight, so that memory stays that of a
few frames a worker whatever their number.

The workers ignore Ctrl-C and write no file: the command's own process
answers every signal, writes every file, and ends the workers when it
stops, so a run with workers ends as one without them does.
"""
import collections
import contextlib
import os
import signal
import warnings

state = {}  # what the tasks read: set before the workers are forked, which inherit it
IN_FLIGHT = 2  # tasks a worker has queued: one to work on, one waiting


def cores():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _quiet():
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the command's process answers Ctrl-C
    signal.signal(signal.SIGTERM, signal.SIG_DFL)  # and ends its workers so


def _run(task):
    function, item = task
    return function(item)


class Workers:
    """`jobs` processes (none for one job: the work runs here) that map a
    module-level function over items in order."""

    def __init__(self, jobs, tasks, **inputs):
        state.clear()
        state.update(inputs)
        self.jobs = max(1, min(jobs, tasks))
        self.pool = None
        if self.jobs > 1:
            import multiprocessing  # only where there are workers: it takes a while to import
        if self.jobs > 1 and "fork" in multiprocessing.get_all_start_methods():
            # The workers start with a copy of this process, threads aside (tqdm's
            # monitor, a BLAS pool): what they run takes no lock that those hold.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)
                self.pool = multiprocessing.get_context("fork").Pool(self.jobs, initializer=_quiet)
        else:
            self.jobs = 1

    def map(self, function, items):
        """function(item) for every item, in order, as an iterator."""
        if self.pool is None:
            yield from map(function, items)
            return
        waiting = collections.deque()
        for item in items:
            waiting.append(self.pool.apply_async(_run, ((function, item),)))
            if len(waiting) >= IN_FLIGHT * self.jobs:
                yield waiting.popleft().get()
        while waiting:
            yield waiting.popleft().get()

    def close(self):
        if self.pool is not None:
            with contextlib.suppress(Exception):
                self.pool.terminate()
                self.pool.join()
            self.pool = None
        state.clear()
