#!/usr/bin/env bash
# Installs the armv7l wheel the way a Raspberry Pi user would, with Debian
# 11's own pip into a fresh venv of Debian 11's armhf CPython 3.9, and runs
# the test suite against the installed module, all under qemu user-mode
# emulation: arm32/run-tests.sh WHEEL [pytest arguments].
set -euo pipefail
cd "$(dirname "$0")/.."
wheel=$(realpath "$1")
shift
. arm32/target.sh
. tools/cross.sh
register_qemu
arm() { emulated "$@"; }

# The venv sees the system's packages for Debian's pytest; the module comes
# only from the wheel.
venv=$PWD/build/arm32-venv
rm -rf "$venv"
arm "$sysroot/usr/bin/python3.9" -m venv --system-site-packages "$venv"
arm "$venv/bin/python" -m pip --version
arm "$venv/bin/python" -m pip install "$wheel"
arm "$venv/bin/python" -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"

start=$(date +%s)
arm "$venv/bin/python" -m pytest -p no:cacheprovider tests "$@"
echo "armhf suite: $(( $(date +%s) - start )) s"

# qemu's default CPU has NEON, so the suite above ran the solver's NEON
# kernels; the solver's tests again on a core with plain VFPv3-D16 and no
# NEON (the baseline that every armv7 board runs) take the portable ones.
start=$(date +%s)
QEMU_CPU=cortex-r5f arm "$venv/bin/python" -c "import glimmora; print('cortex-r5f: glimmora loads')"
QEMU_CPU=cortex-r5f arm "$venv/bin/python" -m pytest -p no:cacheprovider tests/test_assignment.py tests/test_golden.py "$@"
echo "armhf solver tests without NEON: $(( $(date +%s) - start )) s"
