# Sourced by the cross scripts after the target's own target.sh (arm32/,
# arm64/): installs its cross compiler and qemu with apt when they are
# missing (as root), and sets sysroot (the target's Debian CPython, cached)
# and python_includes (its headers, for a cross build).
if ! command -v "$triplet-g++" >/dev/null || ! command -v "$qemu" >/dev/null; then
  bash tools/apt-install.sh "$compiler_package" qemu-user
fi

sysroot=$(bash tools/cross-sysroot.sh "$name" | tail -n 1)
cache=$(dirname "$sysroot")

# The target's pyconfig.h lives under a multiarch folder that the CPython
# headers include by its parent; expose only that folder, not the sysroot's
# C library headers, which must come from the cross compiler.
mkdir -p "$cache/include"
ln -sfn "$sysroot/usr/include/$triplet" "$cache/include/$triplet"
python_includes="$sysroot/usr/include/python$python_version;$cache/include"

# register_qemu: venv starts the new interpreter to bootstrap pip, and some
# tests start sys.executable, so the kernel must run the target's
# executables itself: register qemu for them with binfmt_misc while this
# script runs, if we may, under a name of this run's own so that concurrent
# runs leave each other be.
register_qemu() {
  binfmt=/proc/sys/fs/binfmt_misc
  binfmt_entry=glimmora-$name-$$
  registered=
  if [ "$(id -u)" = 0 ]; then
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
    if [ -w "$binfmt/register" ]; then
      printf '%s' ":$binfmt_entry:M::$elf_magic:$elf_mask:$(command -v "$qemu"):" \
        > "$binfmt/register" && registered=1
    fi
  fi
  trap 'if [ -n "$registered" ]; then echo -1 > "$binfmt/$binfmt_entry"; fi' EXIT
  [ -n "$registered" ] || echo "could not register $qemu with binfmt_misc (needs root): the venv cannot bootstrap pip" >&2
  export QEMU_LD_PREFIX=$sysroot PIP_DISABLE_PIP_VERSION_CHECK=1
}

# emulated COMMAND...: runs a target executable under qemu.
emulated() { "$qemu" -L "$sysroot" "$@"; }
