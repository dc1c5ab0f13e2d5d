// The solver's kernel sets, one per kind of machine, and the choice of the
// best one this processor runs. Each call chooses once and hands the set
// to its layout; nothing is kept between calls.
#include "assignment_kernels.hpp"

#if defined(GLIMMORA_NEON_KERNELS)
#include <sys/auxv.h>
#endif

namespace glimmora::assignment {

namespace {

// The layout figures: instruction counts of the method alone, run layout
// against plain layout, on a disc to the same disc moved by (12, 7) and a
// disc to a square of about its area (both listed row by row), and on a
// disc of 797 pixels to its shifted copy thinned at random, which pads the
// runs more; callgrind on x86-64, the qemu counting plugin on armv7.
//
// Portable, the armv7 target's set: the runs pay from 113 pixels (12,769
// cells) on, 0.91-0.97 there on armv7 (0.71-0.75 on x86-64), 0.88-0.90 at
// 441 (0.64-0.66), 0.76-0.77 at 1,257; with padding, 0.92 at 1.21 slots per
// column, 1.03 at 1.40, 1.20 at 1.62 on armv7 (x86-64 gains up to about
// 1.9, but the target decides). Its square-root table pays from 256 x 256
// uniform points on: 1.003 of the plain scan there on armv7 (1.01 on
// x86-64), 0.976 at 512 (0.97), 1.25 at 128 (1.38). vsqrt.f64 counts as
// one armv7 instruction but takes many cycles, so the counts undersell the
// tables on a board. The tree pays on scattered points from about 200 x
// 200 on (x86-64 portable counts, uniform, clustered and tie-heavy
// points): 0.81-0.97 at 200, 0.70-0.75 at 400, 0.33-0.49 at 1,000; 1.07-
// 1.09 at 100.
const Kernels portable{"portable",          scan_plain_portable, predecessor_plain_portable,
                       scan_runs_portable,  tied_groups_portable, predecessor_runs_portable,
                       std::size_t{1} << 12, 10,                  std::size_t{1} << 16,
                       std::size_t{1} << 16, plain_block};

#if defined(GLIMMORA_AVX2_KERNELS)
// AVX2 computes four square roots at once, so the runs' table saves less:
// 1.05-1.06 at 441 pixels (194,481 cells), 0.96-0.98 at 613, 0.92 at 797,
// 0.86-0.93 at 1,009; with padding, at 797 pixels, 0.92 at 1.07 slots per
// column, 1.01 at 1.15, 1.03 at 1.21. A scalar table of square roots never
// pays against four at once. The tree's bookkeeping pays later than with
// the portable kernels (uniform, clustered and tie-heavy points): 1.26-1.40
// at 400, 0.98-1.21 at 700, 0.83-1.10 at 1,000 (clustered the worst),
// 0.65-0.82 at 1,500, 0.56-0.97 at 2,500.
const Kernels avx2{"avx2",           scan_plain_avx2, predecessor_plain_avx2, scan_runs_avx2, tied_groups_avx2,
                   predecessor_runs_avx2, std::size_t{1} << 18, 9,             never_cells,
                   std::size_t{1} << 21, 2 * plain_block};

bool have_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

#if defined(GLIMMORA_NEON_KERNELS)
// NEON scans the runs in about 30 instructions per four slots and the
// plain layout in about 42 (assignment_neon.cpp), so the runs' table pays
// only on larger blobs: against the plain NEON scan, 0.95 at 441 pixels
// (194,481 cells), 0.88 at 797; 1.04 (shifted) and 0.98 (to a square) at
// 197, 1.01-1.04 at 113, 1.11 at 81, 1.08 at 29. With padding, at 797
// pixels thinned: 0.98 at 1.23 slots per column, 1.10 at 1.43. A table of
// square roots costs the plain NEON scan as many instructions as the
// roots.
const Kernels neon{"neon",
                   scan_plain_neon,
                   predecessor_plain_portable,
                   scan_runs_neon,
                   tied_groups_neon,
                   predecessor_runs_neon,
                   std::size_t{1} << 16,
                   10,
                   never_cells,
                   std::size_t{1} << 16,
                   plain_block};

// NEON for the integer minima, 32 double registers for the ones the scan
// names (d16-d31). It needs nothing of VFPv4 (whose fused multiply-add the
// scan must not use anyway), so Cortex-A8 and A9 run it too.
bool have_neon() {
    const unsigned long needed = HWCAP_ARM_NEON | HWCAP_ARM_VFPD32;
    return (getauxval(AT_HWCAP) & needed) == needed;
}
#endif

#if defined(GLIMMORA_ASIMD_KERNELS)
// Every AArch64 processor has Advanced SIMD: two double lanes, square roots
// included, so (as with AVX2) the plain layout computes its square roots
// rather than reading a table. Against the portable set on AArch64 (the
// qemu counting plugin, whole solves): 0.59 of the instructions on a disc
// to a square of 1,257 pixels, 0.56 on a disc to its shifted copy, 0.46-
// 0.54 on 1,000 random points. The run layout keeps the portable set's
// bounds, not measured again for these kernels.
const Kernels asimd{"asimd",           scan_plain_asimd, predecessor_plain_asimd, scan_runs_asimd, tied_groups_asimd,
                    predecessor_runs_asimd, std::size_t{1} << 12, 10,             never_cells,
                    never_cells, plain_block};
#endif

}  // namespace

const Kernels& best_kernels() {
#if defined(GLIMMORA_AVX2_KERNELS)
    if (have_avx2()) return avx2;
#endif
#if defined(GLIMMORA_NEON_KERNELS)
    if (have_neon()) return neon;
#endif
#if defined(GLIMMORA_ASIMD_KERNELS)
    return asimd;
#endif
    return portable;
}

std::vector<const Kernels*> runnable_kernels() {
    std::vector<const Kernels*> sets{&portable};
#if defined(GLIMMORA_AVX2_KERNELS)
    if (have_avx2()) sets.push_back(&avx2);
#endif
#if defined(GLIMMORA_NEON_KERNELS)
    if (have_neon()) sets.push_back(&neon);
#endif
#if defined(GLIMMORA_ASIMD_KERNELS)
    sets.push_back(&asimd);
#endif
    return sets;
}

}  // namespace glimmora::assignment
