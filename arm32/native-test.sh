#!/usr/bin/env bash
# The solver's native test (tests/native/assignment_test.cpp) cross-built for
# armhf and run under qemu user-mode emulation on cores with NEON and 32
# double registers (Cortex-A7, A8, A9: the NEON and the portable kernel
# sets) and on one with plain VFPv3-D16 (Cortex-R5F: the portable set
# alone): arm32/native-test.sh CMAKE [test arguments]. Without the module,
# so without the sysroot's CPython headers; linked statically, so that it
# needs no armhf C++ library at run time. Installs the cross compiler and
# qemu with apt when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake=$1
shift
if ! command -v arm-linux-gnueabihf-g++ >/dev/null || ! command -v qemu-arm >/dev/null; then
  bash tools/apt-install.sh g++-arm-linux-gnueabihf qemu-user
fi

build=build/arm32-native
"$cmake" -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/arm32/toolchain.cmake" \
  -DGLIMMORA_MODULE=OFF -DGLIMMORA_WERROR="${GLIMMORA_WERROR:-ON}" \
  -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
"$cmake" --build "$build" --target assignment_test --parallel 4
# The four cores side by side, each into its own log, printed in order.
cpus=(cortex-a7 cortex-a8 cortex-a9 cortex-r5f)
pids=()
for cpu in "${cpus[@]}"; do
  QEMU_CPU=$cpu qemu-arm "$build/assignment_test" "$@" > "$build/$cpu.log" 2>&1 &
  pids+=($!)
done
status=0
for k in "${!cpus[@]}"; do
  wait "${pids[$k]}" || status=1
  echo "${cpus[$k]}: $(cat "$build/${cpus[$k]}.log")"
done
exit $status
