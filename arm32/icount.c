/* A qemu user-mode plugin that counts the guest instructions each thread
 * executes and writes the running count of the calling thread whenever the
 * guest issues the marker system call: syscall(ICOUNT_SYSCALL, ICOUNT_MAGIC,
 * label, phase). No kernel knows that number, so the call fails with ENOSYS
 * and changes nothing, with or without the plugin. Each marker becomes one
 * line "label phase count" in the file given as out=FILE; at exit a line
 * "total count" gives the first thread's whole count (interpreter start
 * included).
 *
 * Counting is per translated block, added when the block starts: a block
 * always runs to its end in the programs measured here (a fault in the
 * middle of one would count its tail too), and a marker ends its block, so
 * the counts are exact and repeat run to run. Threads count apart, so a
 * helper thread of a library cannot leak into the main thread's figures. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

#define ICOUNT_SYSCALL 0x474c     /* unassigned on every Linux ABI */
#define ICOUNT_MAGIC 0x676c696d   /* "glim" */
#define MAX_THREADS 1024

static uint64_t counts[MAX_THREADS];
static uint64_t overflow;         /* threads beyond MAX_THREADS, never reported */
static FILE *out;
static pid_t owner;               /* a forked child must not write into our file */

static void block_exec(unsigned int vcpu, void *udata)
{
    uint64_t n = (uint64_t)(uintptr_t)udata;
    if (vcpu < MAX_THREADS) {
        counts[vcpu] += n;
    } else {
        overflow += n;
    }
}

static void block_trans(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_cb(tb, block_exec, QEMU_PLUGIN_CB_NO_REGS,
                                         (void *)(uintptr_t)qemu_plugin_tb_n_insns(tb));
}

static void on_syscall(qemu_plugin_id_t id, unsigned int vcpu, int64_t num, uint64_t a1,
                       uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                       uint64_t a7, uint64_t a8)
{
    (void)id; (void)a4; (void)a5; (void)a6; (void)a7; (void)a8;
    if (num != ICOUNT_SYSCALL || a1 != ICOUNT_MAGIC || vcpu >= MAX_THREADS || getpid() != owner) {
        return;
    }
    fprintf(out, "%" PRIu64 " %" PRIu64 " %" PRIu64 "\n", a2, a3, counts[vcpu]);
    fflush(out);
}

static void at_exit(qemu_plugin_id_t id, void *udata)
{
    (void)id; (void)udata;
    if (getpid() == owner) {
        fprintf(out, "total %" PRIu64 "\n", counts[0]);
        fclose(out);
    }
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                           int argc, char **argv)
{
    (void)info;
    const char *path = NULL;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            path = argv[i] + 4;
        } else {
            fprintf(stderr, "icount: unknown argument %s (takes out=FILE)\n", argv[i]);
            return -1;
        }
    }
    if (path == NULL) {
        fprintf(stderr, "icount: no out=FILE given\n");
        return -1;
    }
    out = fopen(path, "w");
    if (out == NULL) {
        perror(path);
        return -1;
    }
    owner = getpid();
    qemu_plugin_register_vcpu_tb_trans_cb(id, block_trans);
    qemu_plugin_register_vcpu_syscall_cb(id, on_syscall);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
