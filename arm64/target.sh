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
# binfmt_misc: the ELF header of a 64-bit little-endian AArch64 executable.
elf_magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
elf_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
