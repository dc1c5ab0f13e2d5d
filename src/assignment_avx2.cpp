// The AVX2 kernels of both layouts, four slots per instruction, with
// correctly rounded square roots: the same IEEE operations as the portable
// kernels in the same order, so the same bits.
#include "assignment_relax.hpp"

#if defined(GLIMMORA_AVX2_KERNELS)

#include <immintrin.h>

namespace glimmora::assignment {

// Four slots from j on, their least d folded into m.
[[gnu::always_inline, gnu::target("avx2")]] inline __m256d relax_four(
    const std::int32_t* __restrict cx, const std::int32_t* __restrict cy, const double* __restrict v,
    double* __restrict d, std::size_t j, __m128i xi4, __m128i yi4, __m256d offset, __m256d ui, __m256d m) {
    __m128i dx = _mm_sub_epi32(xi4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cx + j)));
    __m128i dy = _mm_sub_epi32(yi4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cy + j)));
    __m128i q = _mm_add_epi32(_mm_mullo_epi32(dx, dx), _mm_mullo_epi32(dy, dy));
    __m256d cost = _mm256_sqrt_pd(_mm256_cvtepi32_pd(q));
    __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(offset, cost), ui), _mm256_loadu_pd(v + j));
    // min_pd(r, d) is r < d ? r : d: the strict relaxation.
    __m256d dj = _mm256_min_pd(r, _mm256_loadu_pd(d + j));
    _mm256_storeu_pd(d + j, dj);
    return _mm256_min_pd(dj, m);
}

// The least of four lanes.
[[gnu::always_inline, gnu::target("avx2")]] inline double lanes_least(__m256d m) {
    __m128d half = _mm_min_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
    return _mm_cvtsd_f64(_mm_min_sd(half, _mm_unpackhi_pd(half, half)));
}

[[gnu::noinline, gnu::target("avx2")]] double scan_plain_avx2(PlainScan& a) {
    const std::int32_t* __restrict cx = a.column_x;
    const std::int32_t* __restrict cy = a.column_y;
    const double* __restrict v = a.v;
    double* __restrict d = a.d;
    double* __restrict block_least = a.block_least;
    const __m128i xi4 = _mm_set1_epi32(a.x), yi4 = _mm_set1_epi32(a.y);
    const __m256d offset = _mm256_set1_pd(a.offset), ui = _mm256_set1_pd(a.u);
    double least = inf;
    std::size_t start = 0, b = 0;
    for (; start + plain_block <= a.slots; start += plain_block, ++b) {
        __m256d m = _mm256_set1_pd(inf);
#pragma GCC unroll 8
        for (std::size_t j = start; j < start + plain_block; j += 4)
            m = relax_four(cx, cy, v, d, j, xi4, yi4, offset, ui, m);
        double mb = lanes_least(m);
        block_least[b] = mb;
        least = mb < least ? mb : least;
    }
    if (start < a.slots) {
        // The last block, partly filled: fours, then the slots left over.
        __m256d m = _mm256_set1_pd(inf);
        std::size_t j = start;
        for (; j + 4 <= a.slots; j += 4) m = relax_four(cx, cy, v, d, j, xi4, yi4, offset, ui, m);
        double mb = lanes_least(m);
        const double rest = relax(a, j, a.slots, square_root);
        mb = rest < mb ? rest : mb;
        block_least[b] = mb;
        least = mb < least ? mb : least;
    }
    return least;
}

[[gnu::noinline, gnu::target("avx2")]] std::size_t predecessor_plain_avx2(const PredecessorSearch& a) {
    const __m128i cx4 = _mm_set1_epi32(a.x), cy4 = _mm_set1_epi32(a.y);
    const __m256d v = _mm256_set1_pd(a.v), target = _mm256_set1_pd(a.d);
    std::size_t s = 0;
    for (; s + 4 <= a.rows; s += 4) {
        __m128i dx = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.row_x + s)), cx4);
        __m128i dy = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.row_y + s)), cy4);
        __m128i q = _mm_add_epi32(_mm_mullo_epi32(dx, dx), _mm_mullo_epi32(dy, dy));
        __m256d cost = _mm256_sqrt_pd(_mm256_cvtepi32_pd(q));
        __m256d r = _mm256_sub_pd(
            _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(a.offset + s), cost), _mm256_loadu_pd(a.u + s)), v);
        int hit = _mm256_movemask_pd(_mm256_cmp_pd(r, target, _CMP_EQ_OQ));
        if (hit != 0) return s + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
    }
    for (; s < a.rows; ++s) {
        std::int32_t dx = a.row_x[s] - a.x, dy = a.row_y[s] - a.y;
        if (predecessor_value(a, s, square_root(dx * dx + dy * dy)) == a.d) return s;
    }
    return a.rows;
}


[[gnu::always_inline, gnu::target("avx2")]] inline __m256d relax_group(const double* cost4, __m256d offset,
                                                                       __m256d ui, const double* __restrict v,
                                                                       double* __restrict d, std::size_t g,
                                                                       __m256d m) {
    __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(offset, _mm256_loadu_pd(cost4)), ui),
                              _mm256_loadu_pd(v + g * lanes));
    __m256d dj = _mm256_min_pd(r, _mm256_loadu_pd(d + g * lanes));
    _mm256_storeu_pd(d + g * lanes, dj);
    return _mm256_min_pd(dj, m);
}

[[gnu::noinline, gnu::target("avx2")]] double scan_runs_avx2(RunScan& a) {
    const std::int32_t* __restrict key = a.group_key;
    const double* __restrict table = a.table;
    const double* __restrict v = a.v;
    double* __restrict d = a.d;
    double* __restrict block_least = a.block_least;
    const std::int32_t row_key = a.row_key;
    const __m256d offset = _mm256_set1_pd(a.offset), ui = _mm256_set1_pd(a.u);
    LeastBlocks least;
    for (std::size_t start = 0, b = 0; start < a.groups; start += groups_per_block, ++b) {
        __m256d m = _mm256_set1_pd(inf);
        // Whole blocks with a fixed trip count, unrolled; then the rest.
        std::size_t end = start + groups_per_block <= a.groups ? start + groups_per_block : start;
#pragma GCC unroll 8
        for (std::size_t g = start; g < end; ++g)
            m = relax_group(table + (row_key - key[g]), offset, ui, v, d, g, m);
        for (std::size_t g = end; g < a.groups && g < start + groups_per_block; ++g)
            m = relax_group(table + (row_key - key[g]), offset, ui, v, d, g, m);
        __m128d half = _mm_min_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
        double mb = _mm_cvtsd_f64(_mm_min_sd(half, _mm_unpackhi_pd(half, half)));
        block_least[b] = mb;
        least.add(b, mb);
    }
    return least.report(a);
}

[[gnu::target("avx2")]] std::uint32_t tied_groups_avx2(const double* d, std::size_t groups, double least) {
    const __m256d target = _mm256_set1_pd(least);
    std::uint32_t tied = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        int hit = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(d + g * lanes), target, _CMP_EQ_OQ));
        tied |= static_cast<std::uint32_t>(hit != 0) << g;
    }
    return tied;
}

// The costs gathered from the table: cheaper than four square roots.
[[gnu::noinline, gnu::target("avx2")]] std::size_t predecessor_runs_avx2(const PredecessorSearch& a) {
    const __m256d v = _mm256_set1_pd(a.v), target = _mm256_set1_pd(a.d);
    const __m128i column_key = _mm_set1_epi32(a.key);
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    std::size_t s = 0;
    for (; s + 4 <= a.rows; s += 4) {
        __m128i index =
            _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.row_key + s)), column_key);
        __m256d cost = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), a.table, index, all, 8);
        __m256d r = _mm256_sub_pd(
            _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(a.offset + s), cost), _mm256_loadu_pd(a.u + s)), v);
        int hit = _mm256_movemask_pd(_mm256_cmp_pd(r, target, _CMP_EQ_OQ));
        if (hit != 0) return s + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
    }
    for (; s < a.rows; ++s)
        if (predecessor_value(a, s, a.table[a.row_key[s] - a.key]) == a.d) return s;
    return a.rows;
}

}  // namespace glimmora::assignment

#endif
