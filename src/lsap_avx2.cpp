// The AVX2 relaxation pass, chosen at run time on x86-64 processors that
// have it. It performs exactly the IEEE operations of the portable pass, in
// four lanes, and computes each cost as the correctly rounded square root of
// the exact squared distance, so both paths return identical bits.
#include "lsap.hpp"

#include <cmath>
#include <limits>

#if defined(__x86_64__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace glimmora::lsap_detail {

#if defined(GLIMMORA_HAVE_AVX2_PATH)

bool have_avx2() { return __builtin_cpu_supports("avx2"); }

[[gnu::noinline, gnu::target("avx2")]] double scan_avx2(const ScanArgs& a) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::int32_t* __restrict cx = a.cx;
    const std::int32_t* __restrict cy = a.cy;
    const double* __restrict vv = a.vv;
    double* __restrict d = a.d;
    double* __restrict bmin = a.bmin;
    const __m128i xi4 = _mm_set1_epi32(a.xi), yi4 = _mm_set1_epi32(a.yi);
    const __m256d base = _mm256_set1_pd(a.base), ui = _mm256_set1_pd(a.ui);
    double least = inf;
    std::size_t start = 0, b = 0;
    for (; start + block <= a.n; start += block, ++b) {
        __m256d m = _mm256_set1_pd(inf);
#pragma GCC unroll 8
        for (std::size_t j = start; j < start + block; j += 4) {
            __m128i dx = _mm_sub_epi32(xi4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cx + j)));
            __m128i dy = _mm_sub_epi32(yi4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cy + j)));
            __m128i q = _mm_add_epi32(_mm_mullo_epi32(dx, dx), _mm_mullo_epi32(dy, dy));
            __m256d cost = _mm256_sqrt_pd(_mm256_cvtepi32_pd(q));
            __m256d r = _mm256_sub_pd(
                _mm256_sub_pd(_mm256_add_pd(base, cost), ui), _mm256_loadu_pd(vv + j));
            // min_pd(r, d) is r < d ? r : d: the strict relaxation.
            __m256d dj = _mm256_min_pd(r, _mm256_loadu_pd(d + j));
            _mm256_storeu_pd(d + j, dj);
            m = _mm256_min_pd(dj, m);
        }
        __m128d half = _mm_min_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
        double mb = _mm_cvtsd_f64(_mm_min_sd(half, _mm_unpackhi_pd(half, half)));
        bmin[b] = mb;
        least = mb < least ? mb : least;
    }
    if (start < a.n) {
        double mb = relax(a, start, a.n, [](std::int32_t q) { return std::sqrt(static_cast<double>(q)); });
        bmin[b] = mb;
        least = mb < least ? mb : least;
    }
    return least;
}

[[gnu::always_inline, gnu::target("avx2")]] inline __m256d relax_group(
    const double* cost4, __m256d base, __m256d ui, const double* __restrict vv, double* __restrict d,
    std::size_t g, __m256d m) {
    __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(base, _mm256_loadu_pd(cost4)), ui),
                              _mm256_loadu_pd(vv + g * lanes));
    __m256d dj = _mm256_min_pd(r, _mm256_loadu_pd(d + g * lanes));
    _mm256_storeu_pd(d + g * lanes, dj);
    return _mm256_min_pd(dj, m);
}

[[gnu::noinline, gnu::target("avx2")]] double scan_table_avx2(TableScanArgs& a) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::int32_t* __restrict key = a.group_key;
    const double* __restrict table = a.table;
    const double* __restrict vv = a.vv;
    double* __restrict d = a.d;
    double* __restrict bmin = a.bmin;
    const std::int32_t row_key = a.row_key;
    const __m256d base = _mm256_set1_pd(a.base), ui = _mm256_set1_pd(a.ui);
    LeastBlocks least;
    for (std::size_t start = 0, b = 0; start < a.groups; start += groups_per_block, ++b) {
        __m256d m = _mm256_set1_pd(inf);
        // Whole blocks with a fixed trip count, unrolled; then the rest.
        std::size_t end = start + groups_per_block <= a.groups ? start + groups_per_block : start;
#pragma GCC unroll 8
        for (std::size_t g = start; g < end; ++g) m = relax_group(table + (row_key - key[g]), base, ui, vv, d, g, m);
        for (std::size_t g = end; g < a.groups && g < start + groups_per_block; ++g)
            m = relax_group(table + (row_key - key[g]), base, ui, vv, d, g, m);
        __m128d half = _mm_min_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
        double mb = _mm_cvtsd_f64(_mm_min_sd(half, _mm_unpackhi_pd(half, half)));
        bmin[b] = mb;
        least.add(b, mb);
    }
    return least.report(a);
}

[[gnu::target("avx2")]] std::uint32_t tied_groups_avx2(const double* d, std::size_t groups, double m) {
    const __m256d target = _mm256_set1_pd(m);
    std::uint32_t tied = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        int hit = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(d + g * lanes), target, _CMP_EQ_OQ));
        tied |= static_cast<std::uint32_t>(hit != 0) << g;
    }
    return tied;
}

[[gnu::noinline, gnu::target("avx2")]] std::size_t find_setter_avx2(const SetterArgs& a) {
    const __m128i cx4 = _mm_set1_epi32(a.cx), cy4 = _mm_set1_epi32(a.cy);
    const __m256d v = _mm256_set1_pd(a.v), target = _mm256_set1_pd(a.d);
    std::size_t s = 0;
    if (a.table != nullptr) {
        // The costs gathered from the table: cheaper than four square roots.
        const __m128i col_key = _mm_set1_epi32(a.col_key);
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (; s + 4 <= a.n; s += 4) {
            __m128i index = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.key + s)), col_key);
            __m256d cost = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), a.table, index, all, 8);
            __m256d r = _mm256_sub_pd(
                _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(a.base + s), cost), _mm256_loadu_pd(a.u + s)), v);
            int hit = _mm256_movemask_pd(_mm256_cmp_pd(r, target, _CMP_EQ_OQ));
            if (hit != 0) return s + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
        }
    }
    for (; s + 4 <= a.n; s += 4) {
        __m128i dx = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.x + s)), cx4);
        __m128i dy = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a.y + s)), cy4);
        __m128i q = _mm_add_epi32(_mm_mullo_epi32(dx, dx), _mm_mullo_epi32(dy, dy));
        __m256d cost = _mm256_sqrt_pd(_mm256_cvtepi32_pd(q));
        __m256d r = _mm256_sub_pd(
            _mm256_sub_pd(_mm256_add_pd(_mm256_loadu_pd(a.base + s), cost), _mm256_loadu_pd(a.u + s)), v);
        int hit = _mm256_movemask_pd(_mm256_cmp_pd(r, target, _CMP_EQ_OQ));
        if (hit != 0) return s + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
    }
    for (; s < a.n; ++s) {
        std::int32_t dx = a.x[s] - a.cx, dy = a.y[s] - a.cy;
        if (setter_value(a, s, std::sqrt(static_cast<double>(dx * dx + dy * dy))) == a.d) return s;
    }
    return a.n;
}

#else

bool have_avx2() { return false; }
std::size_t find_setter_avx2(const SetterArgs& a) { return find_setter_portable(a); }
double scan_avx2(const ScanArgs& a) { return scan_portable(a); }
double scan_table_avx2(TableScanArgs& a) { return scan_table_portable(a); }
std::uint32_t tied_groups_avx2(const double* d, std::size_t groups, double m) {
    return tied_groups_portable(d, groups, m);
}

#endif

}  // namespace glimmora::lsap_detail
