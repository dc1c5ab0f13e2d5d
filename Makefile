# make test  - builds the abi3 wheel with CPython 3.9, installs it into a
#              venv the way a user would, runs the whole test suite
# make test-native - the native test of the solver's layouts and kernels (in make test)
# make test-native-asan - the same native test under ASan + UBSan
# make test-native-arm64 - the same for 64-bit ARM under emulation
# make demo  - morphs one bundled pixel image into another: out/morph.gif
# make bench - benchmarks against NumPy/SciPy: bench/results.md, solve.png;
#              then bench-peers
# make bench-peers - solve against SciPy, OR-Tools, POT and lapx, CPU and
#              wall time, the worst ratio: bench/results.md
# make bench-layouts - the solver's layouts and kernel sets side by side
#              (LAYOUTS="clustered 1000 2000"), CPU time of the method alone
# make bench-morph - the morph on real icons (fetched once with apt-get)
# make check-morph-frames BEFORE=REV - the morph's frames the same as REV's
# make bench-arm32 - ARM instruction counts, BASE against the working tree
# make bench-arm64 - the same on 64-bit ARM, BASE_ARM64 against the tree
# make bench-x86-count - the same by x86-64 instruction counts (callgrind)
# make test-newest - the same wheel, unchanged, under the newest CPython
# make wheels - dist/: the sdist, the x86-64, armv7l and aarch64 manylinux wheels
# make test-dist - the x86-64 wheel of dist/ in venvs of 3.9 and 3.13
#                  (test-dist-3.9, test-dist-3.13: one of them)
# make test-portable - the solver's portable path against the oracle
# make test-arm32 - the armv7l wheel of dist/ on 32-bit ARM under emulation
# make test-arm64 - the aarch64 wheel of dist/ on 64-bit ARM under emulation
# make test-install-KIND - docs/install.md's commands as they stand, KIND
#                  x86-64, source, arm32, arm32-bookworm, arm64,
#                  arm64-bullseye, source-arm32, source-arm32-bookworm,
#                  source-arm64 or source-arm64-bullseye (the ARM ones under
#                  emulation)
# make test-native-arm32 - the native test cross-built for armhf, under emulation
# make test-asan - the suite against an ASan + UBSan build
# make test-clang - the suite and the native test built by Clang with libc++
# make test-refleak - exact reference counts under the debug interpreter
# make test-fuzz - bounded atheris fuzzing of all four functions
#
# Each target names the files it needs (venvs, wheels, dist/) and builds
# only those that are missing or older than what they are made from; the
# tests themselves run every time.
PYENV_ROOT ?= $(shell pyenv root 2>/dev/null || echo $(HOME)/.pyenv)
# CPython 3.9, the oldest the module serves, from pyenv when it has one;
# otherwise the python3 on PATH (3.9 or later: Debian 12's 3.11 will do).
PYTHON ?= $(or $(lastword $(wildcard $(PYENV_ROOT)/versions/3.9.*/bin/python3.9)),$(shell command -v python3 2>/dev/null))
NEWEST_PYTHON ?= $(lastword $(wildcard $(PYENV_ROOT)/versions/3.13.*/bin/python3.13))
VENV ?= .venv
NEWEST_VENV ?= .venv-newest
PYTEST_ARGS ?=
# Warnings are errors in every build made here (GLIMMORA_WERROR=OFF to
# relax), never in a user's own.
export GLIMMORA_WERROR ?= ON
WERROR := --config-settings=cmake.define.GLIMMORA_WERROR=$(GLIMMORA_WERROR)
DIST_VENV ?= .venv-dist
CMAKE_VENV ?= .venv-cmake
VERSION := $(shell sed -n 's/^version = "\(.*\)"/\1/p' pyproject.toml)
# The manylinux tags, the lowest that auditwheel show confirms for each
# build: the module needs GLIBCXX_3.4.21 and CXXABI_1.3.9 (GCC 5's
# libstdc++), which manylinux_2_24 is the first policy to allow.
X86_64_POLICY ?= manylinux_2_24_x86_64
ARMV7L_POLICY ?= manylinux_2_24_armv7l
AARCH64_POLICY ?= manylinux_2_24_aarch64

# Every file under the folders $(1), bytecode aside.
files = $(shell find $(1) -type f ! -name '*.pyc' 2>/dev/null)
# What the wheel is made from (README.md is its description): a change to
# any of these rebuilds the module.
MODULE_SOURCES := CMakeLists.txt pyproject.toml README.md LICENSE $(call files,src stubs python examples/images)
# The release files are made from these too: the sdist carries the tests and
# the examples, the ARM wheels come from the cross scripts.
DIST_SOURCES := $(MODULE_SOURCES) $(call files,tests examples) tools/check-dist.sh \
  tools/cross.sh tools/cross-sysroot.sh tools/cross-wheel.sh tools/build-requirements.txt \
  $(call files,arm32 arm64)

WHEEL_DIR := build/wheel
WHEEL := $(WHEEL_DIR)/glimmora-$(VERSION)-cp39-abi3-linux_$(shell uname -m).whl
SDIST := dist/glimmora-$(VERSION).tar.gz
X86_64_WHEEL := dist/glimmora-$(VERSION)-cp39-abi3-$(X86_64_POLICY).whl
ARMV7L_WHEEL := dist/glimmora-$(VERSION)-cp39-abi3-$(ARMV7L_POLICY).whl
AARCH64_WHEEL := dist/glimmora-$(VERSION)-cp39-abi3-$(AARCH64_POLICY).whl
# make wheels writes the four files above at once; this marks them complete.
DIST := dist/.complete

.PHONY: wheels-plan venv cmake-venv install demo bench bench-peers bench-layouts bench-morph check-morph-frames bench-portable bench-arm32 bench-arm64 bench-x86-count test test-native test-native-asan test-native-arm32 \
  test-native-arm64 test-newest test-portable test-arm32 test-arm64 test-asan test-clang test-refleak test-fuzz wheel wheels test-dist clean

# A fresh venv of interpreter $(1) (a variable name) in folder $(2) with the
# packages of requirements file $(3); its .ready marker is the target.
define fresh_venv
	@test -n "$($(1))" || { echo "no $(1) found: set $(1)=/path/to/python"; exit 1; }
	@$($(1)) -c 'import sys; sys.exit(sys.version_info < (3, 9))' || \
	  { echo "$($(1)) is older than CPython 3.9: set $(1)=/path/to/python"; exit 1; }
	@# Debian's own interpreter makes venvs only with its python3-venv.
	@$($(1)) -c 'import ensurepip' 2>/dev/null || bash tools/apt-install.sh python3-venv
	rm -rf $(2)
	$($(1)) -m venv $(2)
	$(2)/bin/python -m pip install -q -r $(3)
	touch $@
endef

$(VENV)/.ready: tests/requirements.txt
	$(call fresh_venv,PYTHON,$(VENV),tests/requirements.txt)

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
bench-arm32: $(VENV)/.cross
	$(VENV)/bin/python bench/instructions.py --arch arm32 --write $(COUNT_ARGS) $(BASE) $(NEW)

# The aarch64 wheel under qemu-aarch64 in Debian 12's arm64 CPython 3.11,
# by default the last commit before the Advanced SIMD kernels (the first
# with the aarch64 wheel) against the working tree.
BASE_ARM64 ?= dda0aa5
bench-arm64: $(VENV)/.cross
	$(VENV)/bin/python bench/instructions.py --arch arm64 --write $(COUNT_ARGS) $(BASE_ARM64) $(NEW)

bench-x86-count: $(VENV)/.examples
	$(VENV)/bin/python bench/instructions.py --arch x86-64 --write $(COUNT_ARGS) $(BASE) $(NEW)

# The layouts and kernel sets of the solver side by side on one problem of
# bench/layouts.cpp's families, CPU time of the method alone: where each
# set's crossovers come from.
LAYOUTS ?= clustered 1000 2000
bench-layouts: $(CMAKE_VENV)/.ready
	$(CMAKE_VENV)/bin/cmake -S . -B build/native -DPython_EXECUTABLE=$(PYTHON) -DGLIMMORA_WERROR=$(GLIMMORA_WERROR) >/dev/null
	$(CMAKE_VENV)/bin/cmake --build build/native --target assignment_layouts --parallel 4
	build/native/assignment_layouts $(LAYOUTS)

$(NEWEST_VENV)/.ready: tests/requirements.txt
	$(call fresh_venv,NEWEST_PYTHON,$(NEWEST_VENV),tests/requirements.txt)

# The venvs alone: .ci/run makes them before the steps that share them.
venv: $(VENV)/.ready
cmake-venv: $(CMAKE_VENV)/.ready

# The packages of the example and of the benchmarks, added to the test venv,
# and the cross builds' tools for the ARM counts, which build wheels with it.
$(VENV)/.examples: examples/requirements.txt $(VENV)/.ready
$(VENV)/.bench: bench/requirements.txt $(VENV)/.ready
$(VENV)/.cross: tools/build-requirements.txt $(VENV)/.ready
$(VENV)/.examples $(VENV)/.bench $(VENV)/.cross:
	$(VENV)/bin/python -m pip install -q -r $<
	touch $@

# The venv only runs pip here: a change to the test tools rebuilds no wheel.
$(WHEEL): $(MODULE_SOURCES) | $(VENV)/.ready
	rm -rf $(WHEEL_DIR)
	$(VENV)/bin/python -m pip wheel -q --no-deps -w $(WHEEL_DIR) $(WERROR) .
	@test -f $@ || { echo "pip wrote another wheel than $@:"; ls $(WHEEL_DIR); exit 1; }

wheel: $(WHEEL)

# The wheel installed the way a user would, into the venv of 3.9 or 3.13.
$(VENV)/.installed $(NEWEST_VENV)/.installed: %/.installed: $(WHEEL) %/.ready
	$*/bin/python -m pip install -q --force-reinstall --no-deps $(WHEEL)
	touch $@

install: $(VENV)/.installed

test: $(VENV)/.installed test-native
	$(VENV)/bin/python -m pytest tests $(PYTEST_ARGS)

# Morphs the bundled images into out/morph.gif (and out/frame_*.png).
demo: $(VENV)/.installed $(VENV)/.examples
	$(VENV)/bin/glimmora-morph

# Side by side with NumPy/SciPy and the pure-Python floors; writes
# bench/results.md and bench/solve.png.
bench: $(VENV)/.installed $(VENV)/.bench
	$(VENV)/bin/python bench/run.py
	$(VENV)/bin/python bench/peers.py

# solve against its peers on clustered points up to 8,000, blobs, ties and
# rectangles, whole calls from Point lists; writes its section of
# bench/results.md.
bench-peers: $(VENV)/.installed $(VENV)/.bench
	$(VENV)/bin/python bench/peers.py

# The morph example with its defaults on real icons of Debian's Oxygen and
# gnome themes (downloaded once with apt-get download into ~/.cache, never
# committed): matching time, whole run and the look of the frames, into
# bench/results.md. BEFORE=REV measures the morph of commit REV beside
# today's (its package python/glimmora_morph, taken with git archive into
# build/, or before there was one its examples/morph.py), says pair by pair
# whether both drew the same frames, and docs/morph-sheet.png shows frames of
# both. check-morph-frames BEFORE=REV only compares the frames, and fails
# where they differ.
BEFORE ?=
before_morph = mkdir -p build && rm -rf build/morph-$(BEFORE) && mkdir build/morph-$(BEFORE) && \
  if git cat-file -e "$(BEFORE):python/glimmora_morph" 2>/dev/null; then \
    git archive "$(BEFORE)" python/glimmora_morph | tar -x -C build/morph-$(BEFORE) --strip-components=1 && \
    before=build/morph-$(BEFORE)/glimmora_morph; \
  else git show "$(BEFORE):examples/morph.py" > build/morph-$(BEFORE)/morph.py && before=build/morph-$(BEFORE)/morph.py; fi
bench-morph: $(VENV)/.installed $(VENV)/.examples $(VENV)/.bench
	oxygen=$$(bash bench/icons.sh oxygen) && gnome=$$(bash bench/icons.sh gnome) && \
	if [ -n "$(BEFORE)" ]; then \
	  $(before_morph) && \
	  $(VENV)/bin/python bench/morph.py "$$oxygen" "$$gnome" --before "$$before" --sheet docs/morph-sheet.png; \
	else $(VENV)/bin/python bench/morph.py "$$oxygen" "$$gnome"; fi

check-morph-frames: $(VENV)/.installed $(VENV)/.examples $(VENV)/.bench
	@test -n "$(BEFORE)" || { echo "check-morph-frames needs BEFORE=REV"; exit 1; }
	oxygen=$$(bash bench/icons.sh oxygen) && gnome=$$(bash bench/icons.sh gnome) && $(before_morph) && \
	$(VENV)/bin/python bench/morph.py "$$oxygen" "$$gnome" --before "$$before" --frames-only

# Runs the suite against the wheel that `make test` built, not a rebuild.
test-newest: $(NEWEST_VENV)/.installed
	$(NEWEST_VENV)/bin/python -m pytest tests $(PYTEST_ARGS)

# The module built with extra CMake settings, unpacked into
# build/module-NAME for PYTHONPATH: the portable solver path (the one the
# 32-bit ARM target runs) and the sanitizer build.
SETTINGS_portable := --config-settings=cmake.define.GLIMMORA_PORTABLE=ON
SETTINGS_asan := --config-settings=cmake.define.GLIMMORA_SANITIZE=ON --config-settings=cmake.build-type=RelWithDebInfo \
  --config-settings=install.strip=false
# Clang with LLVM's C++ runtime (libc++, libc++abi) in place of GCC's
# libstdc++: Debian's packages, installed when missing (needs root for apt).
CLANG_FLAGS := -stdlib=libc++
PREPARE_clang := dpkg -s clang libc++-dev libc++abi-dev >/dev/null 2>&1 || bash tools/apt-install.sh clang libc++-dev libc++abi-dev
SETTINGS_clang := --config-settings=cmake.define.CMAKE_CXX_COMPILER=clang++ \
  --config-settings=cmake.define.CMAKE_CXX_FLAGS=$(CLANG_FLAGS) \
  --config-settings=cmake.define.CMAKE_SHARED_LINKER_FLAGS=$(CLANG_FLAGS) \
  --config-settings=cmake.define.CMAKE_MODULE_LINKER_FLAGS=$(CLANG_FLAGS) \
  --config-settings=cmake.define.CMAKE_EXE_LINKER_FLAGS=$(CLANG_FLAGS)
build/module-%/.built: $(MODULE_SOURCES) | $(VENV)/.ready
	$(PREPARE_$*)
	rm -rf build/wheel-$* build/module-$*
	$(VENV)/bin/python -m pip wheel -q --no-deps -w build/wheel-$* $(WERROR) $(SETTINGS_$*) \
	  --config-settings=build-dir=build/$*-wheel .
	$(VENV)/bin/python -m zipfile -e build/wheel-$*/glimmora-*.whl build/module-$*
	touch $@

# The solver's portable path against the SciPy oracle, on a machine whose
# default path is AVX2.
test-portable: build/module-portable/.built $(VENV)/.ready
	PYTHONPATH=build/module-portable $(VENV)/bin/python -m pytest -p no:cacheprovider tests/test_assignment.py $(PYTEST_ARGS)

# The suite and the native test built by Clang against libc++; the module
# must link libc++ and not libstdc++, or the build fell back to GCC's.
test-clang: build/module-clang/.built $(VENV)/.ready $(CMAKE_VENV)/.ready
	readelf -d build/module-clang/glimmora.abi3.so | grep -q 'NEEDED.*libc++\.so' || { echo "the module does not link libc++"; exit 1; }
	! readelf -d build/module-clang/glimmora.abi3.so | grep 'NEEDED.*libstdc++'
	CXX=clang++ CXXFLAGS=$(CLANG_FLAGS) LDFLAGS=$(CLANG_FLAGS) $(CMAKE_VENV)/bin/cmake -S . -B build/native-clang \
	  -DPython_EXECUTABLE=$(PYTHON) -DGLIMMORA_WERROR=$(GLIMMORA_WERROR) >/dev/null
	$(CMAKE_VENV)/bin/cmake --build build/native-clang --target assignment_test --parallel 4
	build/native-clang/assignment_test
	PYTHONPATH=build/module-clang $(VENV)/bin/python -m pytest -p no:cacheprovider tests $(PYTEST_ARGS)

# solve alone with the portable solver path.
bench-portable: build/module-portable/.built $(VENV)/.bench
	PYTHONPATH=build/module-portable $(VENV)/bin/python bench/run.py --solve-only

$(DIST_VENV)/.ready: tools/dist-requirements.txt | wheels-plan
	$(call fresh_venv,PYTHON,$(DIST_VENV),tools/dist-requirements.txt)

# The release files in dist/: the sdist; the x86-64 wheel built from that
# sdist in pip's isolated build environment (CMake and Ninja as wheels
# only); the armv7l and aarch64 wheels cross-built with Debian's cross
# compilers against the CPython headers of Debian 11 and 12 (installs its
# tools; needs root for apt). auditwheel gives each wheel its manylinux tag
# and refuses one whose libraries or symbol versions exceed it;
# tools/check-dist.sh then checks the four files.
$(DIST): $(DIST_SOURCES) $(DIST_VENV)/.ready | wheels-plan
	rm -rf dist build/dist-raw
	$(DIST_VENV)/bin/python -m build -q --sdist --outdir dist .
	$(DIST_VENV)/bin/python -m pip wheel -q --no-deps --only-binary cmake,ninja -w build/dist-raw $(WERROR) $(SDIST)
	bash arm32/wheel.sh $(DIST_VENV)/bin/python build/dist-raw
	bash arm64/wheel.sh $(DIST_VENV)/bin/python build/dist-raw
	PATH="$(CURDIR)/$(DIST_VENV)/bin:$$PATH" $(DIST_VENV)/bin/auditwheel repair --plat $(X86_64_POLICY) -w dist build/dist-raw/*_x86_64.whl
	@# --plat offers only the host's architecture: take auditwheel's own
	@# choice and check that it is the expected one.
	PATH="$(CURDIR)/$(DIST_VENV)/bin:$$PATH" $(DIST_VENV)/bin/auditwheel repair --plat auto -w dist build/dist-raw/*_armv7l.whl
	@test -f $(ARMV7L_WHEEL) || { echo "not tagged $(ARMV7L_POLICY): see above"; exit 1; }
	PATH="$(CURDIR)/$(DIST_VENV)/bin:$$PATH" $(DIST_VENV)/bin/auditwheel repair --plat auto -w dist build/dist-raw/*_aarch64.whl
	@test -f $(AARCH64_WHEEL) || { echo "not tagged $(AARCH64_POLICY): see above"; exit 1; }
	bash tools/check-dist.sh $(DIST_VENV) dist
	touch $@

wheels: $(DIST)

# What make wheels will install with apt and cache, said before it does
# (nothing where all is there): before the build tools' venv and the
# release files, in whichever order make takes them.
wheels-plan:
	@bash tools/wheels-plan.sh "$(PYTHON)"

# The x86-64 wheel of dist/, installed with pip into venvs of CPython 3.9
# and 3.13, and the suite of the unpacked sdist run against it.
DIST_TESTS := test-dist-3.9 test-dist-3.13
DIST_PYTHON_3.9 := PYTHON
DIST_PYTHON_3.13 := NEWEST_PYTHON
SDIST_TREE := build/sdist/glimmora-$(VERSION)
.PHONY: $(DIST_TESTS)

$(DIST_TESTS:test-dist-%=build/venv-dist-%/.ready): build/venv-dist-%/.ready: tests/requirements.txt
	$(call fresh_venv,$(DIST_PYTHON_$*),build/venv-dist-$*,tests/requirements.txt)

$(DIST_TESTS:test-dist-%=build/venv-dist-%/.installed): build/venv-dist-%/.installed: $(DIST) build/venv-dist-%/.ready
	build/venv-dist-$*/bin/python -m pip install -q --force-reinstall --no-deps $(X86_64_WHEEL)
	build/venv-dist-$*/bin/python -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"
	touch $@

$(SDIST_TREE)/.unpacked: $(DIST)
	rm -rf build/sdist && mkdir -p build/sdist
	tar -xzf $(SDIST) -C build/sdist
	touch $@

$(DIST_TESTS): test-dist-%: build/venv-dist-%/.installed $(SDIST_TREE)/.unpacked
	cd $(SDIST_TREE) && $(CURDIR)/build/venv-dist-$*/bin/python -m pytest -p no:cacheprovider tests $(PYTEST_ARGS)

test-dist: $(DIST_TESTS)

# The armv7l wheel of dist/, installed with Debian 11's own pip into a venv
# of its armhf CPython 3.9, the suite run against it under qemu user-mode
# emulation (installs its tools; needs root for apt).
test-arm32: $(DIST)
	bash tools/cross-run-tests.sh arm32 $(ARMV7L_WHEEL) $(PYTEST_ARGS)

# The aarch64 wheel of dist/, installed with Debian 12's own pip into a
# venv of its arm64 CPython 3.11 that sees Debian's Pillow, NumPy and tqdm
# (as the 64-bit Raspberry Pi OS bookworm has them), the suite run against
# it under qemu user-mode emulation (installs its tools; needs root for apt).
test-arm64: $(DIST)
	bash tools/cross-run-tests.sh arm64 $(AARCH64_WHEEL) $(PYTEST_ARGS)

# The install commands of README.md and docs/install.md, run exactly as they stand there
# against the release files of dist/, each kind of machine on its own
# system: the host for x86-64 and source, the Debian sysroots under qemu for
# arm32 (Debian 11, and Debian 12 as arm32-bookworm) and arm64 (Debian 12,
# and Debian 11 as arm64-bullseye), and the sdist built there by the
# target's own compiler for source-arm32, source-arm32-bookworm,
# source-arm64 and source-arm64-bullseye (installs its tools; needs root for
# apt).
INSTALL_TESTS := test-install-x86-64 test-install-source test-install-arm32 test-install-arm32-bookworm \
  test-install-arm64 test-install-arm64-bullseye test-install-source-arm32 \
  test-install-source-arm32-bookworm test-install-source-arm64 test-install-source-arm64-bullseye
.PHONY: $(INSTALL_TESTS)
$(INSTALL_TESTS): test-install-%: $(DIST)
	bash tools/try-install.sh $* dist

# The whole suite against the module built with AddressSanitizer and
# UndefinedBehaviorSanitizer, in the unmodified interpreter with the
# sanitizer runtime preloaded and Python's allocator replaced by malloc.
# Any report fails the target. The suite runs in ASAN_WORKERS processes
# (up to 4): one test alone takes 164 of its 294 s here, so more would not
# help.
ASAN_LOGS := build/asan-logs
ASAN_WORKERS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? n : 4 )))
test-asan: build/module-asan/.built $(VENV)/.ready
	rm -rf $(ASAN_LOGS)
	mkdir -p $(ASAN_LOGS)
	status=0; LD_PRELOAD="$$(g++ -print-file-name=libasan.so):$$(g++ -print-file-name=libstdc++.so)" \
	  ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0:allocator_may_return_null=1:log_path=$(CURDIR)/$(ASAN_LOGS)/asan" \
	  UBSAN_OPTIONS="print_stacktrace=1:log_path=$(CURDIR)/$(ASAN_LOGS)/ubsan" \
	  PYTHONMALLOC=malloc_debug GLIMMORA_LEAK_CHECK=1 PYTHONPATH=build/module-asan \
	  $(VENV)/bin/python -m pytest -s -p no:cacheprovider -n $(ASAN_WORKERS) tests $(PYTEST_ARGS) || status=$$?; \
	if ls $(ASAN_LOGS)/* >/dev/null 2>&1; then cat $(ASAN_LOGS)/*; echo "sanitizer reports above"; exit 1; fi; \
	echo "no sanitizer reports"; exit $$status

# CMake for the scripts that configure a build themselves.
$(CMAKE_VENV)/.ready: tools/cmake-requirements.txt
	$(call fresh_venv,PYTHON,$(CMAKE_VENV),tools/cmake-requirements.txt)

# The native test of the operations library (part of make test): every
# solver layout and kernel set against the plain portable scan.
test-native: $(CMAKE_VENV)/.ready
	$(CMAKE_VENV)/bin/cmake -S . -B build/native -DPython_EXECUTABLE=$(PYTHON) -DGLIMMORA_WERROR=$(GLIMMORA_WERROR) >/dev/null
	$(CMAKE_VENV)/bin/cmake --build build/native --target assignment_test --parallel 4
	build/native/assignment_test

# The same native test built with AddressSanitizer and UndefinedBehaviorSanitizer
# (GLIMMORA_SANITIZE, as test-asan's module): a read past the end of a
# buffer that gives the right answer all the same, such as one past the
# solver's cost table, shows only here. Any report fails it.
test-native-asan: $(CMAKE_VENV)/.ready
	$(CMAKE_VENV)/bin/cmake -S . -B build/native-asan -DPython_EXECUTABLE=$(PYTHON) -DGLIMMORA_WERROR=$(GLIMMORA_WERROR) \
	  -DGLIMMORA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE_VENV)/bin/cmake --build build/native-asan --target assignment_test --parallel 4
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build/native-asan/assignment_test

# The same cross-built for 64-bit ARM and run under qemu-aarch64, the
# Advanced SIMD kernels among the sets, after a check of the generated code
# for fused multiply-add (installs its tools; needs root for apt).
test-native-arm64: $(CMAKE_VENV)/.ready
	bash tools/cross-native-test.sh arm64 $(CURDIR)/$(CMAKE_VENV)/bin/cmake

# The same native test cross-built for armhf (tools/cross-native-test.sh, as
# for 64-bit ARM) and run under qemu: the NEON
# and portable kernel sets on Cortex-A7, A8 and A9, the portable set alone
# on Cortex-R5F, which has no NEON (installs its tools; needs root for apt).
test-native-arm32: $(CMAKE_VENV)/.ready
	bash tools/cross-native-test.sh arm32 $(CURDIR)/$(CMAKE_VENV)/bin/cmake

# The leak loops, exact, under Debian's debug interpreter.
test-refleak: $(CMAKE_VENV)/.ready
	CMAKE=$(CURDIR)/$(CMAKE_VENV)/bin/cmake bash tools/refleak.sh $(PYTEST_ARGS)

# Bounded coverage-guided fuzzing (FUZZ_SECONDS, default 180).
test-fuzz: $(CMAKE_VENV)/.ready
	CMAKE=$(CURDIR)/$(CMAKE_VENV)/bin/cmake bash tools/fuzz.sh

clean:
	rm -rf build dist $(VENV) $(NEWEST_VENV) $(DIST_VENV) $(CMAKE_VENV) .venv-fuzz
