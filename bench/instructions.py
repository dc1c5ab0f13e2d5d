"""Instruction counts of glimmora's calls, exact and repeatable, and an A/B
comparison of two builds: the armv7l wheel under qemu-arm or the aarch64
wheel under qemu-aarch64 with the counting plugin arm32/icount.c (ARM
instructions), or the x86-64 wheel under
callgrind, its default (AVX2) and its portable solver path. Every workload
of bench/workloads.py runs in a fresh interpreter; each count is the
instructions between two markers around the call, less the markers' own.
The morph is split by phase and by function on ARM only (callgrind's
counters are zeroed and dumped, so they cannot nest).

    make bench-arm32        (base commit against the working tree)
    make bench-arm64        (the same on 64-bit ARM)
    make bench-x86-count
    python bench/instructions.py [--arch x86-64] [BUILD ...]

A BUILD is a wheel file, a git commit (its wheel is built in a temporary
worktree and kept in build/, by commit hash) or "tree", the working tree
(rebuilt when its files change). With two, the table has both counts side
by side and their ratio. Counts are kept in build/ by wheel, workload code
and tools, so BASE is counted once. Two builds of the same source agree to
about 2 in 10^6 on ARM and 6 in 10^4 on x86-64, and a clone in another
folder counts up to 3 in 10^4 apart (the paths shift the interpreter's
heap): compare counts of one clone, and take smaller ratios as noise.
"""
import argparse
import concurrent.futures
import functools
import hashlib
import json
import os
import pathlib
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent
BUILD = REPO / "build" / "bench-instructions"
sys.path.insert(0, str(HERE))
import results  # noqa: E402
import workloads  # noqa: E402  (only its table: importing it runs nothing)

# Sustained instructions per second of a Raspberry Pi on this kind of
# scalar code, low and high guesses: the Pi 4's Cortex-A72 at 1.5 GHz at
# 1.0-1.5 instructions per cycle, the Pi 3B+'s in-order Cortex-A53 at
# 1.4 GHz at 0.5-0.75.
BOARDS = [("Pi 4", 1.5e9, 2.25e9), ("Pi 3B+", 0.7e9, 1.05e9)]
SYMBOLS = False  # --function: x86-64 wheels unstripped
SECTION = {"arm32": "ARM instruction counts", "arm64": "AArch64 instruction counts",
           "x86-64": "x86-64 instruction counts"}
# The emulated targets: their qemu, their sysroot's interpreter and
# multiarch folder, and what the tables say they are.
ARM = {
    "arm32": {"qemu": "qemu-arm", "python": "python3.9", "triplet": "arm-linux-gnueabihf",
              "what": "the armv7l wheel in Debian 11's armhf CPython 3.9"},
    "arm64": {"qemu": "qemu-aarch64", "python": "python3.11", "triplet": "aarch64-linux-gnu",
              "what": "the aarch64 wheel in Debian 12's arm64 CPython 3.11"},
}


def run(cmd, **kw):
    return subprocess.run([str(c) for c in cmd], check=True, **kw)


def git(*args):
    return run(["git", "-C", REPO, *args], capture_output=True, text=True).stdout.strip()


class BadBuild(Exception):
    pass


class Build:
    """One side of the comparison: a label, and per solver path a wheel."""

    def __init__(self, label, wheels, morph_dir):
        self.label, self.wheels, self.morph_dir = label, wheels, morph_dir


def build_wheel(arch, path, source, out):
    """The wheel of `source` (a checkout) for `arch` and solver `path`, into
    `out`; for x86-64 with its symbols kept when counting inside one function."""
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    if arch in ARM:
        run(["bash", source / arch / "wheel.sh", sys.executable, out])
    else:
        portable = "ON" if path == "portable" else "OFF"
        run([sys.executable, "-m", "pip", "wheel", "-q", "--no-deps", "-w", out,
             f"--config-settings=cmake.define.GLIMMORA_PORTABLE={portable}",
             f"--config-settings=cmake.define.GLIMMORA_WERROR={os.environ.get('GLIMMORA_WERROR', 'ON')}",
             f"--config-settings=install.strip={'false' if SYMBOLS else 'true'}",
             f"--config-settings=build-dir=build/bench-instructions-{path}", "."], cwd=source)
    (wheel,) = out.glob("glimmora-*.whl")
    return wheel


def flavour(arch, path):
    return arch if arch in ARM else f"{arch}-{path}" + ("-symbols" if SYMBOLS else "")


def resolve(arch, paths, name):
    if name.endswith(".whl"):
        wheel = pathlib.Path(name).resolve()
        if not wheel.is_file():
            raise BadBuild(f"{name}: no such wheel")
        return Build(wheel.name, {p: wheel for p in paths}, REPO / "examples")
    if name == "tree":
        # Rebuilt only when a file that git sees (tracked, or new and not
        # ignored) has changed.
        h = hashlib.sha256()
        for f in sorted(set(git("ls-files", "-z", "--cached", "--others", "--exclude-standard").split("\0"))):
            if (REPO / f).is_file():
                h.update(f.encode() + b"\0" + (REPO / f).read_bytes())
        cache = BUILD / "wheels" / ("tree-" + h.hexdigest()[:16])
        wheels = {}
        for p in paths:
            wheels[p] = next((cache / flavour(arch, p)).glob("glimmora-*.whl"), None)
            if wheels[p] is None:
                print(f"building the {arch} wheel of the working tree", flush=True)
                wheels[p] = build_wheel(arch, p, REPO, cache / flavour(arch, p))
        return Build("working tree", wheels, REPO / "examples")
    try:
        commit = git("rev-parse", "--verify", "--quiet", name + "^{commit}")
    except subprocess.CalledProcessError:
        raise BadBuild(f"{name}: neither a wheel file, nor a commit, nor 'tree'") from None
    cache = BUILD / "wheels" / commit
    wheels = {p: next((cache / flavour(arch, p)).glob("glimmora-*.whl"), None) for p in paths}
    if None in wheels.values():
        print(f"building the {arch} wheel of {commit[:10]} in a temporary worktree", flush=True)
        source = pathlib.Path(tempfile.mkdtemp(prefix="glimmora-", dir=BUILD))
        run(["git", "-C", REPO, "worktree", "add", "--detach", "-f", source, commit], stdout=subprocess.DEVNULL)
        try:
            for p in paths:
                wheels[p] = wheels[p] or build_wheel(arch, p, source, cache / flavour(arch, p))
            morph = cache / "morph"
            morph.mkdir(exist_ok=True)
            if (source / "examples" / "morph.py").exists():
                shutil.copy(source / "examples" / "morph.py", morph)
        finally:
            run(["git", "-C", REPO, "worktree", "remove", "--force", source])
    return Build(commit[:10], wheels, cache / "morph")


def wheel_digest(wheel):
    """The wheel's files, not the zip's dates: a rebuild of the same source
    keeps its counts."""
    h = hashlib.sha256()
    with zipfile.ZipFile(wheel) as z:
        for name in sorted(z.namelist()):
            if not name.endswith(".dist-info/RECORD"):
                h.update(name.encode() + b"\0" + z.read(name))
    return h.hexdigest()


def unpacked(wheel):
    """The wheel unpacked into a folder named after its contents."""
    target = BUILD / "modules" / wheel_digest(wheel)[:16]
    if not (target / ".complete").exists():
        shutil.rmtree(target, ignore_errors=True)
        zipfile.ZipFile(wheel).extractall(target)
        (target / ".complete").touch()
    return target


def byte_compiled(kit, arch, module):
    """The wheel's Python files compiled for the guest's interpreter, as pip
    compiles them on install (the sysroot's packages are compiled when it is
    made): a user's run reads them and does not compile them."""
    done = module / f".compiled-{arch}"
    if not done.exists():
        target = ARM[arch]
        run(["setarch", platform.machine(), "-R", target["qemu"], "-L", kit["sysroot"],
             f"{kit['sysroot']}/usr/bin/{target['python']}", "-m", "compileall", "-q", module],
            stdout=subprocess.DEVNULL)
        done.touch()


def tools(arch):
    """What the counting needs, built or installed on first use."""
    def output(cmd, line=-1):
        return run(cmd, stdout=subprocess.PIPE, text=True).stdout.strip().splitlines()[line]

    if arch in ARM:
        plugin = output(["bash", REPO / "arm32" / "icount.sh"])  # first: it installs qemu-user
        return {"sysroot": output(["bash", REPO / arch / "sysroot.sh"]), "plugin": plugin,
                "emulator": output([ARM[arch]["qemu"], "--version"], 0)}
    if not shutil.which("valgrind"):
        run(["apt-get", "update", "-q"])
        run(["apt-get", "install", "-y", "-q", "valgrind"], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    helper = BUILD / "callgrind-marks.so"
    run(["gcc", "-O2", "-shared", "-fPIC", "-o", helper, HERE / "callgrind-marks.c"])
    return {"helper": str(helper), "valgrind": output(["valgrind", "--version"]),
            "python": output([sys.executable, "-VV"], 0)}


def digest(*files):
    h = hashlib.sha256()
    for f in files:
        h.update(f.name.encode() + b"\0" + f.read_bytes())
    return h.hexdigest()


def cached(key, count, fresh):
    """count(), or its result from an earlier run with the very same
    wheel, workload code, emulator and plugin (counts are exact, so a
    figure once counted stands)."""
    folder = BUILD / "counts"
    file = folder / (hashlib.sha256(json.dumps(key, sort_keys=True).encode()).hexdigest()[:24] + ".json")
    if not fresh and file.exists():
        return {label: tuple(v) for label, v in json.loads(file.read_text()).items()}
    got = count()
    folder.mkdir(parents=True, exist_ok=True)
    file.write_text(json.dumps(got))
    return got


def guest_env(module, morph_dir):
    # One BLAS thread: the pool of NumPy's OpenBLAS (on x86-64) spins for a
    # while after its start, under callgrind too, and added 150-190 M
    # instructions that changed from run to run to the first call counted.
    return {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TZ": "UTC", "PYTHONHASHSEED": "0",
            "PYTHONDONTWRITEBYTECODE": "1", "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1",
            "PYTHONPATH": str(module), "GLIMMORA_MORPH_DIR": str(morph_dir)}


def measure(arch, kit, build, path, name, icons, function):
    """Counts of one workload in one fresh process: {label: (instructions, calls)}."""
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        out = tmp / "out"
        out.mkdir()
        env = guest_env(build.modules[path], build.morph_dir)
        # The output folder by a relative name: the same text in every run.
        args = [HERE / "workloads.py", name, icons or "", out.name]
        if arch in ARM:
            sysroot, target = kit["sysroot"], ARM[arch]
            # NumPy finds BLAS and LAPACK through links that only the
            # packages' install scripts make, and dpkg -x runs none.
            env["LD_LIBRARY_PATH"] = f"/usr/lib/{target['triplet']}/blas:/usr/lib/{target['triplet']}/lapack"
            cmd = ["setarch", platform.machine(), "-R", target["qemu"], "-L", sysroot,
                   "-plugin", f"{kit['plugin']},out={tmp / 'marks'}", f"{sysroot}/usr/bin/{target['python']}",
                   *args]
        else:
            env["GLIMMORA_CALLGRIND_MARKS"] = str(kit["helper"])
            inside = [f"--toggle-collect={function}"] if function else []
            cmd = ["setarch", platform.machine(), "-R", "valgrind", "--tool=callgrind", "-q", *inside,
                   f"--callgrind-out-file={tmp / 'cg'}", "--dump-instr=no", "--dump-line=no",
                   sys.executable, *args]
        done = run(cmd, env=env, cwd=tmp, capture_output=True, text=True)
        (line,) = [x for x in done.stdout.splitlines() if x.startswith(workloads.LABELS_LINE)]
        labels = json.loads(line[len(workloads.LABELS_LINE):])
        if arch in ARM:
            return stretches(labels, (tmp / "marks").read_text())
        return dumps(tmp)


def icon_folders():
    """The icon themes and the photo pair, fetched or made once, as the
    workloads take them: theme=folder,theme=folder..."""
    def fetched(theme):
        return run(["bash", HERE / "icons.sh", theme], capture_output=True, text=True).stdout.strip()

    folders = {theme: fetched(theme) for theme in ("oxygen", "gnome")}
    photos = BUILD / "photos"
    if not (photos / "256x256" / "coffee-disc.png").exists():
        run([sys.executable, HERE / "photos.py", fetched("photos"), photos], stdout=subprocess.DEVNULL)
    folders["photos"] = str(photos)
    return ",".join(f"{theme}={folder}" for theme, folder in folders.items())


def stretches(labels, text):
    """Per label: the instructions of all its stretches and their number,
    each less the empty stretch's count, and an enclosing stretch less the
    markers of the stretches inside it (two empty counts each)."""
    events = [tuple(int(v) for v in line.split()) for line in text.splitlines() if not line.startswith("total")]
    whole = [int(line.split()[1]) for line in text.splitlines() if line.startswith("total")]
    first_empty = [c for k, phase, c in events if labels[k] == "empty"]
    empty = first_empty[1] - first_empty[0]
    totals, stack = {}, []
    for k, phase, count in events:
        if phase == 0:
            stack.append([k, count, 0])
            continue
        k0, start, inner = stack.pop()
        assert k0 == k, (labels[k0], labels[k])
        net = count - start - empty - 2 * empty * inner
        if stack:
            stack[-1][2] += 1 + inner
        have, calls = totals.get(labels[k], (0, 0))
        totals[labels[k]] = (have + net, calls + 1)
    assert not stack, "unbalanced markers"
    if whole and any(label.startswith("morph") for label in totals):
        totals["whole process"] = (whole[0], 1)  # interpreter start, imports and the harness included
    return totals


def dumps(folder):
    """callgrind's dumps, one per outermost stretch, as stretches() gives them."""
    raw = {}
    for f in sorted(folder.glob("cg.*"), key=lambda f: int(f.suffix[1:])):
        text = f.read_text()
        label = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M).group(1)
        count = int(re.search(r"^(?:summary|totals): (\d+)", text, re.M).group(1))
        have, calls = raw.get(label, (0, 0))
        raw[label] = (have + count, calls + 1)
    empty = raw.pop("empty")[0]
    return {label: (count - calls * empty, calls) for label, (count, calls) in raw.items()}


# The whole morph repeats to a few parts in 10^5 only (up to 10^6 of 23 G
# instructions). Part of it is the clock: CPython turns each reading into a
# float with a 64-bit division, done in software on 32-bit ARM, whose
# length varies with the value; the rest is not found. Two runs of it may
# differ that much, every other count must repeat exactly.
MORPH_SPREAD = 1e-4


def agree(name, what, one, two):
    if one == two:
        return
    spread = max(abs(one[k][0] - two[k][0]) / max(one[k][0], 1) for k in one) if one.keys() == two.keys() else 1
    if name != "morph" or spread > MORPH_SPREAD or any(one[k][1] != two[k][1] for k in one):
        raise SystemExit(f"{name} ({what}): two runs disagree: {one} != {two}")
    print(f"{name} ({what}): two runs agree to {spread:.1e}", flush=True)


def human(n):
    return f"{n / 1e9:.2f} G" if n >= 1e9 else f"{n / 1e6:.1f} M" if n >= 1e6 else f"{n / 1e3:.1f} k"


def estimate(n):
    return " · ".join(f"{n / high:.2g}-{n / low:.2g} s" for _, low, high in BOARDS)


def table(arch, builds, counts, paths):
    rows = []
    one = len(builds) == 1
    head = ["workload", "size"] + (["path"] if arch == "x86-64" else [])
    head += [f"{b.label}" for b in builds] + ([] if one else [f"{builds[1].label} / {builds[0].label}"])
    if arch in ARM:
        head.append(f"{builds[-1].label} on " + " · ".join(b for b, _, _ in BOARDS) + " (estimate)")
    for name, (size, _) in workloads.WORKLOADS.items():
        for path in paths:
            have = [counts.get((b.label, path, name)) for b in builds]
            if None in have:
                continue
            for label in sorted(set().union(*have) - {"empty"}, key=lambda la: order(name, la)):
                cells = [have[i].get(label, (0, 0))[0] for i in range(len(builds))]
                calls = have[-1].get(label, (0, 0))[1]
                what = f"{name}, whole process" if label == "whole process" else label
                note = f" ({calls:,} calls)" if calls > 1 else ""
                row = [what + note, size if label == name else ""] + ([path] if arch == "x86-64" else [])
                row += [f"{c:,} ({human(c)})" for c in cells]
                if not one:
                    row.append(f"{cells[1] / cells[0]:.3f}" if cells[0] else "-")
                if arch in ARM:
                    row.append(estimate(cells[-1]))
                rows.append(row)
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines) + "\n"


def worst(builds, counts):
    """The largest whole-process count of a morph at 256 px and at 48 px, by build."""
    lines = []
    for b in builds:
        for small in (False, True):
            found = [(got["whole process"][0], name) for (label, _, name), got in counts.items()
                     if label == b.label and "whole process" in got and ("48 px" in name) == small]
            if found:
                n, name = max(found)
                lines.append(f"- {b.label}: the worst whole morph at {48 if small else 256} px: {human(n)} ({name})")
    return "\n" + "\n".join(lines) + "\n" if lines else ""


def order(name, label):
    """The call first, then the morph's phases in their order, then its functions."""
    phases = ["reading", "grouping", "matching", "frames", "gif"]
    if label == "whole process":
        return (0, -1, label)
    if label == name:
        return (0, 0, label)
    for i, p in enumerate(phases):
        if label == f"morph, {p}":
            return (1, i, label)
    return (2, 0, label)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    p.add_argument("builds", nargs="*", default=["tree"], metavar="BUILD",
                   help="one or two wheel files, commits or 'tree'")
    p.add_argument("--arch", choices=["arm32", "arm64", "x86-64"], default="arm32",
                   help="arm32, arm64: ARM instructions under qemu-arm, qemu-aarch64; x86-64: under callgrind")
    p.add_argument("--only", action="append", choices=list(workloads.WORKLOADS), metavar="WORKLOAD",
                   help="this workload only (repeatable); default all: " + ", ".join(workloads.WORKLOADS))
    p.add_argument("--path", choices=["default", "portable"], action="append",
                   help="x86-64 solver path (repeatable; default both)")
    p.add_argument("--function", metavar="SYMBOL",
                   help="x86-64: count only inside this function (a callgrind --toggle-collect pattern such "
                        "as 'glimmora::solve(*'), of wheels built with their symbols")
    p.add_argument("--jobs", type=int, default=min(4, max(1, (os.cpu_count() or 2) // 2)),
                   help="workloads counted at once")
    p.add_argument("--twice", action="store_true", help="count everything twice and check that the counts agree")
    p.add_argument("--fresh", action="store_true",
                   help="count again what was counted before (by default a count of the same wheel, workload "
                        "code and tools is taken from build/bench-instructions/counts)")
    p.add_argument("--write", action="store_true",
                   help="put the table in bench/results.md (a run of every workload only)")
    args = p.parse_args()
    if not 1 <= len(args.builds) <= 2:
        p.error("give one or two builds")
    if args.jobs < 1:
        p.error("--jobs must be at least 1")
    if args.function and args.arch != "x86-64":
        p.error("--function needs --arch x86-64")
    global SYMBOLS
    SYMBOLS = bool(args.function)
    BUILD.mkdir(parents=True, exist_ok=True)
    paths = [args.arch] if args.arch in ARM else (args.path or ["default", "portable"])
    names = args.only or list(workloads.WORKLOADS)
    kit = tools(args.arch)
    try:
        builds = [resolve(args.arch, paths, b) for b in args.builds]
    except BadBuild as e:
        p.error(str(e))
    for b in builds:
        b.digests = {path: wheel_digest(wheel) for path, wheel in b.wheels.items()}
        b.modules = {path: unpacked(wheel) for path, wheel in b.wheels.items()}
        if args.arch in ARM:
            for module in b.modules.values():
                byte_compiled(kit, args.arch, module)
    if len(builds) == 2 and builds[0].label == builds[1].label:
        builds[1].label += " (2)"
    icons = None
    if set(names) & workloads.NEEDS_ICONS:
        icons = icon_folders()
    # Only solve differs between the two x86-64 paths.
    jobs = [(b, path, name, rep) for name in names for path in paths for b in builds
            for rep in range(2 if args.twice else 1) if path != "portable" or workloads.uses_solver(name)]
    print(f"counting {len(jobs)} runs, {args.jobs} at a time", flush=True)
    counts, seen = {}, {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {}
        for b, path, name, rep in jobs:
            key = [args.arch, kit, path, name, args.function, b.digests[path], icons, guest_env("", ""), "compiled",
                   digest(*sorted(b.morph_dir.glob("*.py")), HERE / "workloads.py", HERE / "shapes.py")]
            job = functools.partial(measure, args.arch, kit, b, path, name, icons, args.function)
            futures[pool.submit(cached, key, job, args.twice or args.fresh)] = (b, path, name, rep)
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            b, path, name, rep = futures[future]
            try:
                got = future.result()
            except subprocess.CalledProcessError as e:
                sys.stderr.write(e.stderr or "")
                raise SystemExit(f"{name} ({b.label}, {path}) failed: exit status {e.returncode}")
            key = (b.label, path, name)
            if key in seen:
                agree(name, f"{b.label}, {path}", seen[key], got)
            seen[key] = counts[key] = got
            print(f"[{done}/{len(jobs)}] {name}, {b.label}{'' if path in ARM else ', ' + path}: "
                  f"{human(got[name][0])}", flush=True)
    text = table(args.arch, builds, counts, paths) + worst(builds, counts)
    print(text)
    if args.write and not args.only and args.path is None and not args.function:
        results.write_section(SECTION[args.arch], describe(args, kit, builds) + "\n\n" + text)


def describe(args, kit, builds):
    which = " against ".join(f"`{b.label}`" for b in builds)
    if args.arch in ARM:
        how = (f"{ARM[args.arch]['what']} under {ARM[args.arch]['qemu']} "
               f"{qemu_version(kit)} with the counting plugin arm32/icount.c (ARM instructions, exact)")
        guess = ("The board times are an estimate, not a measurement: counts divided by "
                 + " and ".join(f"{low / 1e9:g}-{high / 1e9:g} G instructions per second ({b})"
                                for b, low, high in BOARDS)
                 + " (1.0-1.5 instructions per cycle at 1.5 GHz; 0.5-0.75 at 1.4 GHz), guessed for this "
                   "kind of scalar code; cache misses and chains of dependent VFP operations can make a board "
                   "slower than that.")
    else:
        how = ("the x86-64 wheel, default (AVX2) and portable solver path, in CPython "
               f"{platform.python_version()} under callgrind (x86-64 instructions, exact)")
        guess = ""
    return (f"`make bench-{args.arch if args.arch in ARM else 'x86-count'}` "
            f"(`bench/instructions.py`): {how}, {which}. Each workload runs in a fresh interpreter with "
            "PYTHONHASHSEED=0 and address randomisation off; a count is the instructions between two markers "
            "around the call, less the markers' own, after a full garbage collection, and repeats exactly run "
            "to run (the whole morph to within 10^-4: see bench/instructions.py). `morph` is "
            "`examples/morph.py` with its defaults on Oxygen's quassel → media-optical-audio at 256 px, "
            "progress bars off (they redraw by the clock); the `morph NAME` workloads are the whole morph on more "
            "pairs (bench/workloads.py, MORPH_PAIRS: icons of the Oxygen and gnome themes, and a 256 x 256 photo "
            "into a photo disc), with `--jobs 1` where the morph has it, split by phase, and the whole process "
            "(interpreter start and imports included) as the plugin counts it"
            + (", split by phase and by glimmora function (every call of the function added up). "
               if args.arch in ARM else ". ") + guess)


def qemu_version(kit):
    words = kit["emulator"].split()
    return words[2] if len(words) > 2 and words[0].startswith("qemu-") and words[1] == "version" else "?"


if __name__ == "__main__":
    main()
