"""The command line of the morph: reads the two images, plans the pixels'
travel with glimmora, and writes the frames and the animation. How the
morph works: docs/morph.md in the source repository.
"""
import contextlib
import gc
import os
import pathlib
import sys
import time

from glimmora_morph import adjust, animation, output, signals, streams
from glimmora_morph import progress as display
from glimmora_morph.folder import OURS, Folder, Refused, frame_names
from glimmora_morph.options import parser
from glimmora_morph.output import CannotWrite
from glimmora_morph.pixels import Sprite
from glimmora_morph.plan import plan
from glimmora_morph.reading import BadInput, centred, one_line, read_image
from glimmora_morph.render import Renderer
from glimmora_morph.target import Target
from glimmora_morph.workers import WorkerLost, Workers, cores

IMAGES = pathlib.Path(__file__).resolve().parent / "images"  # the bundled pair


def images(p, args):
    """FROM and TO, given as arguments or as options, or the bundled images."""
    chosen = []
    for positional, option, name in ((args.source_arg, args.source, "from"), (args.target_arg, args.target, "to")):
        if positional is not None and option is not None:
            p.error(f"{name.upper()} given twice: {positional} and --{name} {option}")
        chosen.append(positional or option)
    if chosen == [None, None]:
        return IMAGES / "sunrise.png", IMAGES / "night.png"
    if None in chosen:
        # Morphing into a bundled image would be a surprise: more likely TO was forgotten.
        given, missing = (chosen[0], "TO") if chosen[1] is None else (chosen[1], "FROM")
        p.error(f"{missing} is missing: {given} is the only image given (with neither, the bundled pair morphs)")
    return chosen


def load(args):
    """Both images as sprites on one canvas."""
    images = []
    with display.bar(2, "reading", "image") as step:
        for path in (args.source, args.target):
            rgba = read_image(path, args.fit)
            if adjust.opaque(rgba):
                if args.key_out:
                    rgba = adjust.keyed_out(rgba, path, args.key_tolerance)
                else:
                    adjust.untransparent_notice(path)
            images.append(rgba)
            step.update(1)
    source, target = images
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


def main(argv=None, clock=None):
    """The command line; exit status 0, 2 for bad input, 130 on Ctrl-C, 1
    where standard output cannot take what it prints. On SIGTERM the
    process ends by that signal, its unfinished files removed."""
    streams.fill_closed()
    p = parser()
    stdout = None
    try:
        with streams.tolerant("stderr"), streams.tolerant("stdout", complain=True) as stdout:
            code = stoppable_run(p, argv, clock)
    except SystemExit as exit:
        if stdout is not None and stdout.failed and exit.code in (0, None):  # --help into a full disk
            sys.exit(1)
        raise
    return 1 if stdout.failed and code == 0 else code


def stoppable_run(p, argv, clock):
    """run(), which the first Ctrl-C or SIGTERM stops with one line."""
    try:
        with signals.stoppable() as came:
            try:
                code = run(p, argv, clock)
            except (Exception, SystemExit):
                # NumPy 1.19 swallows any exception raised while it looks
                # for the array interface of an image, KeyboardInterrupt
                # too, and the work then fails on another error: the
                # signal still decides how the run ends.
                if not came:
                    raise
                raise signals.stopped(came[0]) from None
            if came:  # swallowed, and the work went on to its end
                raise signals.stopped(came[0])
            return code
    except KeyboardInterrupt:
        say_why_it_stopped(f"{p.prog}: interrupted")
        sys.exit(130)
    except signals.Terminated:
        say_why_it_stopped(f"{p.prog}: terminated")
        return signals.die_of_sigterm()


def say_why_it_stopped(line):
    with contextlib.suppress(Exception):
        end_progress()
    streams.say(line)


def end_progress():
    """Ends the progress display's line, so that the last line says why the run ended."""
    display.end()


def placed(p, args):
    """Where the animation goes: True where the output folder holds it as
    morph.gif (its list covers it), False where it is a file of its own."""
    default = args.out / "morph.gif"
    if args.animation is None:
        args.animation = default
        return True
    if os.path.abspath(args.animation) == os.path.abspath(default):
        return True
    if os.path.abspath(args.animation.parent) == os.path.abspath(args.out) and OURS.fullmatch(args.animation.name):
        p.error(f"argument --animation: {args.animation}: a name the morph gives its frames")
    return False


def steps(args):
    """The steps of the run, as the progress display counts them."""
    if args.animation.suffix.lower() != ".gif":
        return ["reading", "grouping", "matching", "frames"]
    return ["reading", "grouping", "matching", "palette" if args.no_frames else "frames", "animation"]


def run(p, argv, clock):
    args = p.parse_args(argv)
    args.source, args.target = images(p, args)
    in_folder = placed(p, args)
    if args.animation.suffix.lower() == ".webp" and not animation.writes_webp():
        p.exit(2, f"{p.prog}: error: {args.animation}: this Pillow writes no WebP (it was built without "
                  "libwebp): name a .gif or .png, or use a Pillow with WebP\n")
    args.jobs = args.jobs or cores()
    display.start(steps(args), args.quiet)
    clock = clock or Clock()
    # The work makes hundreds of thousands of tuples (Points, glimmora's
    # results) and no reference cycles, which Python's cycle collector would
    # traverse again and again: it is off until the work is done.
    collecting = gc.isenabled()
    folder = Folder(args.out) if in_folder or not args.no_frames else None
    inputs = (args.source, args.target)
    try:
        gc.disable()
        with clock("reading"):
            a, b = load(args)
        with contextlib.ExitStack() as cleanup:
            try:
                if folder is not None:
                    cleanup.callback(folder.close)
                    names = [] if args.no_frames else frame_names(args.frames)
                    folder.prepare(names + (["morph.gif"] if in_folder else []), inputs)
                if in_folder:
                    # Opened now, so that a folder we cannot write to is found before the work.
                    file = cleanup.enter_context(folder.writing("morph.gif"))
            except OSError as e:
                raise CannotWrite(f"{args.out}: cannot write there ({e.strerror or one_line(e)})") from None
            if not in_folder:
                try:
                    target = Target(args.animation)
                    target.prepare(inputs)
                    file = cleanup.enter_context(target.writing())
                except OSError as e:
                    raise CannotWrite(f"{args.animation}: cannot write it ({e.strerror or one_line(e)})") from None
            pixels_a, pixels_b = plan(a, b, args.chunk, clock)  # pixel numbers of a and of b, pair by pair
            # One set of workers for every step, started once: each has the renderer.
            workers = cleanup.enter_context(contextlib.closing(Workers(
                args.jobs, args.frames, renderer=Renderer(a, b, pixels_a, pixels_b, args.alpha_threshold))))
            write(workers, folder, file, args, clock)
    except (BadInput, CannotWrite, Refused, WorkerLost) as e:
        display.end()
        streams.say(f"{p.prog}: error: {e}")
        sys.exit(2)
    finally:
        if collecting:
            gc.enable()
    display.end()
    frames = "" if args.no_frames else f" and {args.frames} frames" + ("" if in_folder else f" in {args.out}")
    streams.summary(f"wrote {args.animation}{frames}: {len(a)} pixels into {len(b)}, "
                    f"{len(pixels_a)} moving pixels, {sum(clock.seconds.values()):.1f} s")
    return 0


def write(workers, folder, file, args, clock):
    """The frames (unless --no-frames) and the animation into `file`, the
    frames drawn by the workers."""
    count = args.frames
    if args.animation.suffix.lower() == ".gif":
        with clock("frames"):
            if args.no_frames:
                palette = output.sampled_palette(workers, count, args.background)
                frames = output.on_palette_as_drawn(workers, count, palette, args.background)
            else:
                frames, palette = output.write_frames(workers, count, folder, args.background)
                workers.drop("renderer")  # the frames are on disk: no task to come draws one
                frames = output.read_back(workers, frames, palette, args.background)
        with clock("gif"):
            output.write_gif(file, frames, count, args)
        return
    frames = output.for_animation(workers, count, folder, args)
    with clock("frames"):
        output.write_animation(file, frames, count, args, desc="frames")


if __name__ == "__main__":
    sys.exit(main())
