#!/usr/bin/env bash
# Runs the install commands of docs/install.md exactly as they stand there,
# as a user would type them, in a home folder of their own with the release
# files of make wheels in the working folder: tools/try-install.sh KIND DIST,
# KIND one of
#   x86-64  the x86-64 wheel with the morph's libraries from the package index
#   source  the sdist built with the compiler (x86-64), the morph's
#           libraries from apt
#   arm32   the armv7l wheel in Debian 11's armhf system (Raspberry Pi OS
#           bullseye) under qemu, the morph's libraries from apt
#   arm32-bookworm  the same in Debian 12's armhf system (the 32-bit
#           Raspberry Pi OS bookworm)
#   arm64   the aarch64 wheel in Debian 12's arm64 system (the 64-bit
#           Raspberry Pi OS bookworm) under qemu, the same way
# and then the morph with its defaults from the installed command.
#
# On ARM the target system is the sysroot of the cross scripts, run through
# qemu registered with binfmt_misc: its python3 is the one on PATH, and apt,
# which cannot run there, is checked instead: every package the commands
# name must be one the sysroot was made from.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=$1
dist=$(realpath "$2")
root=$PWD
work=$root/build/try-install-$kind
rm -rf "$work"
mkdir -p "$work/home" "$work/bin" "$work/files"
cp "$dist"/glimmora-* "$work/files/"

case "$kind" in
  arm32|arm32-bookworm|arm64)
    [ "$kind" = arm32-bookworm ] && export ARM32_SUITE=bookworm
    . "${kind%-bookworm}/target.sh"
    . tools/cross.sh
    register_qemu
    # The target system's own /usr/bin, after the sudo below: its python3
    # finds its standard library from there, as on the board.
    target_bin=$sysroot/usr/bin
    archives=$cache/apt/archives
    ;;
  x86-64|source) target_bin= archives= ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac

# sudo apt install PACKAGE...: on x86-64 the host's apt, for what is
# missing; on ARM a check that the sysroot holds each package. sudo apt
# update does nothing: apt-install.sh updates before it installs, and the
# sysroot's packages are fixed.
cat > "$work/bin/sudo" <<SUDO
#!/bin/bash
set -euo pipefail
PATH=/usr/bin:/bin
[ "\$*" = "apt update" ] && exit 0
[ "\$1 \$2" = "apt install" ] || { echo "sudo: only apt update and apt install are expected here: \$*" >&2; exit 1; }
shift 2
for p in "\$@"; do
  if [ -n "$archives" ]; then
    ls "$archives/\${p}_"*.deb >/dev/null 2>&1 || { echo "the sysroot has no \$p" >&2; exit 1; }
  elif ! dpkg -s "\$p" >/dev/null 2>&1; then
    bash "$root/tools/apt-install.sh" "\$p"
  fi
done
SUDO
chmod +x "$work/bin/sudo"

export XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
export HOME=$work/home PATH=$work/bin${target_bin:+:$target_bin}:/usr/bin:/bin PIP_DISABLE_PIP_VERSION_CHECK=1
cd "$work/files"
set -x

# The lines below stand exactly as docs/install.md shows them.
case "$kind" in
x86-64)
sudo apt update
sudo apt install python3-venv
[ -d ~/glimmora-env ] || python3 -m venv ~/glimmora-env
~/glimmora-env/bin/pip install "glimmora-0.1.0-cp39-abi3-manylinux_2_24_x86_64.whl[morph]"
~/glimmora-env/bin/glimmora-morph --out ~/morph
;;
source)
sudo apt update
sudo apt install g++ python3-dev python3-venv python3-pil python3-numpy python3-tqdm
[ -d ~/glimmora-env ] || python3 -m venv --system-site-packages ~/glimmora-env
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
arm64)
sudo apt update
sudo apt install python3-venv python3-pil python3-numpy python3-tqdm
[ -d ~/glimmora-env ] || python3 -m venv --system-site-packages ~/glimmora-env
~/glimmora-env/bin/pip install glimmora-0.1.0-cp39-abi3-manylinux_2_24_aarch64.whl
~/glimmora-env/bin/glimmora-morph --out ~/morph
;;
esac
set +x

# What the commands made: the module from the venv, and the morph's files.
~/glimmora-env/bin/python -c "import glimmora, sys; assert glimmora.__file__.startswith(sys.prefix), glimmora.__file__"
test -s ~/morph/morph.gif || { echo "the morph wrote no ~/morph/morph.gif"; exit 1; }
echo "try-install $kind: done"
