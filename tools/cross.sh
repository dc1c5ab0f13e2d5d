# Sourced by the cross scripts after the target's own target.sh (arm32/,
# arm64/): installs its cross compiler and qemu with apt when they are
# missing (as root; qemu-user alone, without its recommended qemu-user-binfmt,
# which would register qemu with the kernel for every program on the
# machine), and sets sysroot (the target's Debian CPython, cached, with the
# packages of sysroot_extra if the script set them) and python_includes (its
# headers, for a cross build).
if ! command -v "$triplet-g++" >/dev/null || ! command -v "$qemu" >/dev/null; then
  bash tools/apt-install.sh --no-install-recommends "$compiler_package" qemu-user
fi

sysroot=$(bash tools/cross-sysroot.sh "$name" ${sysroot_extra[@]+"${sysroot_extra[@]}"} | tail -n 1)
cache=$(dirname "$sysroot")

# The target's pyconfig.h lives under a multiarch folder that the CPython
# headers include by its parent; expose only that folder, not the sysroot's
# C library headers, which must come from the cross compiler.
mkdir -p "$cache/include"
ln -sfn "$sysroot/usr/include/$triplet" "$cache/include/$triplet"
python_includes="$sysroot/usr/include/python$python_version;$cache/include"

# emulated COMMAND...: runs COMMAND under PRoot, which starts every target
# executable that COMMAND or its children start under qemu, with the
# sysroot as its prefix, and the host's own as they are. Nothing is
# registered with the kernel, so no other program on the machine sees a
# change: venv starts the new interpreter to bootstrap pip, pip reads the
# ELF header of sys.executable, and some tests start sys.executable, all
# as on the board. PRoot starts under the command of emulated_wrapper, if
# the script set one (tools/old-kernel.py). Installs PRoot with apt when it is
# missing (as root).
emulated() {
  command -v proot >/dev/null || bash tools/apt-install.sh --no-install-recommends proot
  PIP_DISABLE_PIP_VERSION_CHECK=1 ${emulated_wrapper[@]+"${emulated_wrapper[@]}"} \
    "$(command -v proot)" -q "$(command -v "$qemu") -L $sysroot" "$@"
}

# host_interpreters VENV: turns the interpreters of VENV (a venv that
# emulated made) into shell scripts that the host runs, each starting the
# target's interpreter under qemu as itself: sys.executable is the script,
# the venv's pyvenv.cfg still names the target's own library, and what
# starts sys.executable or the venv's commands gets the same again. For a
# suite that starts many interpreters, which PRoot slows at every start;
# pip, which takes armv7l wheels only from an interpreter whose ELF header
# it reads, no longer works there.
host_interpreters() {
  local exe
  for exe in "$1"/bin/python*; do
    rm "$exe"
    printf "#!/bin/sh\nexec '%s' -L '%s' -0 \"\$0\" '%s' \"\$@\"\n" \
      "$(command -v "$qemu")" "$sysroot" "$sysroot/usr/bin/python$python_version" > "$exe"
    chmod +x "$exe"
  done
}
