#!/usr/bin/env bash
# Exact reference-leak test: Debian's debug interpreter (python3.11-dbg on
# Debian 12, python3.13-dbg on Debian 13) keeps a total of all references.
# The module is built against that interpreter's own headers with the same
# Py_LIMITED_API, in a build directory of its own (such a build does not load
# into a normal interpreter), and the leak loops run under it.
set -euo pipefail
cd "$(dirname "$0")/.."

case "$(cut -d. -f1 /etc/debian_version)" in
  12) v=3.11 ;;
  13) v=3.13 ;;
  *) echo "no known debug interpreter for Debian $(cat /etc/debian_version)" >&2; exit 1 ;;
esac
if ! command -v "python$v-dbg" >/dev/null || [ ! -d "/usr/include/python${v}d" ] ||
   ! "python$v-dbg" -c "import pytest" 2>/dev/null; then
  bash tools/apt-install.sh "python$v-dbg" "python$v-dev" python3-pytest
fi

build=build/refleak-$v
# Debian's debug header folder links to the release headers, whose
# pyconfig.h is then the one found: state the debug build explicitly.
"${CMAKE:-cmake}" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-DPy_DEBUG=1 "-DGLIMMORA_WERROR=${GLIMMORA_WERROR:-ON}" \
  "-DGLIMMORA_PYTHON_INCLUDE_DIRS=/usr/include/python${v}d" >/dev/null
"${CMAKE:-cmake}" --build "$build"
PYTHONPATH="$PWD/$build" "python$v-dbg" -c \
  "import sys, glimmora; assert hasattr(sys, 'gettotalrefcount'); print('debug interpreter', sys.version.split()[0])"
PYTHONPATH="$PWD/$build" "python$v-dbg" -m pytest -p no:cacheprovider tests/test_leaks.py "$@"
