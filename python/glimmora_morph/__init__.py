"""glimmora-morph: morphs one pixel image into another with glimmora, into an
animated GIF and every frame as a PNG (`glimmora-morph --help`).

The command line lives in glimmora_morph.cli; the morph needs Pillow, NumPy and tqdm:
in a venv of its own, `pip install Pillow numpy tqdm`; on Debian and
Raspberry Pi OS, the system's python3-pil, python3-numpy and python3-tqdm,
seen from a venv made with --system-site-packages.
"""
import os
import sys

__all__ = ["main"]

NEEDS = {"PIL": "Pillow", "numpy": "NumPy", "tqdm": "tqdm"}
APT_PACKAGES = "python3-pil python3-numpy python3-tqdm"
PIP_PACKAGES = "Pillow numpy tqdm"


def sees_system_packages(prefix, base_prefix, venv_config):
    """Whether an interpreter of `prefix` imports the system's packages: it is
    no venv, or a venv whose pyvenv.cfg (`venv_config`, its text or None)
    says include-system-site-packages = true."""
    if prefix == base_prefix:
        return True
    for line in (venv_config or "").splitlines():
        key, _, value = line.partition("=")
        if key.strip().lower() == "include-system-site-packages":
            return value.strip().lower() == "true"
    return False


def install_advice(system_packages, has_apt, pip):
    """How to get the libraries into this interpreter: apt where the system's
    packages are seen and apt exists, else the pip command `pip` of the venv.
    (No package index has glimmora itself yet, so not glimmora[morph].)"""
    if system_packages and has_apt:
        return f"sudo apt install {APT_PACKAGES}"
    return f"{pip} install {PIP_PACKAGES}"


def advice():
    try:
        with open(os.path.join(sys.prefix, "pyvenv.cfg"), encoding="utf-8") as f:
            config = f.read()
    except OSError:
        config = None
    system = sees_system_packages(sys.prefix, sys.base_prefix, config)
    in_venv = sys.prefix != sys.base_prefix
    pip = os.path.join(sys.prefix, "bin", "pip") if in_venv else "pip"
    import shutil  # only here: the command needs it for nothing else
    return install_advice(system, shutil.which("apt") is not None, pip)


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
        print(f"glimmora-morph: {NEEDS[e.name]} is missing: {advice()}", file=sys.stderr)
        return 1
    return cli.main(argv)
