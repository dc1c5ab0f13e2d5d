#!/usr/bin/env bash
# Cross-compiles the module for armhf and runs the test suite on Debian 11's
# armhf CPython 3.9 under user-mode emulation. Installs its tools with apt
# when they are missing (as root), and caches the sysroot between runs.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v arm-linux-gnueabihf-g++ >/dev/null || ! command -v qemu-arm >/dev/null; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q g++-arm-linux-gnueabihf qemu-user
fi

sysroot=$(bash arm32/sysroot.sh | tail -n 1)
cache=$(dirname "$sysroot")

# The armhf pyconfig.h lives under a multiarch folder that the python3.9
# headers include by its parent; expose only that folder, not the sysroot's
# C library headers, which must come from the cross compiler.
mkdir -p "$cache/include"
ln -sfn "$sysroot/usr/include/arm-linux-gnueabihf" "$cache/include/arm-linux-gnueabihf"

build=build/arm32
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=arm32/toolchain.cmake \
  "-DGLIMMORA_PYTHON_INCLUDE_DIRS=$sysroot/usr/include/python3.9;$cache/include" >/dev/null
cmake --build "$build"

# Tests that start sys.executable in a subprocess need the kernel to run ARM
# executables: register qemu for them while the suite runs, if we may.
binfmt=/proc/sys/fs/binfmt_misc
registered=
if [ "$(id -u)" = 0 ]; then
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
  if [ -w "$binfmt/register" ] && [ ! -e "$binfmt/glimmora-arm" ]; then
    printf '%s' ':glimmora-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$(command -v qemu-arm)"':' \
      > "$binfmt/register" && registered=1
  fi
fi
cleanup() { if [ -n "$registered" ]; then echo -1 > "$binfmt/glimmora-arm"; fi; }
trap cleanup EXIT

export QEMU_LD_PREFIX=$sysroot
start=$(date +%s)
PYTHONPATH="$PWD/$build" qemu-arm -L "$sysroot" "$sysroot/usr/bin/python3.9" \
  -m pytest -p no:cacheprovider tests "$@"
echo "armhf suite: $(( $(date +%s) - start )) s"
