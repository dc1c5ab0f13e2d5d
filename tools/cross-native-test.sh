#!/usr/bin/env bash
# The native test of the solver (every layout and kernel set against the
# plain portable scan) cross-built for a cross target and run under qemu on
# each of the target's test cores side by side: tools/cross-native-test.sh
# NAME CMAKE [problems]. Built without the module, so without the
# target's CPython, and linked statically, so that it needs no C++ library
# of the target at run time. First a look at the generated code: the
# operations library must hold no fused multiply-add or multiply-subtract
# of floating point (FMADD, FMSUB, FNMADD, FNMSUB, FMLA, FMLS on AArch64;
# VFMA, VFMS, VFNMA, VFNMS on ARM), which would round once where the
# portable code rounds twice. Installs the cross compiler and qemu with apt
# when they are missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. "$1/target.sh"
cmake=$2
shift 2
if ! command -v "$triplet-g++" >/dev/null || ! command -v "$qemu" >/dev/null; then
  bash tools/apt-install.sh --no-install-recommends "$compiler_package" qemu-user
fi

build=build/native-$name
"$cmake" -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$name/toolchain.cmake" \
  -DGLIMMORA_MODULE=OFF -DGLIMMORA_WERROR="${GLIMMORA_WERROR:-ON}" \
  -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
"$cmake" --build "$build" --target assignment_test --parallel 4
fused=$("$triplet-objdump" -d "$build/libglimmora_ops.a" | grep -Ew 'f(n?m(add|sub)|ml[as])|vf(n?m[as])(\.f64|\.f32)?' || true)
[ -z "$fused" ] || { echo "fused multiply-add in the operations library:"; echo "$fused"; exit 1; }
echo "no fused multiply-add in $build/libglimmora_ops.a"

# Each core into its own log, printed in order. Emulated, the test's large
# problems (every 30th) take most of the time: by default the first 1,200
# problems, 40 of them large, where all 3,000 take about 12 minutes a core.
[ $# -gt 0 ] || set -- 1200
pids=()
for cpu in "${native_cpus[@]}"; do
  QEMU_CPU=$cpu "$qemu" "$build/assignment_test" "$@" > "$build/$cpu.log" 2>&1 &
  pids+=($!)
done
status=0
for k in "${!native_cpus[@]}"; do
  wait "${pids[$k]}" || status=1
  echo "${native_cpus[$k]}: $(cat "$build/${native_cpus[$k]}.log")"
done
exit $status
