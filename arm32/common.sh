# Sourced by the armhf scripts: installs the cross compiler and qemu with apt
# when they are missing (as root), and sets sysroot (Debian 11's armhf
# CPython 3.9, cached) and python_includes (its headers, for a cross build).
if ! command -v arm-linux-gnueabihf-g++ >/dev/null || ! command -v qemu-arm >/dev/null; then
  bash tools/apt-install.sh g++-arm-linux-gnueabihf qemu-user
fi

sysroot=$(bash arm32/sysroot.sh | tail -n 1)
cache=$(dirname "$sysroot")

# The armhf pyconfig.h lives under a multiarch folder that the python3.9
# headers include by its parent; expose only that folder, not the sysroot's
# C library headers, which must come from the cross compiler.
mkdir -p "$cache/include"
ln -sfn "$sysroot/usr/include/arm-linux-gnueabihf" "$cache/include/arm-linux-gnueabihf"
python_includes="$sysroot/usr/include/python3.9;$cache/include"
