#!/usr/bin/env bash
# Installs the aarch64 wheel the way a user of the 64-bit Raspberry Pi OS
# bookworm would, with Debian 12's own pip into a fresh venv of Debian 12's
# arm64 CPython 3.11 that sees Debian's Pillow, NumPy and tqdm, and runs the
# test suite against the installed module, all under qemu user-mode
# emulation: arm64/run-tests.sh WHEEL [pytest arguments].
set -euo pipefail
cd "$(dirname "$0")/.."
wheel=$(realpath "$1")
shift
. arm64/target.sh
. tools/cross.sh
register_qemu

# The venv sees the system's packages for Debian's pytest and the morph's
# libraries; the module comes only from the wheel.
venv=$PWD/build/arm64-venv
rm -rf "$venv"
emulated "$sysroot/usr/bin/python3.11" -m venv --system-site-packages "$venv"
emulated "$venv/bin/python" -m pip --version
emulated "$venv/bin/python" -m pip install "$wheel"
emulated "$venv/bin/python" -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"

start=$(date +%s)
emulated "$venv/bin/python" -m pytest -p no:cacheprovider tests "$@"
echo "arm64 suite: $(( $(date +%s) - start )) s"
