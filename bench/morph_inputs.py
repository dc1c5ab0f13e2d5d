"""Hostile image files: what Pillow alone spends on them (its own limits,
as a program that only opens and loads the image) against the morph,
which refuses them in one line. Each run is a process of its own; its
time and largest resident size are measured from outside. Writes the
table to bench/results.md ("Morph on hostile inputs").

    .venv/bin/python bench/morph_inputs.py
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import results

# The hostile files are the morph tests' own.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from support.image_files import blank_png, chunk, icon_around  # noqa: E402

PILLOW_ALONE = """
import sys, warnings
from PIL import Image
warnings.simplefilter("ignore")
with Image.open(sys.argv[1]) as img:
    img.load()
"""
MORPH = "import sys\nfrom glimmora_morph import main\nsys.exit(main(sys.argv[1:]))\n"
NIGHT = pathlib.Path(__file__).resolve().parent.parent / "examples" / "images" / "night.png"


CASES = [
    ("a 16 x 16 PNG with 4,000,000 empty private chunks",
     lambda: (lambda png: png[:-12] + chunk(b"ppRv") * 4_000_000 + png[-12:])(blank_png(16, 16))),
    ("an ICO whose directory says 16 x 16 around a 13,000 x 13,000 PNG",
     lambda: icon_around(blank_png(13_000, 13_000))),
]


def measured(argv):
    """Seconds and largest resident size (MB) of the process `argv`, and its exit status."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - start, usage.ru_maxrss / 1024, proc.returncode


def main():
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for name, make in CASES:
            path = pathlib.Path(folder) / "case"
            path.write_bytes(make())
            morph = measured([sys.executable, "-c", MORPH, str(path), str(NIGHT), "--out", f"{folder}/out"])
            alone = measured([sys.executable, "-c", PILLOW_ALONE, str(path)])
            rows.append(f"| {name} | {alone[0]:.1f} s, {alone[1]:,.0f} MB, exit {alone[2]} | "
                        f"{morph[0]:.1f} s, {morph[1]:,.0f} MB, exit {morph[2]} |")
            print(rows[-1], flush=True)
    results.write_section(
        "Morph on hostile inputs",
        "`.venv/bin/python bench/morph_inputs.py`: each file opened and loaded by Pillow alone with its own "
        "limits, then given to `glimmora-morph` (which refuses both in one line, exit status 2), each in a process "
        f"of its own; wall time and largest resident size, on {results.machine('PIL', 'numpy')}.\n\n"
        "| file | Pillow alone | glimmora-morph |\n|---|---|---|\n" + "\n".join(rows))


if __name__ == "__main__":
    main()
