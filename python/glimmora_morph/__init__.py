"""glimmora-morph: morphs one pixel image into another with glimmora, into an
animation (GIF, APNG or WebP) and every frame as a PNG (`glimmora-morph --help`).

The command line lives in glimmora_morph.cli; the morph needs Pillow, NumPy and tqdm.
On Debian and Raspberry Pi OS they come from apt (python3-pil, python3-numpy,
python3-tqdm), seen from a venv made with --system-site-packages: pip has no
32-bit ARM wheels of Pillow and NumPy and would compile them there. Elsewhere
the venv's own pip installs them.
"""
import os
import sys

__all__ = ["main"]

NEEDS = {"PIL": "Pillow", "numpy": "NumPy", "tqdm": "tqdm"}
APT_PACKAGES = "python3-pil python3-numpy python3-tqdm"
PIP_PACKAGES = "Pillow numpy tqdm"
# A folder name that no install command of the docs uses.
FRESH_VENV = "~/glimmora-apt-env"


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


def install_advice(system_packages, has_apt, venv):
    """How to get the libraries into this interpreter. Where apt exists, always
    apt's packages, so that nothing is compiled: seen directly where the
    system's packages are, else through a fresh venv that sees them (the
    user's own venv is left as it is). Without apt, the pip of `venv` (the
    venv's folder, None outside one). (No package index has glimmora itself
    yet, so not glimmora[morph].)"""
    if has_apt:
        apt = f"sudo apt install {APT_PACKAGES}"
        if system_packages:
            return apt
        return (f"{apt}, then install glimmora into a venv that sees them, such as "
                f"python3 -m venv --system-site-packages {FRESH_VENV} (the venv {venv} does not)")
    pip = os.path.join(venv, "bin", "pip") if venv else "pip"
    return f"{pip} install {PIP_PACKAGES}"


def advice():
    try:
        with open(os.path.join(sys.prefix, "pyvenv.cfg"), encoding="utf-8") as f:
            config = f.read()
    except OSError:
        config = None
    system = sees_system_packages(sys.prefix, sys.base_prefix, config)
    venv = sys.prefix if sys.prefix != sys.base_prefix else None
    import shutil  # only here: the command needs it for nothing else
    return install_advice(system, shutil.which("apt") is not None, venv)


def main(argv=None):
    """The command line: exit status 0, or 2 with one line on standard error
    for bad input or output that cannot be written, 130 on Ctrl-C, 1 where
    standard output cannot take what it prints or a library is missing."""
    from glimmora_morph import signals, streams
    streams.fill_closed()
    try:
        with signals.stoppable():
            # A signal while NumPy and Pillow load waits for them (NumPy
            # turns a KeyboardInterrupt in its import into an ImportError).
            with signals.undisturbed():
                from glimmora_morph import cli
            return cli.main(argv)
    except KeyboardInterrupt:  # in the imports, before cli.main would say the same
        streams.say("glimmora-morph: interrupted")
        return 130
    except signals.Terminated:
        streams.say("glimmora-morph: terminated")
        return signals.die_of_sigterm()
    except ModuleNotFoundError as e:
        if e.name not in NEEDS:
            raise
        streams.say(f"glimmora-morph: {NEEDS[e.name]} is missing: {advice()}")
        return 1
