// The solver's Advanced SIMD kernels for AArch64, both layouts: two double
// lanes per instruction, the same IEEE operations in the same order as the
// portable kernels (additions, subtractions and square roots each rounded on
// their own: no fused multiply-add, and -ffp-contract=off keeps the
// compiler from making one), so they return the same bits.
//
// Minima are FMIN, which differs from the portable r < d ? r : d only for
// NaN and for the two zeros. No path cost is NaN or -0: r is -0 only when
// offset and cost both are, and a cost is a square root (+0 at least); a
// settled slot's -inf dual makes r +inf, never inf - inf. So FMIN gives the
// very bits of the portable choice, negative path costs included.
#include "assignment_kernels.hpp"
#include "assignment_relax.hpp"

#if defined(GLIMMORA_ASIMD_KERNELS)

#include <arm_neon.h>

#include <algorithm>
#include <cmath>

namespace glimmora::assignment {

namespace {

// sqrt(dx^2 + dy^2) of two slots, from their squared distances.
inline float64x2_t costs(int32x2_t q) { return vsqrtq_f64(vcvtq_f64_s64(vmovl_s32(q))); }

// ((offset + cost) - u) - v, the relaxation's three roundings.
inline float64x2_t reduced(float64x2_t offset, float64x2_t cost, float64x2_t u, float64x2_t v) {
    return vsubq_f64(vsubq_f64(vaddq_f64(offset, cost), u), v);
}

}  // namespace

// Four slots a step: their squared distances in one integer vector, then
// two double lanes at a time. The sqrt table, where given, holds these very
// square roots, so computing them gives the same bits.
[[gnu::noinline]] double scan_plain_asimd(PlainScan& a) {
    const std::int32_t* __restrict cx = a.column_x;
    const std::int32_t* __restrict cy = a.column_y;
    const double* __restrict v = a.v;
    double* __restrict d = a.d;
    const int32x4_t xi = vdupq_n_s32(a.x), yi = vdupq_n_s32(a.y);
    const float64x2_t offset = vdupq_n_f64(a.offset), ui = vdupq_n_f64(a.u);
    double least = inf;
    for (std::size_t start = 0, b = 0; start < a.slots; start += plain_block, ++b) {
        const std::size_t end = std::min(a.slots, start + plain_block);
        float64x2_t m = vdupq_n_f64(inf);
        std::size_t j = start;
        for (; j + 4 <= end; j += 4) {
            const int32x4_t dx = vsubq_s32(xi, vld1q_s32(cx + j)), dy = vsubq_s32(yi, vld1q_s32(cy + j));
            const int32x4_t q = vaddq_s32(vmulq_s32(dx, dx), vmulq_s32(dy, dy));
            const float64x2_t r0 = reduced(offset, costs(vget_low_s32(q)), ui, vld1q_f64(v + j));
            const float64x2_t r1 = reduced(offset, costs(vget_high_s32(q)), ui, vld1q_f64(v + j + 2));
            const float64x2_t d0 = vminq_f64(r0, vld1q_f64(d + j)), d1 = vminq_f64(r1, vld1q_f64(d + j + 2));
            vst1q_f64(d + j, d0);
            vst1q_f64(d + j + 2, d1);
            m = vminq_f64(m, vminq_f64(d0, d1));
        }
        double mb = vminvq_f64(m);
        for (; j < end; ++j) {
            const std::int32_t dx = a.x - cx[j], dy = a.y - cy[j];
            const double r = ((a.offset + std::sqrt(static_cast<double>(dx * dx + dy * dy))) - a.u) - v[j];
            const double dj = r < d[j] ? r : d[j];
            d[j] = dj;
            mb = dj < mb ? dj : mb;
        }
        a.block_least[b] = mb;
        least = mb < least ? mb : least;
    }
    return least;
}

// Two scanned rows a step, compared with d in both lanes at once.
[[gnu::noinline]] std::size_t predecessor_plain_asimd(const PredecessorSearch& a) {
    const float64x2_t v = vdupq_n_f64(a.v), target = vdupq_n_f64(a.d);
    const int32x2_t x = vdup_n_s32(a.x), y = vdup_n_s32(a.y);
    std::size_t s = 0;
    for (; s + 2 <= a.rows; s += 2) {
        const int32x2_t dx = vsub_s32(vld1_s32(a.row_x + s), x), dy = vsub_s32(vld1_s32(a.row_y + s), y);
        const int32x2_t q = vadd_s32(vmul_s32(dx, dx), vmul_s32(dy, dy));
        const float64x2_t r = reduced(vld1q_f64(a.offset + s), costs(q), vld1q_f64(a.u + s), v);
        const uint64x2_t hit = vceqq_f64(r, target);
        if (vgetq_lane_u64(hit, 0) != 0) return s;
        if (vgetq_lane_u64(hit, 1) != 0) return s + 1;
    }
    for (; s < a.rows; ++s) {
        const std::int32_t dx = a.row_x[s] - a.x, dy = a.row_y[s] - a.y;
        if (predecessor_value(a, s, std::sqrt(static_cast<double>(dx * dx + dy * dy))) == a.d) return s;
    }
    return a.rows;
}

// One group of four slots as two pairs of lanes; the table's four costs of a
// group are consecutive.
[[gnu::noinline]] double scan_runs_asimd(RunScan& a) {
    const std::int32_t* __restrict key = a.group_key;
    const double* __restrict v = a.v;
    double* __restrict d = a.d;
    const double* __restrict table = a.table;
    const std::int32_t row_key = a.row_key;
    const float64x2_t offset = vdupq_n_f64(a.offset), ui = vdupq_n_f64(a.u);
    LeastBlocks least;
    for (std::size_t start = 0, b = 0; start < a.groups; start += groups_per_block, ++b) {
        const std::size_t end = std::min(a.groups, start + groups_per_block);
        float64x2_t m0 = vdupq_n_f64(inf), m1 = m0;
        for (std::size_t g = start; g < end; ++g) {
            const double* cost = table + (row_key - key[g]);
            const std::size_t j = g * lanes;
            const float64x2_t r0 = reduced(offset, vld1q_f64(cost), ui, vld1q_f64(v + j));
            const float64x2_t r1 = reduced(offset, vld1q_f64(cost + 2), ui, vld1q_f64(v + j + 2));
            const float64x2_t d0 = vminq_f64(r0, vld1q_f64(d + j)), d1 = vminq_f64(r1, vld1q_f64(d + j + 2));
            vst1q_f64(d + j, d0);
            vst1q_f64(d + j + 2, d1);
            m0 = vminq_f64(m0, d0);
            m1 = vminq_f64(m1, d1);
        }
        const double mb = vminvq_f64(vminq_f64(m0, m1));
        a.block_least[b] = mb;
        least.add(b, mb);
    }
    return least.report(a);
}

std::uint32_t tied_groups_asimd(const double* d, std::size_t groups, double least) {
    const float64x2_t target = vdupq_n_f64(least);
    std::uint32_t tied = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const uint64x2_t hit = vorrq_u64(vceqq_f64(vld1q_f64(d + g * lanes), target),
                                         vceqq_f64(vld1q_f64(d + g * lanes + 2), target));
        tied |= static_cast<std::uint32_t>(vmaxvq_u32(vreinterpretq_u32_u64(hit)) != 0) << g;
    }
    return tied;
}

// Two scanned rows a step, their costs loaded from the table lane by lane.
[[gnu::noinline]] std::size_t predecessor_runs_asimd(const PredecessorSearch& a) {
    const float64x2_t v = vdupq_n_f64(a.v), target = vdupq_n_f64(a.d);
    std::size_t s = 0;
    for (; s + 2 <= a.rows; s += 2) {
        const float64x2_t cost = vld1q_lane_f64(a.table + (a.row_key[s + 1] - a.key),
                                                vdupq_n_f64(a.table[a.row_key[s] - a.key]), 1);
        const float64x2_t r = reduced(vld1q_f64(a.offset + s), cost, vld1q_f64(a.u + s), v);
        const uint64x2_t hit = vceqq_f64(r, target);
        if (vgetq_lane_u64(hit, 0) != 0) return s;
        if (vgetq_lane_u64(hit, 1) != 0) return s + 1;
    }
    for (; s < a.rows; ++s)
        if (predecessor_value(a, s, a.table[a.row_key[s] - a.key]) == a.d) return s;
    return a.rows;
}

}  // namespace glimmora::assignment

#endif
