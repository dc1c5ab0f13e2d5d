#!/usr/bin/env bash
# The README's install blocks, run as a reader runs them: each in a home
# folder of its own, with the wheel of dist/ in the working folder.
#   tools/quickstart.sh x86_64 PYTHON  python3 is PYTHON (CPython 3.9 or later)
#   tools/quickstart.sh armv7l         python3 is Debian 11's armhf CPython
#                                      under qemu (needs root for binfmt)
# The commands stand below exactly as the README has them
# (tests/test_readme.py checks it); sudo apt install checks that Debian 11
# has the packages named, which the armhf sysroot already holds.
set -euo pipefail
cd "$(dirname "$0")/.."
machine=$1
repo=$PWD
wheel=$(realpath dist/glimmora-*-cp39-abi3-manylinux_*_"$machine".whl)
home=$(mktemp -d)
cleanup() { rm -rf "$home"; }
trap cleanup EXIT
# pip keeps its downloads where it always does, not in the new home.
export PIP_CACHE_DIR=${PIP_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/pip} PIP_DISABLE_PIP_VERSION_CHECK=1
export HOME=$home TQDM_DISABLE=1
cp "$wheel" "$home/"
cd "$home"

case $machine in
x86_64)
  python=$2
  python3() { "$python" "$@"; }
  python3 -m venv ~/glimmora-env
  ~/glimmora-env/bin/pip install "glimmora-0.1.0-cp39-abi3-manylinux_2_24_x86_64.whl[morph]"
  ~/glimmora-env/bin/glimmora-morph --out ~/morph     # the bundled pair: ~/morph/morph.gif
  ;;
armv7l)
  sysroot=$(cd "$repo" && { . arm32/common.sh; } >&2 && echo "$sysroot")
  apt_dir=$(dirname "$sysroot")/apt
  # The venv's scripts (pip, glimmora-morph) start its ARM interpreter by
  # their first line: register qemu for ARM executables while we run, under
  # a name of this run's own (as arm32/run-tests.sh does).
  binfmt=/proc/sys/fs/binfmt_misc
  entry=glimmora-quickstart-$$
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
  printf '%s' ":$entry:M::"'\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$(command -v qemu-arm)"':' \
    > "$binfmt/register"
  cleanup() { echo -1 > "$binfmt/$entry"; rm -rf "$home"; }
  export QEMU_LD_PREFIX=$sysroot
  python3() { qemu-arm -L "$sysroot" "$sysroot/usr/bin/python3.9" "$@"; }
  sudo() {
    [ "$1 $2" = "apt install" ] || { echo "sudo $*: not an apt install" >&2; return 1; }
    shift 2
    apt-cache -o "APT::Architecture=armhf" -o "APT::Architectures::=armhf" -o "Dir::State=$apt_dir" \
      -o "Dir::State::status=$apt_dir/status" -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" \
      -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list" \
      -o "Dir::Etc::SourceParts=$apt_dir/etc/parts" show "$@" | grep -E '^(Package|Version):'
  }
  sudo apt install python3-venv python3-pil python3-numpy python3-tqdm
  python3 -m venv --system-site-packages ~/glimmora-env
  ~/glimmora-env/bin/pip install glimmora-0.1.0-cp39-abi3-manylinux_2_24_armv7l.whl
  ~/glimmora-env/bin/glimmora-morph --out ~/morph
  ;;
aarch64)
  # Waits for a 64-bit ARM interpreter to run these under.
  echo "no aarch64 interpreter to run the README's aarch64 block with" >&2
  exit 1
  sudo apt install python3-venv python3-pil python3-numpy python3-tqdm
  python3 -m venv --system-site-packages ~/glimmora-env
  ~/glimmora-env/bin/pip install glimmora-0.1.0-cp39-abi3-manylinux_2_24_aarch64.whl
  ~/glimmora-env/bin/glimmora-morph --out ~/morph
  ;;
*)
  echo "tools/quickstart.sh: no README block for $machine" >&2
  exit 1
  ;;
esac

# What the README promises: the bundled pair, morphed.
frames=$(ls ~/morph/frame_*.png | wc -l)
[ -s ~/morph/morph.gif ] && [ "$frames" = 24 ] || { echo "$machine: no morph.gif or not 24 frames in ~/morph" >&2; exit 1; }
echo "$machine: the README's block installs the wheel and morphs the bundled pair ($frames frames)"
