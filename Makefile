# make test  - builds the abi3 wheel with CPython 3.9, installs it into a
#              fresh venv the way a user would, runs the whole test suite
# make demo  - morphs one bundled pixel image into another: out/morph.gif
# make bench - benchmarks against NumPy/SciPy: bench/results.md, solve.png
# make bench-morph - the morph on real icons (fetched once with apt-get)
# make bench-arm32 - ARM instruction counts, BASE against the working tree
# make bench-x86-count - the same by x86-64 instruction counts (callgrind)
# make test-newest - the same wheel, unchanged, under the newest CPython
# make wheels - dist/: the sdist, the x86-64 and the armv7l manylinux wheels
# make test-dist - the x86-64 wheel of dist/ in fresh venvs of 3.9 and 3.13
# make test-portable - the solver's portable path against the oracle
# make test-arm32 - the armv7l wheel of dist/ on 32-bit ARM under emulation
# make test-asan - the suite against an ASan + UBSan build
# make test-refleak - exact reference counts under the debug interpreter
# make test-fuzz - bounded atheris fuzzing of all four functions
PYENV_ROOT ?= $(shell pyenv root 2>/dev/null || echo $(HOME)/.pyenv)
PYTHON ?= $(lastword $(wildcard $(PYENV_ROOT)/versions/3.9.*/bin/python3.9))
NEWEST_PYTHON ?= $(lastword $(wildcard $(PYENV_ROOT)/versions/3.13.*/bin/python3.13))
VENV ?= .venv
NEWEST_VENV ?= .venv-newest
WHEEL_DIR := build/wheel
PYTEST_ARGS ?=
# Warnings are errors in every build made here (GLIMMORA_WERROR=OFF to
# relax), never in a user's own.
export GLIMMORA_WERROR ?= ON
WERROR := --config-settings=cmake.define.GLIMMORA_WERROR=$(GLIMMORA_WERROR)
DIST_VENV ?= .venv-dist
VERSION := $(shell sed -n 's/^version = "\(.*\)"/\1/p' pyproject.toml)
# The manylinux tags, the lowest that auditwheel show confirms for each
# build: the module needs GLIBCXX_3.4.21 and CXXABI_1.3.9 (GCC 5's
# libstdc++), which manylinux_2_24 is the first policy to allow.
X86_64_POLICY ?= manylinux_2_24_x86_64
ARMV7L_POLICY ?= manylinux_2_24_armv7l

.PHONY: install demo bench bench-morph bench-portable bench-arm32 bench-x86-count test test-newest test-portable test-arm32 test-asan test-refleak test-fuzz wheel wheels test-dist clean

# A fresh venv of interpreter $(1) (a variable name) in folder $(2) with the
# packages of requirements file $(3); its .ready marker is the target.
define fresh_venv
	@test -n "$($(1))" || { echo "no $(1) found: set $(1)=/path/to/python"; exit 1; }
	rm -rf $(2)
	$($(1)) -m venv $(2)
	$(2)/bin/python -m pip install -q -r $(3)
	touch $@
endef

$(VENV)/.ready: tests/requirements.txt
	$(call fresh_venv,PYTHON,$(VENV),tests/requirements.txt)

wheel: $(VENV)/.ready
	rm -rf $(WHEEL_DIR)
	$(VENV)/bin/python -m pip wheel -q --no-deps -w $(WHEEL_DIR) $(WERROR) .

test: install
	$(VENV)/bin/python -m pytest tests $(PYTEST_ARGS)

install: wheel
	$(VENV)/bin/python -m pip install -q --force-reinstall --no-deps $(WHEEL_DIR)/glimmora-*.whl

# Morphs the bundled images into out/morph.gif (and out/frame_*.png).
demo: install
	$(VENV)/bin/python -m pip install -q -r examples/requirements.txt
	$(VENV)/bin/python examples/morph.py

# Side by side with NumPy/SciPy and the pure-Python floors; writes
# bench/results.md and bench/solve.png.
bench: install
	$(VENV)/bin/python -m pip install -q -r bench/requirements.txt
	$(VENV)/bin/python bench/run.py

# The morph example with its defaults on real icons of Debian's Oxygen theme
# (downloaded once with apt-get download into ~/.cache, never committed):
# time per phase and the look of the frames, into bench/results.md.
bench-morph: install
	$(VENV)/bin/python -m pip install -q -r examples/requirements.txt
	icons=$$(bash bench/icons.sh) && $(VENV)/bin/python bench/morph.py "$$icons"

# solve alone with the portable solver path (the one 32-bit ARM runs),
# built by make test-portable.
bench-portable: test-portable
	$(VENV)/bin/python -m pip install -q -r bench/requirements.txt
	PYTHONPATH=build/module-portable $(VENV)/bin/python bench/run.py --solve-only

# Exact instruction counts of the calls of bench/workloads.py, each in a
# fresh interpreter: BASE (a commit or a wheel; by default main when the
# ARM work began) against NEW (by default the working tree), side by side
# with their ratio, into bench/results.md. bench-arm32 runs the armv7l
# wheel under qemu-arm with the counting plugin arm32/icount.c; the wheels,
# the armhf sysroot, the plugin and the icons are built or fetched on the
# way (needs root for apt). bench-x86-count counts the x86-64 wheel's two
# solver paths under callgrind.
BASE ?= 1c0d51e
NEW ?= tree
COUNT_ARGS ?=
bench-arm32: $(VENV)/.ready
	$(VENV)/bin/python bench/instructions.py --arch arm32 --write $(COUNT_ARGS) $(BASE) $(NEW)

bench-x86-count: $(VENV)/.ready
	$(VENV)/bin/python -m pip install -q -r examples/requirements.txt
	$(VENV)/bin/python bench/instructions.py --arch x86-64 --write $(COUNT_ARGS) $(BASE) $(NEW)

$(NEWEST_VENV)/.ready: tests/requirements.txt
	$(call fresh_venv,NEWEST_PYTHON,$(NEWEST_VENV),tests/requirements.txt)

# Runs the suite against the wheel that `make test` built, not a rebuild.
test-newest: $(NEWEST_VENV)/.ready
	@ls $(WHEEL_DIR)/glimmora-*.whl >/dev/null || { echo "run make test first"; exit 1; }
	$(NEWEST_VENV)/bin/python -m pip install -q --force-reinstall --no-deps $(WHEEL_DIR)/glimmora-*.whl
	$(NEWEST_VENV)/bin/python -m pytest tests $(PYTEST_ARGS)

# The solver's portable path (the one the 32-bit ARM target runs) against
# the SciPy oracle, on a machine whose default path is AVX2.
test-portable: $(VENV)/.ready
	rm -rf build/wheel-portable build/module-portable
	$(VENV)/bin/python -m pip wheel -q --no-deps -w build/wheel-portable $(WERROR) \
	  --config-settings=cmake.define.GLIMMORA_PORTABLE=ON --config-settings=build-dir=build/portable-wheel .
	$(VENV)/bin/python -m zipfile -e build/wheel-portable/glimmora-*.whl build/module-portable
	PYTHONPATH=build/module-portable $(VENV)/bin/python -m pytest tests/test_assignment.py $(PYTEST_ARGS)

$(DIST_VENV)/.ready: tools/dist-requirements.txt
	$(call fresh_venv,PYTHON,$(DIST_VENV),tools/dist-requirements.txt)

# The release files in dist/: the sdist; the x86-64 wheel built from that
# sdist in pip's isolated build environment; the armv7l wheel cross-built
# with Debian's armhf cross compiler against Debian 11's CPython headers
# (installs its tools; needs root for apt). auditwheel gives each wheel its
# manylinux tag and refuses one whose libraries or symbol versions exceed
# it; tools/check-dist.sh then checks the three files.
wheels: $(DIST_VENV)/.ready
	rm -rf dist build/dist-raw
	$(DIST_VENV)/bin/python -m build -q --sdist --outdir dist .
	$(DIST_VENV)/bin/python -m pip wheel -q --no-deps -w build/dist-raw $(WERROR) dist/glimmora-$(VERSION).tar.gz
	bash arm32/wheel.sh $(DIST_VENV)/bin/python build/dist-raw
	PATH="$(CURDIR)/$(DIST_VENV)/bin:$$PATH" $(DIST_VENV)/bin/auditwheel repair --plat $(X86_64_POLICY) -w dist build/dist-raw/*_x86_64.whl
	@# --plat offers only the host's architecture: take auditwheel's own
	@# choice and check that it is the expected one.
	PATH="$(CURDIR)/$(DIST_VENV)/bin:$$PATH" $(DIST_VENV)/bin/auditwheel repair --plat auto -w dist build/dist-raw/*_armv7l.whl
	@test -f dist/glimmora-$(VERSION)-cp39-abi3-$(ARMV7L_POLICY).whl || { echo "not tagged $(ARMV7L_POLICY): see above"; exit 1; }
	bash tools/check-dist.sh $(DIST_VENV) dist

# The x86-64 wheel of make wheels, installed with pip into fresh venvs of
# CPython 3.9 and 3.13, and the suite of the unpacked sdist run against it.
test-dist:
	@ls dist/glimmora-*_x86_64.whl dist/glimmora-$(VERSION).tar.gz >/dev/null || { echo "run make wheels first"; exit 1; }
	@test -n "$(NEWEST_PYTHON)" || { echo "no CPython 3.13 found: set NEWEST_PYTHON=..."; exit 1; }
	rm -rf build/sdist && mkdir -p build/sdist
	tar -xzf dist/glimmora-$(VERSION).tar.gz -C build/sdist
	set -e; for py in $(PYTHON) $(NEWEST_PYTHON); do \
	  venv=$(CURDIR)/build/venv-dist-$$($$py -c 'import sys; print("%d.%d" % sys.version_info[:2])'); \
	  rm -rf $$venv; $$py -m venv $$venv; \
	  $$venv/bin/python -m pip install -q -r build/sdist/glimmora-$(VERSION)/tests/requirements.txt; \
	  $$venv/bin/python -m pip install -q $(CURDIR)/dist/glimmora-*_x86_64.whl; \
	  $$venv/bin/python -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"; \
	  (cd build/sdist/glimmora-$(VERSION) && $$venv/bin/python -m pytest -p no:cacheprovider tests $(PYTEST_ARGS)); \
	done

# The armv7l wheel of make wheels, installed with Debian 11's own pip into a
# venv of its armhf CPython 3.9, the suite run against it under qemu
# user-mode emulation (installs its tools; needs root for apt).
test-arm32:
	@ls dist/glimmora-*_armv7l.whl >/dev/null || { echo "run make wheels first"; exit 1; }
	bash arm32/run-tests.sh dist/glimmora-*_armv7l.whl $(PYTEST_ARGS)

# The whole suite against a module built with AddressSanitizer and
# UndefinedBehaviorSanitizer, in the unmodified interpreter with the
# sanitizer runtime preloaded and Python's allocator replaced by malloc.
# Any report fails the target.
ASAN_LOGS := build/asan-logs
test-asan: $(VENV)/.ready
	rm -rf build/wheel-asan build/module-asan $(ASAN_LOGS)
	mkdir -p $(ASAN_LOGS)
	$(VENV)/bin/python -m pip wheel -q --no-deps -w build/wheel-asan $(WERROR) \
	  --config-settings=cmake.define.GLIMMORA_SANITIZE=ON --config-settings=cmake.build-type=RelWithDebInfo \
	  --config-settings=install.strip=false --config-settings=build-dir=build/asan-wheel .
	$(VENV)/bin/python -m zipfile -e build/wheel-asan/glimmora-*.whl build/module-asan
	status=0; LD_PRELOAD="$$(g++ -print-file-name=libasan.so):$$(g++ -print-file-name=libstdc++.so)" \
	  ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=1:log_path=$(CURDIR)/$(ASAN_LOGS)/asan" \
	  UBSAN_OPTIONS="print_stacktrace=1:log_path=$(CURDIR)/$(ASAN_LOGS)/ubsan" \
	  PYTHONMALLOC=malloc_debug GLIMMORA_LEAK_CHECK=1 PYTHONPATH=build/module-asan \
	  $(VENV)/bin/python -m pytest -s -p no:cacheprovider tests $(PYTEST_ARGS) || status=$$?; \
	if ls $(ASAN_LOGS)/* >/dev/null 2>&1; then cat $(ASAN_LOGS)/*; echo "sanitizer reports above"; exit 1; fi; \
	echo "no sanitizer reports"; exit $$status

# CMake for the scripts that configure a build themselves.
CMAKE_VENV ?= .venv-cmake
$(CMAKE_VENV)/.ready: tools/cmake-requirements.txt
	$(call fresh_venv,PYTHON,$(CMAKE_VENV),tools/cmake-requirements.txt)

# The leak loops, exact, under Debian's debug interpreter.
test-refleak: $(CMAKE_VENV)/.ready
	CMAKE=$(CURDIR)/$(CMAKE_VENV)/bin/cmake bash tools/refleak.sh $(PYTEST_ARGS)

# Bounded coverage-guided fuzzing (FUZZ_SECONDS, default 180).
test-fuzz: $(CMAKE_VENV)/.ready
	CMAKE=$(CURDIR)/$(CMAKE_VENV)/bin/cmake bash tools/fuzz.sh

clean:
	rm -rf build dist $(VENV) $(NEWEST_VENV) $(DIST_VENV) $(CMAKE_VENV)
