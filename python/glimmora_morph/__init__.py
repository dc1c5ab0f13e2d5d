"""glimmora-morph: morphs one pixel image into another with glimmora, into an
animated GIF and every frame as a PNG (`glimmora-morph --help`).

The command line lives in glimmora_morph.cli; the morph needs Pillow, NumPy and tqdm:
`pip install "glimmora[morph]"`, or the system's python3-pil, python3-numpy
and python3-tqdm seen from a venv made with --system-site-packages.
"""
import sys

__all__ = ["main"]

NEEDS = {"PIL": "Pillow", "numpy": "NumPy", "tqdm": "tqdm"}


def main(argv=None):
    """The command line: exit status 0, or 2 with one line on standard error
    for bad input or output that cannot be written, 130 on Ctrl-C."""
    try:
        from glimmora_morph import cli
    except KeyboardInterrupt:  # while NumPy and Pillow load, before cli.main says the same
        print("glimmora-morph: interrupted", file=sys.stderr)
        return 130
    except ModuleNotFoundError as e:
        if e.name not in NEEDS:
            raise
        print(f"glimmora-morph: {NEEDS[e.name]} is missing: pip install \"glimmora[morph]\", or on Debian and "
              f"Raspberry Pi OS: apt install python3-pil python3-numpy python3-tqdm", file=sys.stderr)
        return 1
    return cli.main(argv)
