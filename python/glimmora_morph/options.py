"""The command line's options: every option of the morph, its default
and its range, and a help that fits one screen.
"""
import argparse
import pathlib

MAX_FRAMES = 10_000
LOOPS = ("bounce", "forward", "once")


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
    def __init__(self, prog):
        super().__init__(prog, max_help_position=27)

    def _get_help_string(self, action):
        # An option without a default, or a flag, says no "(default: ...)".
        return action.help if action.default in (None, False) else super()._get_help_string(action)


DESCRIPTION = "Morphs one pixel image into another: an animation, and every frame as a PNG."
EXAMPLE = """example:
  glimmora-morph cat.png dog.png --animation cat2dog.webp --no-frames
How the morph works, and every option at length: docs/morph.md."""
FORMATS = (".gif", ".png", ".webp")


def colour(text):
    if text.strip().lower() == "transparent":
        return None
    try:
        from PIL import ImageColor
        return ImageColor.getrgb(text)[:3]
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a colour: {text!r}") from None


def animation_file(text):
    path = pathlib.Path(text)
    if path.suffix.lower() not in FORMATS or not path.stem:
        raise argparse.ArgumentTypeError(f"{text}: not a name ending in .gif, .png (APNG) or .webp")
    return path


def version():
    from importlib import metadata
    try:
        number = metadata.version("glimmora")
    except metadata.PackageNotFoundError:
        number = "unknown"
    return f"glimmora-morph {number} (glimmora {number})"  # one distribution holds both


def parser():
    p = argparse.ArgumentParser(prog="glimmora-morph", usage="%(prog)s [options] FROM TO", description=DESCRIPTION,
                                epilog=EXAMPLE, formatter_class=HelpFormatter)
    p.add_argument("source_arg", nargs="?", type=pathlib.Path, metavar="FROM",
                   help="the image to start from (PNG, JPEG, ...)")
    p.add_argument("target_arg", nargs="?", type=pathlib.Path, metavar="TO",
                   help="the image to end with (neither: the bundled pair)")
    p.add_argument("--version", action="version", version=version(), help="the version, and glimmora's")
    p.add_argument("--from", dest="source", type=pathlib.Path, metavar="IMAGE", help="the same as FROM")
    p.add_argument("--to", dest="target", type=pathlib.Path, metavar="IMAGE", help="the same as TO")
    p.add_argument("--animation", type=animation_file, metavar="FILE",
                   help=".gif, .png or .webp (default: morph.gif in DIR)")
    p.add_argument("--out", type=pathlib.Path, default=pathlib.Path("out"), metavar="DIR",
                   help="folder of the frames, frame_NNN.png")
    p.add_argument("--no-frames", action="store_true", help="the animation alone, no PNG frames")
    p.add_argument("--frames", type=int_between(2, MAX_FRAMES), default=24, metavar="N",
                   help="frames, the two images included")
    p.add_argument("--loop", choices=LOOPS, default="bounce", metavar="MODE", help="bounce, forward or once")
    p.add_argument("--hold", type=int_between(10, 10_000), default=600, metavar="MS",
                   help="time of the first and last frame")
    p.add_argument("--duration", type=int_between(10, 10_000), default=80, metavar="MS",
                   help="time of every other frame")
    p.add_argument("--scale", type=int_between(1, 16), default=2, metavar="N",
                   help="animation pixels per image pixel")
    p.add_argument("--background", type=colour, default="#0c0c18", metavar="COLOUR",
                   help="the animation's, or transparent")
    p.add_argument("--fit", action="store_true", help="scale images larger than 256 x 256 down to fit")
    p.add_argument("--key-out", action="store_true",
                   help="make the background of an opaque image clear")
    p.add_argument("--key-tolerance", type=int_between(0, 255), default=40, metavar="N",
                   help="its distance from the corners' colour")
    p.add_argument("--alpha-threshold", type=int_between(0, 255), default=128, metavar="ALPHA",
                   help="the least alpha of a visible pixel")
    p.add_argument("--chunk", type=int_between(2, 100_000), default=8, metavar="PIXELS",
                   help="pixels a side that one solve matches")
    p.add_argument("--jobs", type=int_between(1, 256), metavar="N",
                   help="processes that draw frames (default: every core)")
    p.add_argument("--quiet", action="store_true", help="nothing on standard error but errors")
    return p
