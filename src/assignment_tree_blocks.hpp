// The tree layout's work on one block of plain_block slots
// (assignment_tree.cpp) outside the scan kernels: its least path cost, and
// its slots of a given path cost for the tie rule. In SSE2 lanes where the
// baseline has them; elsewhere the plain loops, which count fewer
// instructions on VFP than a mask built slot by slot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assignment_columns.hpp"
#include "assignment_kernels.hpp"

namespace glimmora::assignment {

// The least path cost of the block at d (none is NaN, so the vector minimum
// is the scalar one).
inline double block_least(const double* d) {
#if defined(__SSE2__)
    __m128d m = _mm_load_pd(d);
    for (std::size_t t = 2; t < plain_block; t += 2) m = _mm_min_pd(m, _mm_load_pd(d + t));
    return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
#else
    double m = inf;
    for (std::size_t t = 0; t < plain_block; ++t) m = std::min(m, d[t]);
    return m;
#endif
}

// Shows `rule` every slot of the block from slot `first` whose path cost in
// d is `least`, with its column.
inline void consider_tied(const double* d, const std::size_t* column, std::size_t first, double least,
                          TieRule& rule) {
#if defined(__SSE2__)
    static_assert(plain_block <= 32, "a block's slots are bits of one 32-bit mask");
    const __m128d target = _mm_set1_pd(least);
    std::uint32_t tied = 0;
    for (std::size_t t = 0; t < plain_block; t += 2)
        tied |= static_cast<std::uint32_t>(_mm_movemask_pd(_mm_cmpeq_pd(_mm_load_pd(d + first + t), target))) << t;
    for (; tied != 0; tied &= tied - 1) {
        const std::size_t s = first + static_cast<std::size_t>(__builtin_ctz(tied));
        rule.consider(s, column[s]);
    }
#else
    for (std::size_t s = first; s < first + plain_block; ++s)
        if (d[s] == least) rule.consider(s, column[s]);
#endif
}

}  // namespace glimmora::assignment
