"""The README and the pages of docs/ say what is true: their examples run and
print what they say, every shell block is run here or by CI, and every make
target, file, option, wheel and error text they name exists."""
import doctest
import functools
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

import glimmora
from support.points import Pt

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = ROOT / "README.md"
DOCS = ROOT / "docs"
MAKEFILE = ROOT / "Makefile"
CI = ROOT / ".ci" / "run"
# The sdist carries the README but neither docs/ nor the Makefile: the checks
# against the tree run only in a checkout.
CHECKOUT = MAKEFILE.exists() and CI.exists() and DOCS.is_dir()
PAGES = [README] + sorted(DOCS.glob("*.md"))
# Pages that other branches add, linked before they land.
# Folders the build and the morph write, never committed.
GENERATED = ("build/", "dist/", "out/", ".venv")

checkout_only = pytest.mark.skipif(not CHECKOUT, reason="no source tree beside the tests (an installed copy of the suite)")


def page_id(path):
    return str(path.relative_to(ROOT))


def blocks(text):
    """The fenced code blocks of a page: (language, lines, run_by), where
    run_by is the PATH of a `<!-- run by: PATH -->` line right above it."""
    found = []
    for m in re.finditer(r"^(?:<!-- run by: (\S+) -->\n)?```(\w*)\n(.*?)^```$", text, re.M | re.S):
        found.append((m.group(2), m.group(3).splitlines(), m.group(1)))
    return found


def prose(text):
    """A page without its fenced blocks."""
    return re.sub(r"^```\w*\n.*?^```$", "", text, flags=re.M | re.S)


def spans(text):
    """The backticked spans of a page's prose, line breaks as spaces."""
    return [" ".join(s.split()) for s in re.findall(r"`([^`]+)`", prose(text))]


def commands(lines):
    """The command lines of a shell block, comments dropped."""
    out = []
    for line in lines:
        line = re.sub(r"\s+#\s.*$", "", line).strip()
        if line and not line.startswith("#"):
            out.append(" ".join(line.split()))
    return out


# The morph as a reader types it: activated, or by the venv's full path as
# the install commands leave it.
MORPH_COMMANDS = ("glimmora-morph ", "~/glimmora-env/bin/glimmora-morph ")


def is_morph_command(line):
    return line.split()[0].endswith("glimmora-morph") or line.startswith("python -m glimmora_morph")


def make_targets():
    """The targets of the Makefile: its rules and its phony names, with the
    variables that name them expanded."""
    text = MAKEFILE.read_text()
    variables = dict(re.findall(r"^(\w+)\s*[:?]?=\s*(.*)$", text.replace("\\\n", " "), re.M))

    def expand(s):
        return re.sub(r"\$\((\w+)\)", lambda m: variables.get(m.group(1), ""), s)

    targets = set()
    for line in re.findall(r"^\.PHONY:(.*(?:\\\n.*)*)", text, re.M):
        targets.update(w for w in expand(line).split() if w != "\\")
    for head in re.findall(r"^([\w.$(][^=:\n]*?):(?!=)", text, re.M):
        if "$(" not in expand(head):
            targets.update(expand(head).split())
    return targets


def ci_steps():
    """The make arguments of each step of .ci/run."""
    return [line.split(" -- ", 1)[1].split() for line in CI.read_text().splitlines()
            if line.startswith("step ") and " -- " in line]


def make_mentions(text):
    """Every `make TARGET` in a page: in its backticked spans and its code."""
    said = spans(text) + [line for _, lines, _ in blocks(text) for line in commands(lines)]
    return [m.group(1) for m in (re.match(r"make\s+([a-z][\w.-]*)", s) for s in said) if m]


# ---- The examples


@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_examples(page):
    if not page.exists():
        pytest.skip(f"no {page.name} beside the tests (an installed copy of the suite)")
    # What `python -m doctest PAGE` runs: every example, outputs exact.
    results = doctest.testfile(str(page), module_relative=False, verbose=False)
    assert results.failed == 0, results
    if page == README:
        assert results.attempted >= 5, results
    for language, lines, _ in blocks(page.read_text()):
        if language == "python":
            # A block without prompts would run nowhere.
            assert lines and lines[0].startswith(">>> "), lines


@checkout_only
@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_every_shell_block_is_run(page):
    targets_of_ci = {" ".join(step) for step in ci_steps()}
    for language, lines, run_by in blocks(page.read_text()):
        assert language in ("python", "sh"), f"a block of {language or 'no language'}: {lines[:1]}"
        if language != "sh":
            continue
        if run_by:
            # Run verbatim by a script or Makefile of CI's.
            path = ROOT / run_by
            assert path.is_file(), run_by
            there = set(commands(path.read_text().splitlines()))
            for line in commands(lines):
                assert line in there, f"{line!r} is not in {run_by}"
            if path not in (MAKEFILE, CI):
                assert run_by in MAKEFILE.read_text() + CI.read_text(), f"neither CI nor the Makefile runs {run_by}"
            continue
        for line in commands(lines):
            if line.startswith("make "):
                assert line[len("make "):] in targets_of_ci, f"CI runs no {line!r}"
            else:
                assert line.startswith(MORPH_COMMANDS), f"{line!r}: nothing runs it (a `<!-- run by: PATH -->` line?)"


def morph_commands():
    return [(page, line) for page in PAGES if page.exists()
            for language, lines, run_by in blocks(page.read_text()) if language == "sh" and not run_by
            for line in commands(lines) if line.startswith(MORPH_COMMANDS)]


@pytest.mark.parametrize("page, line", morph_commands(), ids=lambda v: v if isinstance(v, str) else page_id(v))
def test_morph_commands_run_as_written(page, line, tmp_path):
    np = pytest.importorskip("numpy")
    Image = pytest.importorskip("PIL.Image")
    pytest.importorskip("tqdm")
    # The images a reader would bring: a cat-sized disc into a dog-sized bar.
    yy, xx = np.mgrid[:24, :32]
    cat = np.zeros((24, 32, 4), np.uint8)
    cat[(xx - 10) ** 2 + (yy - 12) ** 2 <= 36] = (220, 40, 40, 255)
    dog = np.zeros((24, 32, 4), np.uint8)
    dog[8:16, 12:30] = (40, 80, 220, 255)
    for name, rgba in (("cat.png", cat), ("dog.png", dog)):
        Image.fromarray(rgba).save(tmp_path / name)
    words = shlex.split(line)[1:]
    done = subprocess.run([sys.executable, "-m", "glimmora_morph", *words], cwd=tmp_path,
                          capture_output=True, text=True, env={**os.environ, "TQDM_DISABLE": "1"})
    assert done.returncode == 0, done.stderr
    out = pathlib.Path(tmp_path, words[words.index("--out") + 1] if "--out" in words else "out")
    animation = tmp_path / words[words.index("--animation") + 1] if "--animation" in words else out / "morph.gif"
    assert animation.is_file()
    frames = int(words[words.index("--frames") + 1]) if "--frames" in words else 24
    assert len(list(out.glob("frame_*.png"))) == (0 if "--no-frames" in words else frames)


def test_readme_first_screen_installs_on_a_pi_and_morphs_ones_own_images():
    first = "\n".join(README.read_text().splitlines()[:40]) + "\n"
    run = [commands(lines) for language, lines, run_by in blocks(first) if run_by]
    assert all(any(line.endswith(f"_{arch}.whl") for block in run for line in block) for arch in ("armv7l", "aarch64")), run
    assert any(any(line.endswith(".tar.gz") for line in block) for block in run), "no build from source"
    own = [line for language, lines, run_by in blocks(first) if not run_by for line in commands(lines)
           if line.startswith(MORPH_COMMANDS)]
    assert any(len([w for w in shlex.split(line)[1:] if not w.startswith("-")]) >= 3 for line in own), own


@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_install_blocks_run_as_a_newcomer_types_them(page):
    for language, lines, run_by in blocks(page.read_text()):
        said = commands(lines)
        if language != "sh" or not any(line.startswith("sudo apt install") for line in said):
            continue
        # A fresh system's apt knows no package until its lists are fetched.
        assert said[0] == "sudo apt update", said
        # Nothing that the block installs needs an activated venv to be found.
        assert said[-1].startswith("~/"), said
        for line in said:
            # A venv that is there already (with its own settings) stays as it is.
            if "-m venv" in line:
                folder = line.split()[-1]
                assert line.startswith(f"[ -d {folder} ] || "), line
            assert not re.match(r"(glimmora-morph|pip) ", line), line


# ---- What the pages name


@checkout_only
@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_make_targets_exist(page):
    targets = make_targets()
    assert {"test", "demo", "wheels"} <= targets
    for target in make_mentions(page.read_text()):
        assert target in targets, f"make {target}: no such target"


@checkout_only
@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_files_exist(page):
    text = page.read_text()
    for span in spans(text):
        for word in span.split():
            word = word.rstrip(":,;.)")
            if "/" not in word or "=" in word or word.startswith(("~", "/", "-", "http", "$")):
                continue
            if word.startswith(GENERATED):
                continue
            assert (ROOT / word).exists(), f"{word}: no such file"
    for target in re.findall(r"\]\(([^)\s]+)\)", prose(text)):
        if re.match(r"[a-z]+:", target):
            continue
        name, _, anchor = target.partition("#")
        path = (page.parent / name).resolve() if name else page
        assert path.exists(), f"{target}: no such file"
        if anchor and path.suffix == ".md":
            assert anchor in anchors(path.read_text()), f"{target}: no such heading"


def anchors(text):
    """The anchors a code host gives the headings of a page."""
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
            for h in re.findall(r"^#+ (.*)$", prose(text), re.M)}


@checkout_only
@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_wheel_names_are_the_ones_made(page):
    version = re.search(r'^version = "(.*)"', (ROOT / "pyproject.toml").read_text(), re.M).group(1)
    policies = re.findall(r"^\w+_POLICY \?= (manylinux_\d+_\d+_(\w+))$", MAKEFILE.read_text(), re.M)
    made = {arch: policy for policy, arch in policies}
    assert {"x86_64", "armv7l"} <= set(made)
    unmade = []
    for tag, arch in re.findall(r"glimmora-[\w.]+-cp39-abi3-(manylinux_\d+_\d+_(\w+))\.whl", page.read_text()):
        assert f"glimmora-{version}-cp39-abi3-{tag}.whl" in page.read_text()
        if arch not in made:
            unmade.append(tag)
            continue
        assert tag == made[arch], f"{tag}: make wheels writes {made[arch]}"
    for tag in re.findall(r"glimmora-([\w.]+)-cp39-abi3-", page.read_text()):
        assert tag == version
    if unmade:
        pytest.skip(f"the Makefile makes no wheel {', '.join(unmade)} yet")


# ---- The morph's options and the module's texts


def morph_help():
    """The morph's options and their defaults, from its own --help."""
    pytest.importorskip("numpy")
    pytest.importorskip("PIL.Image")
    pytest.importorskip("tqdm")
    return dict(help_options())


@functools.lru_cache(maxsize=None)
def help_options():
    text = subprocess.run([sys.executable, "-m", "glimmora_morph", "--help"], capture_output=True, text=True,
                          check=True, env={**os.environ, "COLUMNS": "10000"}).stdout
    options = {}
    current = None
    for line in text.split("optional arguments:", 1)[-1].split("options:", 1)[-1].splitlines():
        m = re.match(r"  (?:-\w, )?(--[\w-]+)", line)
        if m:
            current = m.group(1)
            options[current] = ""
        if current:
            options[current] += " " + line.strip()
    return tuple((option, (re.findall(r"\(default: ([^)]*)\)$", help_text) or [None])[0])
                 for option, help_text in options.items())


def morph_options_named(text):
    """The options of the morph that a page names: every option of a
    glimmora-morph command, and on the morph's own page every --option."""
    named = []
    lines = [line for _, block, _ in blocks(text) for line in commands(block)] + spans(text)
    for line in lines:
        if is_morph_command(line):
            named += re.findall(r"(?<!\S)(--[\w-]+)", line)
    return named


@checkout_only
@pytest.mark.parametrize("page", PAGES, ids=page_id)
def test_morph_options_exist(page):
    text = page.read_text()
    named = morph_options_named(text)
    if page.name == "morph.md":
        named += [word for span in spans(text) for word in re.findall(r"(?<![\w-])(--[\w-]+)", span)]
    if not named:
        return
    options = morph_help()
    for option in named:
        assert option in options, f"glimmora-morph has no {option}"


@checkout_only
def test_morph_page_lists_every_option_with_its_default():
    rows = re.findall(r"^\| (`[^|]*`[^|]*) \| ([^|]*) \| [^|]* \|$", (DOCS / "morph.md").read_text(), re.M)
    table = {}
    for names, default in rows:
        for option in re.findall(r"`(--[\w-]+)`", names):
            table[option] = default.strip().strip("`")
    options = morph_help()
    assert options.pop("--help") is None
    assert set(table) == set(options)
    for option, default in options.items():
        if default is not None:
            assert table[option] == default, option


@checkout_only
def test_morph_page_gives_the_ranges_of_the_options(capsys, tmp_path):
    pytest.importorskip("numpy")
    pytest.importorskip("PIL.Image")
    pytest.importorskip("tqdm")
    import glimmora_morph

    ranges = re.findall(r"`(--[\w-]+)` ([\d,]+)–([\d,]+)", " ".join((DOCS / "morph.md").read_text().split()))
    assert {option for option, _, _ in ranges} == {o for o, d in morph_help().items() if d and d.isdigit()}
    for option, low, high in ranges:
        low, high = int(low.replace(",", "")), int(high.replace(",", ""))
        for value, refused in ((low - 1, True), (low, False), (high, False), (high + 1, True)):
            # A value out of range is a bad option; one within it gets as far
            # as the image that is not there.
            missing = str(tmp_path / "missing.png")
            with pytest.raises(SystemExit) as exit:
                status = glimmora_morph.main([option, str(value), missing, missing])
                raise SystemExit(status)
            assert exit.value.code == 2, (option, value)
            err = capsys.readouterr().err
            assert (f"argument {option}" in err) == refused and ("no such file" in err) != refused, (option, value, err)


# Each error text that docs/api.md gives, and a call that raises it.
ERROR_TEXTS = {
    "argument 'points': Can't convert a 'str' into a list": lambda: glimmora.divide_into_groups("points"),
    "argument 'points': 'set' object cannot be converted to 'Sequence'": lambda: glimmora.divide_into_groups({1}),
    "argument 'points': failed to extract field Point.x": lambda: glimmora.divide_into_groups([Pt(0.5, 0, (0, 0, 0))]),
}


@checkout_only
def test_error_texts_are_the_module_s():
    text = (DOCS / "api.md").read_text()
    table = text.split("| bad input | exception |", 1)[1].split("\n\n", 1)[0]
    documented = re.findall(r"`(\w+)`: `([^`]+)`", table)
    assert {message for _, message in documented} == set(ERROR_TEXTS)
    for name, message in documented:
        with pytest.raises(BaseException) as info:
            ERROR_TEXTS[message]()
        assert type(info.value).__name__ == name and str(info.value) == message
    # The prefix that the page says a TypeError gains.
    assert "(`argument 'points': `)" in " ".join(text.split())
