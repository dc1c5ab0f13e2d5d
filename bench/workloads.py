"""The calls whose instructions bench/instructions.py counts, run inside the
interpreter being measured, one workload per process:

    python workloads.py NAME [ICON_FOLDER OUTPUT_FOLDER]

Every counted stretch lies between two markers. The inputs are built
before the first, and a full garbage collection just before it empties the
young generations, so that the collections that the call's own objects set
off do the same work whatever ran before (pair_groups on 300 x 600 groups
counted 37.00 M to 37.25 M as the harness around it changed, and 36.29 M to
within 20 instructions with the collection). On qemu a marker is a system call
that no kernel knows (it fails with ENOSYS and changes nothing), which the
counting plugin arm32/icount.c sees; under callgrind it is a client request
of a small helper library (bench/callgrind-marks.c), whose path
GLIMMORA_CALLGRIND_MARKS gives. The last line of the output names the
stretches in the order of their numbers.
"""
import contextlib
import ctypes
import functools
import gc
import json
import os
import pathlib
import random
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from shapes import BLOBS, P, pairing_blob, points_of  # noqa: E402

glimmora = None  # imported by main(): bench/instructions.py reads the table here

MARKER_SYSCALL = 0x474C  # these two must match arm32/icount.c
MARKER_MAGIC = 0x676C696D
LABELS_LINE = "glimmora-labels "
# Quassel's icon into an audio CD's at 256 px: 42,188 into 40,243 pixels.
MORPH_PAIR = ("256x256/apps/quassel.png", "256x256/devices/media-optical-audio.png")
# The whole morph on more pairs (theme, from, to), counted by phase: icons
# of both themes at 256 and 48 px, and a full 256 x 256 photo into another
# cut to a disc (bench/photos.py).
MORPH_PAIRS = {
    "calculator → terminal": ("gnome", "256x256/apps/accessories-calculator.png",
                              "256x256/apps/utilities-terminal.png"),
    "face-smile → help-browser": ("gnome", "256x256/emotes/face-smile.png", "256x256/apps/help-browser.png"),
    "user-home → computer": ("gnome", "256x256/places/user-home.png", "256x256/devices/computer.png"),
    "printer → drive-harddisk": ("gnome", "256x256/devices/printer.png", "256x256/devices/drive-harddisk.png"),
    "odf → folder-pictures": ("oxygen", "256x256/mimetypes/odf.png", "256x256/places/folder-pictures.png"),
    "network-wired → server-database": ("oxygen", "256x256/devices/network-wired.png",
                                        "256x256/places/server-database.png"),
    "photo → photo disc": ("photos", "256x256/astronaut.png", "256x256/coffee-disc.png"),
    "48 px quassel → media-optical-audio": ("oxygen", "48x48/apps/quassel.png",
                                            "48x48/devices/media-optical-audio.png"),
    "48 px calculator → terminal": ("gnome", "48x48/apps/accessories-calculator.png",
                                    "48x48/apps/utilities-terminal.png"),
}


class Marks:
    """Numbered stretches; nested ones are allowed on qemu, where every
    marker reports the running count. callgrind zeroes and dumps its
    counters, so there only the outermost stretches are counted."""

    def __init__(self):
        self.labels = []
        self.depth = 0
        helper = os.environ.get("GLIMMORA_CALLGRIND_MARKS")
        if helper:
            lib = ctypes.CDLL(helper)
            self._begin, self._end = lib.glimmora_marks_begin, lib.glimmora_marks_end
            self._end.argtypes = [ctypes.c_char_p]
            self.mark = self._callgrind
        else:
            syscall = ctypes.CDLL(None, use_errno=True).syscall
            self.mark = functools.partial(syscall, MARKER_SYSCALL, MARKER_MAGIC)

    def _callgrind(self, number, phase):
        if self.depth == 1:
            if phase == 0:
                self._begin()
            else:
                self._end(self.labels[number].encode())

    def number(self, label):
        if label not in self.labels:
            self.labels.append(label)
        return self.labels.index(label)

    @contextlib.contextmanager
    def __call__(self, label):
        k = self.number(label)
        self.depth += 1
        self.mark(k, 0)
        try:
            yield
        finally:
            self.mark(k, 1)
            self.depth -= 1

    def wrap(self, label, f):
        k = self.number(label)
        mark = self.mark

        def counted(*args):
            self.depth += 1
            mark(k, 0)
            try:
                return f(*args)
            finally:
                mark(k, 1)
                self.depth -= 1
        return counted


def points(xy, colour):
    return [P(x, y, colour) for x, y in xy]


def blob_solve(which):
    a, b = dict(BLOBS)[which](20)  # 1,257 px discs, as bench/run.py
    return glimmora.solve, (points(a, (200, 100, 0)), points(b, (0, 100, 200)))


def random_solve(kind, columns=1000):
    rng = random.Random(1)
    return glimmora.solve, (points_of(kind, 1000, rng), points_of(kind, columns, rng))


def full_grid():
    rng = random.Random(2)  # as bench/run.py
    full = [P(x, y, (x, y, 0)) for x in range(256) for y in range(256)]
    rng.shuffle(full)
    return glimmora.divide_into_groups, (full,)


def interpolation():
    rng = random.Random(4)  # as bench/run.py, cut to 45,000 pairs
    pts = [P(x, y, (x, y, 7)) for x in range(256) for y in range(256)]
    targets = pts[:]
    rng.shuffle(targets)
    return glimmora.interpolate_point_pairs, (list(zip(pts, targets))[:45000], 0.37)


def small_groups():
    rng = random.Random(3)  # as bench/run.py: its second size
    for ns, nl in [(100, 300), (300, 600)]:
        s, l = [pairing_blob(rng) for _ in range(ns)], [pairing_blob(rng) for _ in range(nl)]
    return glimmora.pair_groups, (s, l)


def single_pixels():
    """The morph's nearest-neighbour use: one-pixel groups, 10,000 matched
    pixels and 2,000 surplus ones, positions distinct."""
    rng = random.Random(5)
    cells = rng.sample([(x, y) for x in range(256) for y in range(256)], 12000)
    groups = [[P(x, y, (x, y, 1))] for x, y in cells]
    return glimmora.pair_groups, (groups[:10000], groups[10000:])


def load_morph():
    """The morph of the wheel if it carries one, else examples/morph.py."""
    try:
        from glimmora_morph import cli as morph
    except ImportError:
        pass
    else:
        return morph
    try:  # a wheel from before the package was split by role
        from glimmora_morph import morph
    except ImportError:
        sys.path.insert(0, os.environ.get("GLIMMORA_MORPH_DIR", str(HERE.parent / "examples")))
        import morph
    return morph


def icon_points(icons):
    morph = load_morph()
    sprite = morph.Sprite(morph.read_image(icons["oxygen"] / MORPH_PAIR[0]), 128)
    return glimmora.divide_into_groups, (sprite.points,)


def old_pillow():
    """Pillow 8 (Debian 11's) names these constants only at module level;
    the enums of Pillow 9.1 have the same values."""
    from PIL import Image
    enums = {"Quantize": ["MEDIANCUT", "FASTOCTREE"], "Dither": ["NONE"], "Resampling": ["NEAREST", "LANCZOS"]}
    for enum, names in enums.items():
        if not hasattr(Image, enum):
            setattr(Image, enum, type(enum, (), {n: getattr(Image, n) for n in names}))


def split_frames(marks):
    """The frames' drawing counted by what it does (nested: ARM only)."""
    from glimmora_morph import png, render
    for owner, names, what in ((render, ("unpacked_rgba", "unpacked"), "results read"), (png, ("encoded",), "PNG files"),
                               (render.Renderer, ("alphas",), "alpha"), (render, ("fill",), "fill")):
        if name := next((n for n in names if hasattr(owner, n)), None):
            setattr(owner, name, marks.wrap(f"morph, frames: {what}", getattr(owner, name)))


def run_morph(marks, icons, out, pair=None, label="morph"):
    """The morph with its defaults (one job) on the icon pair, counted as a
    whole, by phase and (for the first pair) by glimmora function and what its
    frames do. Progress bars are off: they redraw by the clock, which no count may depend on."""
    old_pillow()
    import tqdm

    class Quiet(tqdm.tqdm):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **{**kwargs, "disable": True})

    tqdm.tqdm = Quiet  # before the morph's "from tqdm import tqdm"
    morph = load_morph()
    with contextlib.suppress(ImportError):  # a morph with a display of its own: always quiet
        from glimmora_morph import progress
        start = progress.start
        progress.start = lambda steps, quiet=False, stream=None: start(steps, True, stream)
    counted = {name: getattr(glimmora, name) if pair else marks.wrap(f"morph, {name}", getattr(glimmora, name))
               for name in glimmora.__all__}
    wrapped = type(sys)("glimmora")
    wrapped.__dict__.update(counted)
    for module in list(sys.modules.values()):
        if module is morph or getattr(module, "__name__", "").startswith("glimmora_morph"):
            if getattr(module, "glimmora", None) is glimmora:
                module.glimmora = wrapped
            for name, f in counted.items():
                if getattr(module, name, None) is getattr(glimmora, name):
                    setattr(module, name, f)

    if not pair and morph.__name__.startswith("glimmora_morph"):  # not examples/morph.py
        split_frames(marks)

    class Clock(morph.Clock):
        @contextlib.contextmanager
        def __call__(self, phase):
            with marks(f"morph, {phase}"), super().__call__(phase):
                yield

    theme, source, target = pair or ("oxygen",) + MORPH_PAIR
    argv = ["--from", str(icons[theme] / source), "--to", str(icons[theme] / target), "--out", str(out)]
    if hasattr(morph, "parser") and "--jobs" in morph.parser().format_help():
        argv += ["--jobs", "1"]
    with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
        gc.collect()
        with marks(label):
            morph.main(argv, Clock())


# name: (what it is, inputs from the icon folder or None). A workload that
# makes (function, arguments) is counted as one call; the others count
# themselves.
WORKLOADS = {
    "solve disc to square": ("1,257 x 1,225 px", lambda _: blob_solve("disc to square")),
    "solve disc to shifted disc": ("1,257 x 1,257 px", lambda _: blob_solve("disc to shifted disc")),
    "solve uniform": ("1,000 x 1,000 points", lambda _: random_solve("uniform")),
    "solve clustered": ("1,000 x 1,000 points in 8 clusters", lambda _: random_solve("clustered")),
    "solve tie-heavy": ("1,000 x 1,000 points on 8 x 8", lambda _: random_solve("tie-heavy")),
    "solve clustered rectangle": ("1,000 x 2,000 points in 8 clusters", lambda _: random_solve("clustered", 2000)),
    "divide_into_groups icon": ("42,188-px icon", icon_points),
    "divide_into_groups full grid": ("256 x 256, shuffled", lambda _: full_grid()),
    "interpolate_point_pairs": ("45,000 pairs", lambda _: interpolation()),
    "pair_groups small groups": ("300 x 600 groups", lambda _: small_groups()),
    "pair_groups one-pixel groups": ("10,000 x 2,000 groups", lambda _: single_pixels()),
    "morph": ("256 px, 42,188 -> 40,243 px", None),
}
WORKLOADS.update({f"morph {name}": ("whole morph", None) for name in MORPH_PAIRS})
NEEDS_ICONS = {"divide_into_groups icon"} | {name for name in WORKLOADS if name.startswith("morph")}


def uses_solver(name):
    return name.startswith("solve") or name.startswith("morph")


def main():
    global glimmora
    import glimmora
    name = sys.argv[1]
    # The icon folders as theme=folder,theme=folder...
    icons = dict(item.split("=", 1) for item in sys.argv[2].split(",")) if len(sys.argv) > 2 and sys.argv[2] else {}
    icons = {theme: pathlib.Path(folder) for theme, folder in icons.items()}
    marks = Marks()
    with marks("empty"):  # the markers' own cost, taken off every stretch
        pass
    if name.startswith("morph"):
        out = pathlib.Path(sys.argv[3])
        run_morph(marks, icons, out, MORPH_PAIRS.get(name[len("morph "):]), name)
    else:
        f, args = WORKLOADS[name][1](icons)
        gc.collect()
        with marks(name):
            f(*args)
        if name == "divide_into_groups icon":  # a later call in the same process
            gc.collect()
            with marks(name + ", later call"):
                f(*args)
    print(LABELS_LINE + json.dumps(marks.labels))


if __name__ == "__main__":
    main()
