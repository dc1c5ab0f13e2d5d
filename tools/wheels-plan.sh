#!/usr/bin/env bash
# Says what make wheels is about to install and cache, before it does: the
# Debian packages it installs with apt where they are missing (the ARM cross
# compilers and qemu-user, with what they depend on), their size on disk as
# apt counts it, and the caches it fills: the two ARM sysroots
# (tools/cross-sysroot.sh) and pip's cache of the build tools:
# tools/wheels-plan.sh PYTHON (the interpreter of the build tools' venv).
set -euo pipefail
cd "$(dirname "$0")/.."
python=${1:-python3}

missing=() sysroots=()
for name in arm32 arm64; do
  # Each target in a shell of its own: both set the same names.
  read -r compiler cache complete < <(
    . "$name/target.sh"
    command -v "$triplet-g++" >/dev/null && compiler=- || compiler=$compiler_package
    cache=$(bash tools/cross-sysroot.sh "$name" --check) && complete=1 || complete=0
    echo "$compiler $cache $complete")
  [ "$compiler" = - ] || missing+=("$compiler")
  [ "$complete" = 1 ] || sysroots+=("$name:$cache")
done
command -v qemu-arm >/dev/null && command -v qemu-aarch64 >/dev/null || missing+=(qemu-user)
[ -f /usr/share/keyrings/debian-archive-keyring.gpg ] || missing+=(debian-archive-keyring)
# Debian's own interpreter makes venvs only with its python3-venv.
"$python" -c 'import ensurepip' 2>/dev/null || missing+=(python3-venv)

if [ ${#missing[@]} -gt 0 ]; then
  # apt's own count of what would be installed, where its package lists
  # are there to say it.
  if new=$(apt-get -s --no-install-recommends install "${missing[@]}" 2>/dev/null | awk '/^Inst /{print $2}') &&
     [ -n "$new" ]; then
    kib=$(apt-cache show --no-all-versions $new 2>/dev/null | awk '/^Installed-Size:/{s += $2} END {print s + 0}')
    size="$(wc -w <<<"$new") packages with their dependencies, about $(( (kib + 512) / 1024 )) MB"
  else
    size="with their dependencies; about 500 MB on a Debian 12 without them"
  fi
  echo "make wheels installs with apt (as root): ${missing[*]} ($size)"
fi
for entry in ${sysroots[@]+"${sysroots[@]}"}; do
  case "$entry" in
    arm32:*) what="Debian 11's armhf CPython, pip, pytest and the morph's packages" size=230 ;;
    arm64:*) what="Debian 12's arm64 CPython, pip, pytest and the morph's packages" size=330 ;;
  esac
  echo "make wheels caches $what in ${entry#*:} (about $size MB, the downloaded packages included)"
done
[ -f .venv-dist/.ready ] ||
  echo "make wheels puts its build tools into .venv-dist (about 160 MB), and their downloads into pip's cache (about 40 MB)"
