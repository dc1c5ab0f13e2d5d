// The solver's kernel sets, one per kind of machine, and the choice of the
// best one this processor runs. Each call chooses once and hands the set
// to its layout; nothing is kept between calls.
#include "assignment_kernels.hpp"

#if defined(GLIMMORA_NEON_KERNELS)
#include <sys/auxv.h>
#endif

namespace glimmora::assignment {

namespace {

// Each set's bounds are where its layouts cross over, measured by counts
// and times of the method alone (bench/results.md, "Solver layouts", gives
// the figures and the commands). Portable, the armv7 target's set: the
// runs' table replaces a square root per slot by a load, so it pays on
// small blobs, while padding stays modest; the plain layout's table of
// square roots pays once the scans outgrow the cost of filling it. The
// tree pays on scattered or piled points of a few hundred per side; its
// reach bound, sixteen lanes one by one, saves relaxations on clusters but
// costs more than it saves on ties and scattered points.
const Kernels portable{"portable",          scan_plain_portable, predecessor_plain_portable,
                       scan_runs_portable,  tied_groups_portable, predecessor_runs_portable,
                       std::size_t{1} << 12, 10,                  std::size_t{1} << 16,
                       std::size_t{1} << 16, 256,                 std::size_t{1} << 16,
                       plain_block,         false};

#if defined(GLIMMORA_AVX2_KERNELS)
// AVX2 computes four square roots at once, so the runs' table saves less
// and pays only on larger blobs, and a scalar table of square roots never
// pays. The tree's bookkeeping weighs more against so fast a scan: square
// problems take it only from about 725 per side, ties too, wide ones from
// a few hundred rows; its leaves, four times the portable set's, quarter
// the bounds and waits per slot. Its reach bound takes two lanes at a
// time (SSE2) and saves more leaf relaxations than it costs.
const Kernels avx2{"avx2",           scan_plain_avx2, predecessor_plain_avx2, scan_runs_avx2, tied_groups_avx2,
                   predecessor_runs_avx2, std::size_t{1} << 18, 9,             never_cells,
                   std::size_t{1} << 19,  256,                  std::size_t{1} << 19,
                   4 * plain_block,       true};

bool have_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

#if defined(GLIMMORA_NEON_KERNELS)
// NEON scans the runs with plain loads and the plain layout with a root
// per slot, both in few instructions per slot (assignment_neon.cpp), so
// the runs' table pays only on larger blobs than with the portable set;
// a table of square roots costs the plain NEON scan as many instructions
// as the roots. The tree's reach bound, sixteen VFP lanes one by one,
// costs more than the NEON relaxations of a leaf it saves.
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
                   256,
                   std::size_t{1} << 16,
                   plain_block,
                   false};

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
// rather than reading a table. The run layout keeps the portable set's
// bounds, not measured again for these kernels, and the tree is left off.
const Kernels asimd{"asimd",           scan_plain_asimd, predecessor_plain_asimd, scan_runs_asimd, tied_groups_asimd,
                    predecessor_runs_asimd, std::size_t{1} << 12, 10,             never_cells,
                    never_cells, never_cells, never_cells, plain_block, false};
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
