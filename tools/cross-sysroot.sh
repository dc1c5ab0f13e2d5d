#!/usr/bin/env bash
# Builds (once, then cached) the sysroot of a cross target (arm32, arm64:
# tools/cross-sysroot.sh NAME, after NAME/target.sh): the target's Debian
# CPython, its venv module and pip, pytest, and the morph's Pillow, NumPy and
# tqdm, from a Debian mirror (GLIMMORA_DEBIAN_MIRROR, or the one in the
# machine's apt sources), through a private apt configuration: the host's
# dpkg database and sources are left untouched. Packages named after NAME
# are added with what they depend on, in a sysroot of their own
# (tools/cross-sysroot.sh arm32 g++ python3-dev: what a build on the board
# installs). Prints the sysroot's path; with --check after NAME (and the
# packages), only the cache folder, and fails if the sysroot is not there
# yet.
set -euo pipefail
cd "$(dirname "$0")/.."
. "$1/target.sh"
shift
check=
extra=()
for arg in "$@"; do
  if [ "$arg" = --check ]; then check=1; else extra+=("$arg"); fi
done

v=$python_version
# python3-venv: what docs/install.md has a user install (it brings python3).
packages=(python$v-minimal libpython$v-stdlib python$v-venv python3-pytest libstdc++6 python3-pil python3-numpy python3-tqdm
  python3-venv ${extra[@]+"${extra[@]}"})
headers=libpython$v-dev
# The cache folder is named after what goes into it, so a sysroot made from
# another package list is never taken for this one.
key=$(printf '%s\n' "$suite" "${packages[@]}" "$headers" | sha256sum | cut -c1-12)
override=GLIMMORA_${name^^}_CACHE
cache=${!override:-${XDG_CACHE_HOME:-$HOME/.cache}/glimmora-$name}-$key
sysroot=$cache/sysroot
# dpkg -x runs no maintainer scripts: make the links that update-alternatives
# would make for BLAS and LAPACK (NumPy loads them by these names), on every
# run, so that a sysroot cached before this step gets them too.
alternatives() {
  for lib in blas lapack; do
    ln -sfn "$lib/lib$lib.so.3" "$sysroot/usr/lib/$triplet/lib$lib.so.3"
  done
}
# --check: only says where the sysroot is cached, and whether it is there.
if [ -n "$check" ]; then echo "$cache"; [ -f "$sysroot/.complete" ]; exit; fi
# Steps side by side may want the same sysroot: one builds it, the others
# wait for it.
mkdir -p "$(dirname "$cache")"
exec 8>"$cache.lock"
flock 8
if [ -f "$sysroot/.complete" ]; then alternatives; echo "$sysroot"; exit 0; fi

# The Debian mirror: GLIMMORA_DEBIAN_MIRROR, or the one this machine
# already uses (deb822 or one-line sources; an Ubuntu machine has none).
mirror=${GLIMMORA_DEBIAN_MIRROR:-$(
  { grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources || true
    grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      sed -E 's/\[[^]]*\]//' || true; } |
  awk '{print $2}' | grep -E '/debian/?$' | head -n 1 || true)}
[ -n "$mirror" ] || {
  echo "no Debian mirror found in the apt sources: set GLIMMORA_DEBIAN_MIRROR to the address of one (its folder that holds dists/ and pool/)" >&2
  exit 1; }
# Debian's signing keys, which an Ubuntu machine lacks.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || bash tools/apt-install.sh debian-archive-keyring

apt_dir=$cache/apt
rm -rf "$apt_dir" "$sysroot"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc/parts" "$sysroot"
: > "$apt_dir/status"
echo "deb [signed-by=$keyring] ${mirror%/} $suite main" \
  > "$apt_dir/etc/sources.list"

apt_opts=(
  -o "APT::Architecture=$deb_arch" -o "APT::Architectures::=$deb_arch"
  -o "Dir::State=$apt_dir" -o "Dir::State::status=$apt_dir/status"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir" -o "Dir::Cache::archives=$apt_dir/archives"
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/etc/parts"
  -o "Dir::Etc::Preferences=$apt_dir/etc/none" -o "Dir::Etc::PreferencesParts=$apt_dir/etc/parts"
  -o "APT::Install-Recommends=false" -o "Debug::NoLocking=true" -o "APT::Sandbox::User=root"
)
apt-get "${apt_opts[@]}" -q update
apt-get "${apt_opts[@]}" -q -y install --download-only \
  "${packages[@]}"
(cd "$apt_dir/archives" && apt-get "${apt_opts[@]}" -q download "$headers")

for deb in "$apt_dir"/archives/*.deb; do dpkg -x "$deb" "$sysroot"; done
alternatives

# Byte-compile once: the environment may forbid writing bytecode later, and
# compiling on every start is slow under emulation.
"$qemu" -L "$sysroot" "$sysroot/usr/bin/python$v" -m compileall -q -j 0 \
  "$sysroot/usr/lib/python$v" "$sysroot/usr/lib/python3/dist-packages" >/dev/null || true
touch "$sysroot/.complete"
echo "$sysroot"
