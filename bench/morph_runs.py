"""Loading an earlier morph beside today's (its package folder, or the
script of before the package) and running either in this process: the
helpers of bench/morph.py and bench/morph_shapes.py.
"""
import hashlib
import importlib
import os
import sys
import types

import look
from glimmora_morph import cli as morph


def script(path):
    """A morph.py as a module of its own."""
    module = types.ModuleType(f"morph_{path.stem}")
    module.__file__ = str(path)
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


def package(folder):
    """An earlier glimmora_morph package (the folder) as modules of their
    own, beside today's: imported with today's taken out of sys.modules for
    the while, their own submodules bound inside them. Returns the module
    with main, Clock and plan."""
    def ours():
        return {k: v for k, v in sys.modules.items() if k == "glimmora_morph" or k.startswith("glimmora_morph.")}

    today = ours()
    for name in today:
        del sys.modules[name]
    sys.path.insert(0, str(folder.resolve().parent))
    try:
        try:
            module = importlib.import_module("glimmora_morph.cli")
        except ModuleNotFoundError:  # the package before it was split by role
            module = importlib.import_module("glimmora_morph.morph")
    finally:
        sys.path.pop(0)
        for name in ours():
            del sys.modules[name]
        sys.modules.update(today)
    module.root = folder.resolve().parent
    return module


def command(module):
    """How a user starts this morph, and the environment's additions: today's
    as the installed package, an earlier package from its folder, an earlier
    script as the script it was."""
    if module is morph:
        return [sys.executable, "-m", "glimmora_morph"], {}
    if hasattr(module, "root"):
        return [sys.executable, "-m", "glimmora_morph"], {"PYTHONPATH": str(module.root)}
    return [sys.executable, module.__file__], {}


def frames_digest(out):
    """SHA-256 over the decoded RGBA pixels of every frame, in order."""
    digest = hashlib.sha256()
    for frame in look.read_frames(out):
        digest.update(frame.tobytes())
    return digest.hexdigest()


def in_process(module, argv, clock):
    # One job: workers are handed their tasks by the functions' names, which
    # an earlier package loaded beside today's under the same names cannot
    # give (the frames are the same at every --jobs).
    if hasattr(module, "parser") and "--jobs" in module.parser().format_help():
        argv = argv + ["--jobs", "1"]
    with open(os.devnull, "w") as quiet:
        saved, sys.stderr, sys.stdout = (sys.stderr, sys.stdout), quiet, quiet
        try:
            module.main(argv, clock)
        finally:
            sys.stderr, sys.stdout = saved
