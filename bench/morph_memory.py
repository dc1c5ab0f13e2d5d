"""The morph's largest resident size (peak RSS) as a user starts it, on two
real 256 x 256 icons of Oxygen's theme (fetched and cached by bench/icons.sh),
for several frame counts: each run is a child process of its own, its peak
read from the kernel's accounting of that child alone (os.wait4). Prints the
table and puts it in bench/results.md.

    python bench/morph_memory.py "$(bash bench/icons.sh oxygen)" [--frames 24 300 2000]
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import results  # noqa: E402

# The pair that the instruction counts morph: about 40,000 visible pixels each.
PAIR = ("apps/quassel", "devices/media-optical-audio")


def visible(path):
    return int(np.count_nonzero(np.asarray(Image.open(path).convert("RGBA"))[..., 3] >= 128))


def peak_rss(argv):
    """The peak resident size in MiB of one run of the morph."""
    env = dict(os.environ, TQDM_DISABLE="1")
    child = subprocess.Popen([sys.executable, "-m", "glimmora_morph", *argv], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"the morph failed: {child.stderr.read().decode()}")
    return usage.ru_maxrss / 1024  # Linux counts ru_maxrss in KiB


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("oxygen", type=pathlib.Path, help="the Oxygen theme's base folder (bench/icons.sh oxygen)")
    p.add_argument("--frames", type=int, nargs="+", default=[24, 300, 2000])
    args = p.parse_args()
    source, target = (args.oxygen / "256x256" / f"{name}.png" for name in PAIR)
    rows = []
    for frames in args.frames:
        with tempfile.TemporaryDirectory() as out:
            mib = peak_rss([str(source), str(target), "--frames", str(frames), "--out", out])
        rows.append(f"| {frames:,} | {mib:.0f} MiB |")
        print(rows[-1], flush=True)
    body = (f"`python bench/morph_memory.py \"$(bash bench/icons.sh oxygen)\"`: `glimmora-morph` with its "
            f"defaults but `--frames` on Oxygen's {PAIR[0].split('/')[1]} → {PAIR[1].split('/')[1]} at 256 px "
            f"({visible(source):,} → {visible(target):,} visible pixels), each run a process of its own as a user "
            f"starts it; its largest resident size (peak RSS) from the kernel's accounting of "
            f"that child, measured on {results.machine('numpy', 'PIL')}.\n\n"
            "| frames | peak RSS |\n|---|---|\n" + "\n".join(rows))
    results.write_section("Morph memory", body)


if __name__ == "__main__":
    main()
