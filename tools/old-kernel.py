"""Runs a command in which the statx and faccessat2 system calls fail with
ENOSYS, as on a kernel older than 4.11, which has neither:
python3 tools/old-kernel.py COMMAND [ARGUMENT...].

Under qemu-user with a sysroot (-L) and PRoot 5.1, a target's statx reads
the host's file system, not the sysroot: neither maps its path. Debian 12's
armhf C library asks for a file's status by statx, so its compiler would
skip the target's header folders and read the host's. Without statx, that
C library, qemu and the host's programs all fall back to fstatat, whose path
qemu does map into the sysroot.

PRoot 5.1 does not know faccessat2 either, so it leaves a relative path of
that call as it is, and the kernel resolves it from the folder PRoot was
started in, not from the one PRoot keeps for the process (PRoot follows
chdir itself). qemu makes its target's faccessat a faccessat2 through the
host's C library, so that Debian 11's arm64 compiler, started by a build in
a folder of its own, finds no input file it was given by a relative path.
Without faccessat2 the host's C library falls back to faccessat, whose path
PRoot resolves from the right folder.

The filter is this process's and its children's alone (a seccomp filter,
after no_new_privs): nothing else on the machine sees it.
"""
import ctypes
import os
import platform
import struct
import sys

# The kernel's numbers (linux/prctl.h, linux/seccomp.h, linux/audit.h,
# linux/filter.h and the x86-64 system call table).
PR_SET_NO_NEW_PRIVS = 38
PR_SET_SECCOMP = 22
SECCOMP_MODE_FILTER = 2
SECCOMP_RET_ALLOW = 0x7FFF0000
SECCOMP_RET_ERRNO = 0x00050000
AUDIT_ARCH_X86_64 = 0xC000003E
NR_STATX = 332
NR_FACCESSAT2 = 439
ENOSYS = 38
BPF_LD_W_ABS = 0x20
BPF_JEQ_K = 0x15
BPF_RET_K = 0x06
# struct seccomp_data: the system call's number, then its architecture.
NR_OFFSET = 0
ARCH_OFFSET = 4

# (code, jump if true, jump if false, k): a call of another architecture
# than x86-64's, or any call but statx and faccessat2, goes ahead.
PROGRAM = [
    (BPF_LD_W_ABS, 0, 0, ARCH_OFFSET),
    (BPF_JEQ_K, 0, 4, AUDIT_ARCH_X86_64),
    (BPF_LD_W_ABS, 0, 0, NR_OFFSET),
    (BPF_JEQ_K, 1, 0, NR_STATX),
    (BPF_JEQ_K, 0, 1, NR_FACCESSAT2),
    (BPF_RET_K, 0, 0, SECCOMP_RET_ERRNO | ENOSYS),
    (BPF_RET_K, 0, 0, SECCOMP_RET_ALLOW),
]


class SockFprog(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]


def main():
    if sys.argv[1:] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return 0
    if len(sys.argv) < 2:
        print("usage: python3 tools/old-kernel.py COMMAND [ARGUMENT...] (--help says more)", file=sys.stderr)
        return 2
    if platform.machine() != "x86_64":
        print(f"old-kernel: knows x86-64's system call numbers only, not {platform.machine()}'s", file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    instructions = ctypes.create_string_buffer(b"".join(struct.pack("=HBBI", *i) for i in PROGRAM))
    program = SockFprog(len(PROGRAM), ctypes.addressof(instructions))
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or \
            libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(program), 0, 0) != 0:
        print(f"old-kernel: the filter was refused: {os.strerror(ctypes.get_errno())}", file=sys.stderr)
        return 1
    try:
        os.execvp(sys.argv[1], sys.argv[1:])
    except OSError as error:
        print(f"old-kernel: {sys.argv[1]}: {error.strerror}", file=sys.stderr)
        return 127


if __name__ == "__main__":
    sys.exit(main())
