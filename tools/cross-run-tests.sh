#!/usr/bin/env bash
# Installs an ARM wheel the way a Raspberry Pi user would, with the target
# Debian's own pip into a fresh venv of its CPython that sees the system's
# packages (Debian's pytest, and the morph's Pillow, NumPy and tqdm where
# the sysroot has them), and runs the test suite against the installed
# module, all under qemu user-mode emulation (nothing registered with the
# kernel): the venv made and the wheel installed through PRoot, as a user
# would, the suite through the venv's interpreters made host scripts:
# tools/cross-run-tests.sh NAME WHEEL [pytest arguments]. Where the target
# names a baseline core (baseline_cpu in NAME/target.sh), the solver's tests
# run again on it.
set -euo pipefail
cd "$(dirname "$0")/.."
. "$1/target.sh"
wheel=$(realpath "$2")
shift 2
. tools/cross.sh

# The module comes only from the wheel.
venv=$PWD/build/$name-venv
rm -rf "$venv"
emulated "$sysroot/usr/bin/python$python_version" -m venv --system-site-packages "$venv"
emulated "$venv/bin/python" -m pip --version
emulated "$venv/bin/python" -m pip install "$wheel"
emulated "$venv/bin/python" -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"
# The suite starts many interpreters: the venv's own, made host scripts,
# start them without PRoot.
host_interpreters "$venv"

start=$(date +%s)
"$venv/bin/python" -m pytest -p no:cacheprovider tests "$@"
echo "$name suite: $(( $(date +%s) - start )) s"

if [ -n "${baseline_cpu:-}" ]; then
  start=$(date +%s)
  QEMU_CPU=$baseline_cpu "$venv/bin/python" -c "import glimmora; print('$baseline_cpu: glimmora loads')"
  QEMU_CPU=$baseline_cpu "$venv/bin/python" -m pytest -p no:cacheprovider tests/test_assignment.py tests/test_golden.py "$@"
  echo "$name solver tests on $baseline_cpu: $(( $(date +%s) - start )) s"
fi
