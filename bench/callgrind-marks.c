/* The markers of bench/workloads.py under callgrind: the counters are zeroed
 * where a stretch begins and dumped, under the stretch's name, where it ends.
 * Outside valgrind both are a few no-op instructions. */
#include <valgrind/callgrind.h>

void glimmora_marks_begin(void)
{
    CALLGRIND_ZERO_STATS;
}

void glimmora_marks_end(const char *label)
{
    CALLGRIND_DUMP_STATS_AT(label);
}
