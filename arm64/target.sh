# The 64-bit ARM target, sourced by the cross scripts: Debian 12's arm64
# (the base of the 64-bit Raspberry Pi OS bookworm) and its CPython 3.11,
# which the wheel is built against and tested in; ARM64_SUITE=bullseye
# gives Debian 11's arm64 and its CPython 3.9 instead (the 64-bit Raspberry
# Pi OS bullseye), where the install commands are tried as well.
name=arm64
suite=${ARM64_SUITE:-bookworm}
deb_arch=arm64
triplet=aarch64-linux-gnu
case "$suite" in
  bullseye) python_version=3.9 ;;
  bookworm) python_version=3.11 ;;
  *) echo "ARM64_SUITE: bullseye or bookworm, not $suite" >&2; exit 1 ;;
esac
qemu=qemu-aarch64
# The native test's core: Advanced SIMD is part of every AArch64 core.
native_cpus=(cortex-a72)
compiler_package=g++-aarch64-linux-gnu
platform=linux-aarch64
