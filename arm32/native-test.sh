#!/usr/bin/env bash
# The solver's native test (tests/native/assignment_test.cpp) cross-built for
# armhf and run under qemu user-mode emulation on cores with NEON and 32
# double registers (Cortex-A7, A8, A9: the NEON and the portable kernel
# sets) and on one with plain VFPv3-D16 (Cortex-R5F: the portable set
# alone): arm32/native-test.sh CMAKE [test arguments]. Linked statically, so
# that it needs no armhf C++ library at run time. Installs its tools with apt
# when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake=$1
shift
. arm32/common.sh

build=build/arm32-native
"$cmake" -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/arm32/toolchain.cmake" \
  -DGLIMMORA_PYTHON_INCLUDE_DIRS="$python_includes" -DGLIMMORA_WERROR="${GLIMMORA_WERROR:-ON}" \
  -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
"$cmake" --build "$build" --target assignment_test --parallel 4
for cpu in cortex-a7 cortex-a8 cortex-a9 cortex-r5f; do
  echo "$cpu:"
  QEMU_CPU=$cpu qemu-arm "$build/assignment_test" "$@"
done
