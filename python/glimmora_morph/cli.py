"""Morph one pixel image into another with glimmora: an animated GIF and
every frame as a PNG.

Both images are read as RGBA and centred on one canvas of the larger width
and the larger height; each may be at most 256 x 256 pixels. A pixel is
visible when its alpha is at least --alpha-threshold; every other pixel is
background and takes no part. Visible pixels keep their own alpha, so soft
edges stay soft. Images are turned upright as their EXIF orientation says;
of an animated image the first frame is used; 16- and 32-bit greyscale is
scaled to 8 bits, floating-point greyscale from 0-1 to 0-255.

The steps, as a user of the module chains them:
  1. divide_into_groups splits each image into 8-connected blobs (it seeds
     blobs only in columns 0-63, so the grid is turned by 64 columns at a
     time until every pixel belongs to a blob);
  2. pair_groups attaches every blob of the image with more blobs to the
     nearest blob of the other; a blob that receives nothing joins the
     nearest blob that did;
  3. coarse to fine: the smaller blob of each pair is laid over the larger
     (scaled and shifted so that both have the same centre and spread),
     both are cut in that shared layout into chunks of at most --chunk
     pixels (both sides along the same lines), each chunk is laid over its
     partner once more, and solve pairs the two layouts one to one; a
     surplus pixel travels with the nearest pixel of the other side in the
     shared layout (found by pair_groups). Neighbours thus travel together
     and the chunks' borders do not show;
  4. interpolate_point_pairs places every pixel of every frame; the alpha
     channel is blended beside it by the same arithmetic. Where moving
     pixels drift apart they leave thin gaps: in the in-between frames a
     background pixel whose neighbours above and below, or left and right,
     are both visible, and every pinhole of up to 2 x 2 pixels inside a
     shape, takes the mean colour of its visible neighbours (two rounds).
     The first and the last frame are the two images exactly.

Every file is written under its name with ".partial" and renamed when
complete; Ctrl-C ends the run (exit status 130) and, like SIGTERM, removes
the unfinished file.
"""
import argparse
import contextlib
import gc
import os
import pathlib
import signal
import sys
import time

from glimmora_morph.folder import LIST, Folder, Interrupts, Refused, frame_names
from glimmora_morph.output import CannotWrite, write_frames, write_gif
from glimmora_morph.pixels import Sprite
from glimmora_morph.plan import plan
from glimmora_morph.reading import BadInput, centred, one_line, read_image
from glimmora_morph.render import Renderer
from glimmora_morph.workers import Workers, WorkerLost, cores

IMAGES = pathlib.Path(__file__).resolve().parent / "images"  # the bundled pair
MAX_FRAMES = 10_000


def colour(text):
    try:
        from PIL import ImageColor
        return ImageColor.getrgb(text)[:3]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a colour: {text!r}") from None


def int_between(low, high):
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is not between {low} and {high}")
        return value
    return parse


class HelpFormatter(argparse.ArgumentDefaultsHelpFormatter, argparse.RawDescriptionHelpFormatter):
    def _get_help_string(self, action):
        # An option whose default None means "see FROM" says its default itself.
        return action.help if action.default is None else super()._get_help_string(action)


def parser():
    p = argparse.ArgumentParser(prog="glimmora-morph", description=__doc__, formatter_class=HelpFormatter)
    p.add_argument("source_arg", nargs="?", type=pathlib.Path, metavar="FROM",
                   help="the image to start from (PNG or anything Pillow reads; default: the bundled sunrise.png)")
    p.add_argument("target_arg", nargs="?", type=pathlib.Path, metavar="TO",
                   help="the image to end with (default: the bundled night.png)")
    p.add_argument("--from", dest="source", type=pathlib.Path, metavar="IMAGE", help="the same as FROM")
    p.add_argument("--to", dest="target", type=pathlib.Path, metavar="IMAGE", help="the same as TO")
    p.add_argument("--frames", type=int_between(2, MAX_FRAMES), default=24,
                   # Measured with two 256 x 256 icons of 38,000 and 41,000 visible pixels: 24 frames
                   # 90 MB, 300 frames 153 MB, 2,000 frames 154 MB (max RSS; 0.6 GB of files).
                   help=f"number of frames, the two images included, at most {MAX_FRAMES:,}. Each frame goes "
                        "to disk as it is made, so memory does not grow with the number: about 160 MB for two "
                        "256 x 256 images, which take about 0.3 MB of disk per frame (PNG and GIF, at the "
                        "default --scale)")
    p.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out"), metavar="DIR",
                   help="folder for frame_NNN.png (RGBA, canvas size) and morph.gif. The files that "
                        f"earlier runs wrote there (listed in its {LIST}) are removed, no other file: one "
                        "under a name the run writes that it did not write, or an input, stops it before the work")
    p.add_argument("--alpha-threshold", type=int_between(0, 255), default=128, metavar="ALPHA",
                   help="a pixel is visible when its alpha is at least this; others are background")
    p.add_argument("--chunk", type=int_between(2, 100_000), default=8, metavar="PIXELS",
                   help="pixels a side of the chunks that one solve matches (where the two "
                        "sides lie apart, at a shape's rim, up to 16 times as many)")
    p.add_argument("--scale", type=int_between(1, 16), default=2,
                   help="GIF pixels per image pixel (the PNG frames stay at canvas size)")
    p.add_argument("--background", type=colour, default="#0c0c18", metavar="COLOUR",
                   help="GIF background behind transparent and soft pixels")
    p.add_argument("--duration", type=int_between(10, 10_000), default=80, metavar="MS",
                   help="time per in-between frame in the GIF; the two images stay 600 ms")
    p.add_argument("--jobs", type=int_between(1, 256), metavar="N",
                   help="processes that draw the frames and the GIF's frames (default: every core)")
    return p


def images(p, args):
    """FROM and TO, given as arguments or as options, or the bundled images."""
    chosen = []
    for positional, option, name, default in ((args.source_arg, args.source, "from", "sunrise.png"),
                                              (args.target_arg, args.target, "to", "night.png")):
        if positional is not None and option is not None:
            p.error(f"{name.upper()} given twice: {positional} and --{name} {option}")
        chosen.append(positional or option or IMAGES / default)
    return chosen


def load(args):
    """Both images as sprites on one canvas."""
    source, target = read_image(args.source), read_image(args.target)
    height = max(source.shape[0], target.shape[0])
    width = max(source.shape[1], target.shape[1])
    sprites = []
    for path, rgba in ((args.source, source), (args.target, target)):
        sprite = Sprite(centred(rgba, width, height), args.alpha_threshold)
        if not len(sprite):
            raise BadInput(f"{path}: no visible pixel (none has an alpha of at least {args.alpha_threshold})")
        sprites.append(sprite)
    return sprites


class Clock:
    """Seconds spent in each phase, by name."""

    def __init__(self):
        self.seconds = {}

    @contextlib.contextmanager
    def __call__(self, phase):
        start = time.perf_counter()
        try:
            yield
        finally:
            self.seconds[phase] = self.seconds.get(phase, 0.0) + time.perf_counter() - start


class Terminated(BaseException):
    """SIGTERM, raised where the work is, so that it stops as on Ctrl-C."""


@contextlib.contextmanager
def stoppable():
    """The first Ctrl-C (KeyboardInterrupt) or SIGTERM (Terminated) stops
    the work; later ones are ignored, so that nothing interrupts the
    removal of unfinished files. A signal that the caller ignores stays
    ignored. Yields the list of the signals that came."""
    def stop(signum, frame):
        came.append(signum)
        for name in handlers:
            signal.signal(name, signal.SIG_IGN)
        if not Interrupts.held:
            raise stopped(signum)
        Interrupts.pending = stopped(signum)  # raised when the file's step is done

    came, handlers = [], {}
    for name, default in ((signal.SIGINT, signal.default_int_handler), (signal.SIGTERM, signal.SIG_DFL)):
        if signal.getsignal(name) is default:
            handlers[name] = default
    try:
        for name in handlers:
            signal.signal(name, stop)
    except ValueError:  # not the main thread: signals go elsewhere
        handlers = {}
    try:
        yield came
    finally:
        Interrupts.pending = None
        for name, default in handlers.items():
            signal.signal(name, default)


def stopped(signum):
    return KeyboardInterrupt() if signum == signal.SIGINT else Terminated()


def main(argv=None, clock=None):
    """The command line; exit status 0, 2 for bad input, 130 on Ctrl-C. On
    SIGTERM the process ends by that signal, its unfinished files removed."""
    p = parser()
    try:
        with stoppable() as came:
            try:
                code = run(p, argv, clock)
            except (Exception, SystemExit):
                # NumPy 1.19 swallows any exception raised while it looks
                # for the array interface of an image, KeyboardInterrupt
                # too, and the work then fails on another error: the
                # signal still decides how the run ends.
                if not came:
                    raise
                raise stopped(came[0]) from None
            if came:  # swallowed, and the work went on to its end
                raise stopped(came[0])
            return code
    except KeyboardInterrupt:
        end_progress()
        p.exit(130, f"{p.prog}: interrupted\n")
    except Terminated:
        end_progress()
        sys.stderr.write(f"{p.prog}: terminated\n")
        sys.stderr.flush()
        os.kill(os.getpid(), signal.SIGTERM)  # the default action, restored above
        return 128 + signal.SIGTERM


def end_progress():
    """Closes the progress bars that an interrupt left open (one still
    starting, one of a loop that it left), each ending its line, so that
    the last line says why the run ended."""
    from tqdm import tqdm
    for bar in list(getattr(tqdm, "_instances", ())):
        # A bar stopped as it started has (most likely) shown itself, but
        # lacks what close needs to end its line.
        starting = hasattr(bar, "sp") and not hasattr(bar, "last_print_t")
        with contextlib.suppress(Exception):
            bar.close()
        if starting:
            sys.stderr.write("\n")
    # A bar stopped in the middle of drawing itself (out of reach above)
    # leaves its line open: the message starts a line of its own all the
    # same, over the bar on a terminal.
    with contextlib.suppress(Exception):
        sys.stderr.write("\r\x1b[K" if sys.stderr.isatty() else "\r")


def printable(text, stream):
    """`text` as `stream` can print it: what its encoding lacks (a folder
    name in another encoding than the locale's) escaped, not a failure."""
    encoding = getattr(stream, "encoding", None) or "utf-8"
    return text.encode(encoding, "backslashreplace").decode(encoding)


def run(p, argv, clock):
    args = p.parse_args(argv)
    args.source, args.target = images(p, args)
    args.jobs = args.jobs or cores()
    clock = clock or Clock()
    # The work makes hundreds of thousands of tuples (Points, glimmora's
    # results) and no reference cycles, which Python's cycle collector would
    # traverse again and again: it is off until the work is done.
    collecting = gc.isenabled()
    gc.disable()
    folder = Folder(args.out)
    try:
        with clock("reading"):
            a, b = load(args)
        with contextlib.ExitStack() as cleanup:
            try:
                cleanup.callback(folder.close)
                folder.prepare(frame_names(args.frames) + ["morph.gif"], (args.source, args.target))
                # Opened now, so that a folder we cannot write to is found before the work.
                file = cleanup.enter_context(folder.writing("morph.gif"))
            except OSError as e:
                raise CannotWrite(f"{args.out}: cannot write there ({e.strerror or one_line(e)})") from None
            ia, ib = plan(a, b, args.chunk, clock)
            with clock("frames"):
                # One set of workers for both steps, started once: each has the renderer.
                workers = cleanup.enter_context(contextlib.closing(
                    Workers(args.jobs, args.frames, renderer=Renderer(a, b, ia, ib, args.alpha_threshold))))
                paths, palette = write_frames(workers, args.frames, folder, args.background)
                workers.drop("renderer")
            with clock("gif"):
                write_gif(workers, file, paths, palette, args)
    except (BadInput, CannotWrite, Refused, WorkerLost) as e:
        p.exit(2, f"{p.prog}: error: {e}\n")
    finally:
        if collecting:
            gc.enable()
    try:
        print(printable(f"wrote {args.out / 'morph.gif'} and {args.frames} frames: {len(a)} pixels into {len(b)}, "
                        f"{len(ia)} moving pixels, {sum(clock.seconds.values()):.1f} s", sys.stdout), flush=True)
    except BrokenPipeError:
        # Nobody reads the summary (`glimmora-morph | head -0`); the work is
        # done. Standard output goes nowhere, so that exit has nothing to flush.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0


if __name__ == "__main__":
    sys.exit(main())
