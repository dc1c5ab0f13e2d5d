"""The morph's progress on standard error: one display for the whole run.

On a terminal it is one line, redrawn in place a few times a second: the
step of the run ("[3/5] matching") and tqdm's bar for it. Anywhere else (a
log, CI, cron) it writes whole lines, at most one every LOG_INTERVAL seconds,
and none at all for a run shorter than that: no carriage return ever
reaches a log. Notices (an image scaled down, one without transparency) are
lines of their own, above the bar. A standard error that is closed, full or
a broken pipe turns the display off; the work goes on without it.
"""
import os
import sys
import time

from tqdm import tqdm

TERMINAL_INTERVAL = 0.1  # seconds between two redraws of the bar on a terminal
LOG_INTERVAL = 5.0  # seconds between two lines of progress in a log
CLEAR = "\r\x1b[K"  # back to the start of the line, and the line erased


class Display:
    """Progress of the steps named in `steps`, in their order, written to
    `stream` (standard error by default); `quiet`: nothing but errors."""

    def __init__(self, steps=(), stream=None, quiet=False):
        self.stream = sys.stderr if stream is None else stream
        self.steps = list(steps)
        self.on = not quiet and self.stream is not None
        self.terminal = self.on and self._isatty()
        self.started = self.last = time.monotonic()
        self.shown = False  # a bar is on the terminal's current line
        self.step = None

    def _isatty(self):
        try:
            return self.stream.isatty()
        except Exception:
            return False

    def _write(self, text):
        if not self.on:
            return
        try:
            self.stream.write(text)
            self.stream.flush()
        except Exception:
            # Closed, full, a pipe nobody reads: progress is not worth the work.
            self.on = False

    def bar(self, total, desc, unit):
        """The step `desc`, which counts `total` `unit`s."""
        self.step = Step(self, desc, total, unit)
        self.step.update(0)
        return self.step

    def draw(self, step, done=False):
        if not self.on:
            return
        now = time.monotonic()
        if self.terminal:
            if done or now - self.last >= TERMINAL_INTERVAL or not self.shown:
                self.last = now
                self._write(CLEAR + self._meter(step, now))
                self.shown = True
        elif now - self.last >= LOG_INTERVAL and not done:
            self.last = now
            units = step.unit + ("es" if step.unit.endswith("s") else "s")
            self._write(f"glimmora-morph: {self._place(step)}{step.desc}: {step.n:,} of {step.total:,} "
                        f"{units}, {now - self.started:.0f} s\n")

    def _place(self, step):
        if step.desc in self.steps:
            return f"[{self.steps.index(step.desc) + 1}/{len(self.steps)}] "
        return ""

    def _meter(self, step, now):
        try:
            width = os.get_terminal_size(self.stream.fileno()).columns or 80  # 0: a terminal that does not say
        except Exception:
            width = 80
        return tqdm.format_meter(step.n, step.total, now - step.started, ncols=max(width - 1, 20),
                                 prefix=self._place(step) + step.desc, unit=step.unit)

    def notice(self, text):
        """`text` as a line of its own (the bar, if any, redrawn after it)."""
        self.end()
        self._write(text + "\n")
        if self.step is not None and not self.step.closed:
            self.draw(self.step, done=True)

    def end(self):
        """The terminal's line cleared of the bar: what is written next starts a line."""
        if self.shown:
            self.shown = False
            self._write(CLEAR)


class Step:
    """One step of the run, as far as it has come; used as tqdm is (update,
    n, close, a context manager)."""

    def __init__(self, display, desc, total, unit):
        self.display, self.desc, self.total, self.unit = display, desc, max(int(total), 0), unit
        self.n = 0
        self.closed = False
        self.started = time.monotonic()

    def update(self, count=1):
        self.n += count
        self.display.draw(self)

    def close(self):
        if not self.closed:
            self.closed = True
            self.display.draw(self, done=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# The display of the run in progress: the command line sets it.
current = Display(quiet=True)


def start(steps, quiet=False, stream=None):
    global current
    current.end()
    current = Display(steps, stream, quiet)
    return current


def bar(total, desc, unit):
    return current.bar(total, desc, unit)


def notice(text):
    current.notice(text)


def end():
    current.end()
