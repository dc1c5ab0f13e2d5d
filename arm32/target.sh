# The 32-bit ARM target, sourced by the cross scripts: Debian 11's armhf
# (the base of Raspberry Pi OS bullseye) and its CPython 3.9, which the
# wheel is built against and tested in; ARM32_SUITE=bookworm gives Debian
# 12's armhf and its CPython 3.11 instead (the 32-bit Raspberry Pi OS
# bookworm), where the install commands are tried as well.
name=arm32
suite=${ARM32_SUITE:-bullseye}
deb_arch=armhf
triplet=arm-linux-gnueabihf
case "$suite" in
  bullseye) python_version=3.9 ;;
  bookworm) python_version=3.11 ;;
  *) echo "ARM32_SUITE: bullseye or bookworm, not $suite" >&2; exit 1 ;;
esac
qemu=qemu-arm
# The native test's cores: with NEON and 32 double registers (Cortex-A7, A8,
# A9: the NEON and the portable kernel sets) and with plain VFPv3-D16
# (Cortex-R5F: the portable set alone).
native_cpus=(cortex-a7 cortex-a8 cortex-a9 cortex-r5f)
# qemu's default CPU has NEON, so the suite runs the solver's NEON kernels;
# its solver tests run again on a core with plain VFPv3-D16 and no NEON
# (the baseline that every armv7 board runs), which takes the portable ones.
baseline_cpu=cortex-r5f
compiler_package=g++-arm-linux-gnueabihf
platform=linux-armv7l
