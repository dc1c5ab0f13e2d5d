"""bench/results.md is made of sections, one per benchmark script; each
script replaces its own section and leaves the others as they are."""
import importlib
import pathlib
import platform
import re

RESULTS = pathlib.Path(__file__).resolve().parent / "results.md"
TITLE = "# Benchmark results\n"


NAMES = {"numpy": "NumPy", "scipy": "SciPy", "PIL": "Pillow"}


def machine(*modules):
    """The CPU, the interpreter and the versions of `modules` (NumPy and SciPy by default)."""
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    versions = [f"{NAMES.get(m, m)} {importlib.import_module(m).__version__}" for m in modules or ("numpy", "scipy")]
    return ", ".join([cpu, platform.machine(), f"Python {platform.python_version()}"] + versions)


def write_section(heading, body):
    text = RESULTS.read_text() if RESULTS.exists() else TITLE
    section = f"## {heading}\n\n{body.rstrip()}\n"
    pattern = re.compile(rf"^## {re.escape(heading)}\n.*?(?=^## |\Z)", re.S | re.M)
    if pattern.search(text):
        text = pattern.sub(lambda _: section + "\n", text, count=1).rstrip() + "\n"
    else:
        text = text.rstrip() + "\n\n" + section
    RESULTS.write_text(text)
