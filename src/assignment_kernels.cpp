// The solver's kernel sets, one per kind of machine, and the choice of the
// best one this processor runs. Each call chooses once and hands the set
// to its layout; nothing is kept between calls.
#include "assignment_columns.hpp"

namespace glimmora::assignment {

namespace {

// A scalar scan reads its costs from an exact table of square roots on
// large problems, which an AVX2 scan (four square roots at once) does not
// need.
const Kernels portable{"portable",          scan_plain_portable, setter_plain_portable, scan_runs_portable,
                       tied_groups_portable, setter_runs_portable, true};

#if defined(GLIMMORA_AVX2_KERNELS)
const Kernels avx2{"avx2", scan_plain_avx2, setter_plain_avx2, scan_runs_avx2, tied_groups_avx2, setter_runs_avx2,
                   false};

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
