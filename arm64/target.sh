# The 64-bit ARM target, sourced by the cross scripts: Debian 12's arm64
# (the base of the 64-bit Raspberry Pi OS bookworm) and its CPython 3.11.
name=arm64
suite=bookworm
deb_arch=arm64
triplet=aarch64-linux-gnu
python_version=3.11
qemu=qemu-aarch64
# The native test's core: Advanced SIMD is part of every AArch64 core.
native_cpus=(cortex-a72)
compiler_package=g++-aarch64-linux-gnu
platform=linux-aarch64
