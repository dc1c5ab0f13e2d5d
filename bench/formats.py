"""The size of the morph's animation in each format (GIF, APNG, WebP) and
with either background, for one pair of 256-px icons at the defaults, as
each given interpreter's Pillow writes it. Each interpreter is a command
(split as a shell would), so one under emulation can be measured too.
Prints the table and puts it in bench/results.md.

    python bench/formats.py ICON_FOLDER PYTHON [PYTHON...]

e.g. `python bench/formats.py ~/.cache/glimmora-icons/root/usr/share/icons/oxygen/base
.venv/bin/python "qemu-arm -L SYSROOT build/arm32-venv/bin/python"`
"""
import pathlib
import shlex
import subprocess
import sys
import tempfile

import results

PAIR = ("256x256/apps/quassel.png", "256x256/devices/media-optical-audio.png")
FORMATS = ("gif", "png", "webp")
NAMES = {"gif": "GIF", "png": "APNG", "webp": "WebP"}
BACKGROUNDS = ("#0c0c18", "transparent")
VERSIONS = "import platform, PIL; print(platform.machine(), PIL.__version__)"


def sizes(python, icons, folder):
    """{(format, background): bytes} of the animations that `python` writes."""
    found = {}
    for background in BACKGROUNDS:
        for kind in FORMATS:
            path = folder / f"morph-{len(found)}.{kind}"
            subprocess.run(python + ["-m", "glimmora_morph", str(icons / PAIR[0]), str(icons / PAIR[1]), "--quiet",
                                     "--no-frames", "--background", background, "--animation", str(path)],
                           check=True, stdout=subprocess.DEVNULL)
            found[kind, background] = path.stat().st_size
    return found


def main():
    icons, pythons = pathlib.Path(sys.argv[1]), [shlex.split(p) for p in sys.argv[2:]]
    header = "| machine | Pillow | " + " | ".join(f"{NAMES[k]}, {b}" for b in BACKGROUNDS
                                                   for k in FORMATS) + " |"
    rows = [header, "|" + "---|" * (2 + len(FORMATS) * len(BACKGROUNDS))]
    with tempfile.TemporaryDirectory() as folder:
        for python in pythons:
            machine, pillow = subprocess.run(python + ["-c", VERSIONS], check=True, capture_output=True,
                                             text=True).stdout.split()
            found = sizes(python, icons, pathlib.Path(folder))
            rows.append(f"| {machine} | {pillow} | "
                        + " | ".join(f"{found[k, b] / 1e6:.2f} MB" for b in BACKGROUNDS for k in FORMATS) + " |")
    body = (f"`python bench/formats.py ICON_FOLDER PYTHON...`: the animation of {PAIR[0].split('/')[-1]} → "
            f"{PAIR[1].split('/')[-1]} (Oxygen, 256 px) at the morph's defaults (24 frames there and back, "
            "scale 4) with `--no-frames`, in bytes as each interpreter's Pillow writes it.\n\n" + "\n".join(rows))
    print(body)
    results.write_section("Morph animation by format", body)


if __name__ == "__main__":
    main()
