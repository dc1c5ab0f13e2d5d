#!/usr/bin/env bash
# The native test of the solver (every layout and kernel set against the
# plain portable scan) cross-built for a cross target and run under qemu:
# tools/cross-native-test.sh NAME CMAKE. First a look at the generated
# code: the operations library must hold no fused multiply-add or
# multiply-subtract of floating point (FMADD, FMSUB, FNMADD, FNMSUB, FMLA,
# FMLS on AArch64; VFMA, VFMS, VFNMA, VFNMS on ARM), which would round once
# where the portable code rounds twice.
set -euo pipefail
cd "$(dirname "$0")/.."
. "$1/target.sh"
cmake=$2
. tools/cross.sh

build=build/native-$name
"$cmake" -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$name/toolchain.cmake" \
  -DGLIMMORA_PYTHON_INCLUDE_DIRS="$python_includes" -DGLIMMORA_WERROR="${GLIMMORA_WERROR:-ON}" >/dev/null
"$cmake" --build "$build" --target assignment_test --parallel 4
fused=$("$triplet-objdump" -d "$build/libglimmora_ops.a" | grep -Ew 'f(n?m(add|sub)|ml[as])|vf(n?m[as])(\.f64|\.f32)?' || true)
[ -z "$fused" ] || { echo "fused multiply-add in the operations library:"; echo "$fused"; exit 1; }
echo "no fused multiply-add in $build/libglimmora_ops.a"
emulated "$build/assignment_test"
