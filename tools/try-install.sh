#!/usr/bin/env bash
# Runs the install commands of docs/install.md exactly as they stand there,
# as a user would type them, in a home folder of their own with the release
# files of make wheels and two images of the user's own (cat.png, dog.png)
# in the working folder: tools/try-install.sh KIND DIST [FILE], KIND one of
#   x86-64  the x86-64 wheel with the morph's libraries from the package index
#   source  the sdist built with the compiler (x86-64), the morph's
#           libraries from apt
#   arm32   the armv7l wheel in Debian 11's armhf system (Raspberry Pi OS
#           bullseye) under qemu, the morph's libraries from apt
#   arm32-bookworm  the same in Debian 12's armhf system (the 32-bit
#           Raspberry Pi OS bookworm)
#   arm64   the aarch64 wheel in Debian 12's arm64 system (the 64-bit
#           Raspberry Pi OS bookworm) under qemu, the same way
#   arm64-bullseye  the same in Debian 11's arm64 system (the 64-bit
#           Raspberry Pi OS bullseye)
#   source-arm32, source-arm32-bookworm, source-arm64,
#   source-arm64-bullseye  the sdist built on the board: the target's own
#           compiler and CPython headers, in the same systems under qemu,
#           the morph's libraries from apt
# and then whatever morph the commands run. FILE, if given, holds commands
# to run in place of the kind's own below (to try a block before it goes
# into the docs).
#
# On ARM the target system is the sysroot of the cross scripts: the commands
# run under PRoot (emulated, tools/cross.sh), which starts each of the
# target's executables under qemu, with nothing registered with the kernel;
# the sysroot's /usr/bin is on PATH, so python3 is the target's, and so are
# the venv made with it, its pip and its commands. sudo is a stand-in that
# runs apt as the commands ask: on x86-64 the host's apt (apt update, and
# apt install of what is missing); on ARM, where apt cannot run, apt
# update fetches the target's package lists from its Debian mirror into a
# folder of this run, and apt install checks that the archive has each
# package and that the sysroot was made from it. Any other command runs as
# it is (the run is root already). For a source kind the sysroot is one of
# its own, made from the packages that the kind's apt install line names as
# well.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ] || [ "$1" = --help ]; then
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  [ "${1-}" = --help ] && exit 0 || exit 2
fi
kind=$1
case "$kind" in
  x86-64|source|arm32|arm32-bookworm|arm64|arm64-bullseye|source-arm32|source-arm32-bookworm|source-arm64) ;;
  source-arm64-bullseye) ;;
  *) echo "unknown kind $kind: x86-64, source, arm32, arm32-bookworm, arm64, arm64-bullseye, source-arm32," \
       "source-arm32-bookworm, source-arm64 or source-arm64-bullseye" >&2
     exit 2 ;;
esac
dist=$(realpath "$2")
commands=${3:+$(realpath "$3")}
root=$PWD
work=$root/build/try-install-$kind
rm -rf "$work"
mkdir -p "$work/home" "$work/bin" "$work/files"
cp "$dist"/glimmora-* "$work/files/"
cp examples/images/sunrise.png "$work/files/cat.png"
cp examples/images/night.png "$work/files/dog.png"

case "$kind" in
  arm32|arm32-bookworm|arm64|arm64-bullseye|source-arm*)
    target=${kind#source-}
    case "$target" in
      arm32-bookworm) export ARM32_SUITE=bookworm ;;
      arm64-bullseye) export ARM64_SUITE=bullseye ;;
    esac
    # What the board's apt would install for the build: the compiler and
    # the CPython headers, with what they depend on.
    [ "$target" != "$kind" ] && sysroot_extra=(g++ python3-dev)
    . "${target%-*}/target.sh"
    # Debian 12's armhf C library asks for a file's status by statx, whose
    # path qemu does not look up in the sysroot: without statx it takes the
    # path that qemu does, and its compiler reads the target's headers,
    # not the host's. Debian 11's arm64 compiler checks its input files by
    # a call that qemu makes a faccessat2, which PRoot resolves from the
    # wrong folder: without faccessat2 the host's C library takes a call
    # that PRoot resolves from the process's own.
    if [ "$kind" = source-arm32-bookworm ] || [ "$kind" = source-arm64-bullseye ]; then
      # The interpreter itself, not a launcher that changes PATH (pyenv's).
      emulated_wrapper=("$(python3 -c 'import sys; print(sys.executable)')" "$root/tools/old-kernel.py")
    fi
    . tools/cross.sh
    target_bin=$sysroot/usr/bin
    archives=$cache/apt/archives sources=$cache/apt/etc/sources.list
    ;;
  *) target_bin= archives= sources= deb_arch= sysroot= ;;
esac

# The stand-in for sudo, with this run's settings first.
{
  printf '#!/bin/bash\n'
  printf '%s=%q\n' root "$root" archives "$archives" sources "$sources" deb_arch "$deb_arch" apt_dir "$work/apt"
  cat <<'SUDO'
set -euo pipefail
PATH=/usr/bin:/bin
case "${1-}" in apt|apt-get) ;; *) exec "$@" ;; esac
shift
words=()
for w in "$@"; do [[ $w == -* ]] || words+=("$w"); done
action=${words[0]-}
packages=("${words[@]:1}")
apt_opts=(
  -o "APT::Architecture=$deb_arch" -o "APT::Architectures::=$deb_arch"
  -o "Dir::State=$apt_dir" -o "Dir::State::status=$apt_dir/status" -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir" -o "Dir::Cache::archives=$apt_dir/archives"
  -o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::Etc::Preferences=$apt_dir/none" -o "Dir::Etc::PreferencesParts=$apt_dir/parts"
  -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root"
)
case "$action" in
  update)
    if [ -z "$archives" ]; then exec bash "$root/tools/apt-install.sh"; fi
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/parts"
    : > "$apt_dir/status"
    apt-get "${apt_opts[@]}" -q update
    ;;
  install)
    for p in "${packages[@]}"; do
      if [ -n "$archives" ]; then
        if [ -d "$apt_dir/lists" ]; then
          apt-cache "${apt_opts[@]}" show "$p" >/dev/null 2>&1 || { echo "the archive has no $p" >&2; exit 1; }
        fi
        ls "$archives/${p}_"*.deb >/dev/null 2>&1 || { echo "the sysroot has no $p" >&2; exit 1; }
      elif ! dpkg -s "$p" >/dev/null 2>&1; then
        bash "$root/tools/apt-install.sh" "$p"
      fi
    done
    ;;
  *) echo "sudo: only apt update and apt install are expected here: apt $*" >&2; exit 1 ;;
esac
SUDO
} > "$work/bin/sudo"
chmod +x "$work/bin/sudo"

export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
export HOME=$work/home PATH=$work/bin${target_bin:+:$target_bin}:/usr/bin:/bin PIP_DISABLE_PIP_VERSION_CHECK=1
touch "$work/start"

# The lines below stand exactly as docs/install.md shows them.
kind_commands() {
case "$kind" in
x86-64)
sudo apt update
sudo apt install python3-venv
[ -d ~/glimmora-env ] || python3 -m venv ~/glimmora-env
~/glimmora-env/bin/pip install "glimmora-0.1.0-cp39-abi3-manylinux_2_24_x86_64.whl[morph]"
~/glimmora-env/bin/glimmora-morph --out ~/morph
;;
source|source-arm*)
sudo apt update
sudo apt install g++ python3-dev python3-venv python3-pil python3-numpy python3-tqdm
[ -d ~/glimmora-env ] || python3 -m venv --system-site-packages ~/glimmora-env
~/glimmora-env/bin/pip install --upgrade pip
~/glimmora-env/bin/pip install glimmora-0.1.0.tar.gz
~/glimmora-env/bin/glimmora-morph --out ~/morph
;;
arm32|arm32-bookworm)
sudo apt update
sudo apt install python3-venv python3-pil python3-numpy python3-tqdm
[ -d ~/glimmora-env ] || python3 -m venv --system-site-packages ~/glimmora-env
~/glimmora-env/bin/pip install glimmora-0.1.0-cp39-abi3-manylinux_2_24_armv7l.whl
~/glimmora-env/bin/glimmora-morph --out ~/morph
;;
arm64|arm64-bullseye)
sudo apt update
sudo apt install python3-venv python3-pil python3-numpy python3-tqdm
[ -d ~/glimmora-env ] || python3 -m venv --system-site-packages ~/glimmora-env
~/glimmora-env/bin/pip install glimmora-0.1.0-cp39-abi3-manylinux_2_24_aarch64.whl
~/glimmora-env/bin/glimmora-morph --out ~/morph
;;
esac
}

# In the working folder, as a user would type them, each shown as it runs.
run_commands() {
  cd "$work/files"
  set -x
  if [ -n "$commands" ]; then . "$commands"; else kind_commands; fi
}
export -f kind_commands run_commands
export kind commands work
if [ -n "$sysroot" ]; then
  emulated bash -euo pipefail -c run_commands
else
  bash -euo pipefail -c run_commands
fi

# What the commands made: the module from the venv, and the morph's files
# where they ran one.
${sysroot:+emulated} ~/glimmora-env/bin/python -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"
# A source kind's module is the one pip built from the sdist here, whose
# wheel has the plain platform tag, not a release wheel's manylinux one.
if [ -z "$commands" ] && [[ $kind == source* ]]; then
  tag=$(sed -n 's/^Tag: //p' ~/glimmora-env/lib/python3*/site-packages/glimmora-*.dist-info/WHEEL)
  [[ $tag == cp39-abi3-linux_* ]] || { echo "the module installed is not one built from the sdist: $tag"; exit 1; }
  echo "the module was built from the sdist: $tag"
fi
if [ -n "$commands" ]; then expect_morph=$(grep -c glimmora-morph "$commands" || true)
else expect_morph=1; fi
if [ "$expect_morph" != 0 ]; then
  made=$(find "$HOME" "$work/files" -name morph.gif -newer "$work/start" -size +0)
  [ -n "$made" ] || { echo "the morph wrote no morph.gif"; exit 1; }
  echo "the morph wrote $made"
fi
echo "try-install $kind: done"
