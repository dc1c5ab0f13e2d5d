// The solver's kernel sets, one per kind of machine, and the choice of the
// best one this processor runs. Each call chooses once and hands the set
// to its layout; nothing is kept between calls.
#include "assignment_columns.hpp"

namespace glimmora::assignment {

namespace {

// The layout figures: callgrind instruction counts of the method alone,
// run layout / plain layout, on a disc to the same disc moved by (12, 7)
// and a disc to a square of about its area (both listed row by row), and
// on a disc of 797 pixels to its shifted copy thinned at random (which
// pads the runs more).
//
// Portable: the runs pay at every size measured, 0.82-0.91 at 49 pixels
// (2,401 cells), 0.71-0.75 at 113, 0.65-0.67 at 441; and with padding up
// to about 1.9 slots per column, 0.87 at 1.62, 0.955 at 1.82, 1.07 at 2.09.
// Its square-root table pays from 256 x 256 uniform points on: 28.4 against
// 28.1 million instructions there, 89.9 against 92.5 at 512, 4.7 against
// 3.4 at 128.
const Kernels portable{"portable",          scan_plain_portable, setter_plain_portable,
                       scan_runs_portable,  tied_groups_portable, setter_runs_portable,
                       std::size_t{1} << 12, 14,                  std::size_t{1} << 16};

#if defined(GLIMMORA_AVX2_KERNELS)
// AVX2 computes four square roots at once, so the runs' table saves less:
// 1.05-1.06 at 441 pixels (194,481 cells), 0.96-0.98 at 613, 0.92 at 797,
// 0.86-0.93 at 1,009; with padding, at 797 pixels, 0.92 at 1.07 slots per
// column, 1.01 at 1.15, 1.03 at 1.21. A scalar table of square roots never
// pays against four at once.
const Kernels avx2{"avx2",           scan_plain_avx2, setter_plain_avx2, scan_runs_avx2, tied_groups_avx2,
                   setter_runs_avx2, std::size_t{1} << 18, 9,             never_cells};

bool have_avx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

const Kernels& best_kernels() {
#if defined(GLIMMORA_AVX2_KERNELS)
    if (have_avx2()) return avx2;
#endif
    return portable;
}

std::vector<const Kernels*> runnable_kernels() {
    std::vector<const Kernels*> sets{&portable};
#if defined(GLIMMORA_AVX2_KERNELS)
    if (have_avx2()) sets.push_back(&avx2);
#endif
    return sets;
}

}  // namespace glimmora::assignment
