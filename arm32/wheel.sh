#!/usr/bin/env bash
# Cross-builds the armv7l wheel with Debian's armhf cross compiler against
# the CPython 3.9 headers of Debian 11: arm32/wheel.sh PYTHON OUTDIR, where
# PYTHON is a host interpreter with pip. The wheel is tagged linux_armv7l;
# make wheels gives it its manylinux tag.
set -euo pipefail
cd "$(dirname "$0")/.."
python=$1
out=$2
. arm32/common.sh

rm -rf build/arm32-wheel
_PYTHON_HOST_PLATFORM=linux-armv7l "$python" -m pip wheel -q --no-deps -w "$out" \
  --config-settings=cmake.define.CMAKE_TOOLCHAIN_FILE="$PWD/arm32/toolchain.cmake" \
  --config-settings=cmake.define.GLIMMORA_PYTHON_INCLUDE_DIRS="$python_includes" \
  --config-settings=cmake.define.GLIMMORA_WERROR="${GLIMMORA_WERROR:-ON}" \
  --config-settings=build-dir=build/arm32-wheel .
