#!/usr/bin/env bash
# Cross-builds the wheel of a cross target (arm32, arm64) with Debian's cross
# compiler against the CPython headers of the target's sysroot:
# tools/cross-wheel.sh NAME PYTHON OUTDIR, where PYTHON is a host interpreter
# with pip and the packages of tools/build-requirements.txt. The wheel is
# tagged linux_ARCH; make wheels gives it its manylinux tag.
#
# No build isolation: in an isolated environment pip would fetch CMake and
# Ninja for the target's platform (_PYTHON_HOST_PLATFORM), and compile them
# from source where the package index has no such wheel, leaving a wheel of
# host binaries under the target's tag in pip's cache.
set -euo pipefail
cd "$(dirname "$0")/.."
. "$1/target.sh"
python=$2
out=$3
"$python" -c "import scikit_build_core, cmake, ninja" 2>/dev/null || {
  echo "$python lacks the build tools: $python -m pip install -r tools/build-requirements.txt" >&2; exit 1; }
. tools/cross.sh

rm -rf "build/$name-wheel"
_PYTHON_HOST_PLATFORM=$platform "$python" -m pip wheel -q --no-deps --no-build-isolation -w "$out" \
  --config-settings=cmake.define.CMAKE_TOOLCHAIN_FILE="$PWD/$name/toolchain.cmake" \
  --config-settings=cmake.define.GLIMMORA_PYTHON_INCLUDE_DIRS="$python_includes" \
  --config-settings=cmake.define.GLIMMORA_WERROR="${GLIMMORA_WERROR:-ON}" \
  --config-settings=build-dir="build/$name-wheel" .
