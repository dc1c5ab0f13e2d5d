// The armv7 NEON kernels, with the relaxation in VFP: the same IEEE
// operations as the portable kernels in the same order, so the same bits.
#include "assignment_relax.hpp"

#if defined(GLIMMORA_NEON_KERNELS)

#include <arm_neon.h>

#include <cstring>

namespace glimmora::assignment {


// armv7 has no double lanes and VFP no double minimum: the portable scan
// spends per slot a compare, a flag transfer and a predicated move twice
// (plus Thumb-2's it). Here the relaxation stays in
// VFP, the same three roundings in the same order, and the minima are taken
// by NEON on the doubles' bit patterns: for non-negative doubles (+inf
// included) they order as unsigned integers, and min(a, b) = a - sat(a - b)
// is two integer instructions for two lanes. No path cost is ever -0 (r is
// -0 only from offset = cost = -0, and a cost is a square root), nor NaN, so
// equal bits are exactly equal doubles and ties keep the same bits.
// Negative path costs (rounding near zero) order wrongly as integers: the
// sign bits of every r are gathered, a block that held one is relaxed again
// by the portable code (taking the minimum twice changes nothing, and the
// integer minimum never stored the negative r), and the rest of the search
// stays portable, as a stored negative d would break the next scans.
//
// The relaxation's three roundings of four slots, whose costs are in
// d16-d19 and duals and path costs loaded into d20-d23 and d24-d27, then
// the new path costs stored and the minima taken, with the scratch
// registers t0 and t1 (q registers): twelve VFP operations, one store,
// eight NEON minima and two ORs.
#define GLIMMORA_RELAX_FOUR(t0, t1)                  \
    "vadd.f64 d16, %P[offset], d16\n\t"              \
    "vadd.f64 d17, %P[offset], d17\n\t"              \
    "vadd.f64 d18, %P[offset], d18\n\t"              \
    "vadd.f64 d19, %P[offset], d19\n\t"              \
    "vsub.f64 d16, d16, %P[u]\n\t"                   \
    "vsub.f64 d17, d17, %P[u]\n\t"                   \
    "vsub.f64 d18, d18, %P[u]\n\t"                   \
    "vsub.f64 d19, d19, %P[u]\n\t"                   \
    "vsub.f64 d16, d16, d20\n\t"                     \
    "vsub.f64 d17, d17, d21\n\t"                     \
    "vsub.f64 d18, d18, d22\n\t"                     \
    "vsub.f64 d19, d19, d23\n\t"                     \
    "vqsub.u64 " t0 ", q12, q8\n\t"                  \
    "vqsub.u64 " t1 ", q13, q9\n\t"                  \
    "vorr %q[signs], %q[signs], q8\n\t"              \
    "vorr %q[signs], %q[signs], q9\n\t"              \
    "vsub.i64 q12, q12, " t0 "\n\t"                  \
    "vsub.i64 q13, q13, " t1 "\n\t"                  \
    "vstmia %[d]!, {d24-d27}\n\t"                    \
    "vqsub.u64 " t0 ", %q[least_low], q12\n\t"       \
    "vqsub.u64 " t1 ", %q[least_high], q13\n\t"      \
    "vsub.i64 %q[least_low], %q[least_low], " t0 "\n\t" \
    "vsub.i64 %q[least_high], %q[least_high], " t1

// One group of four slots of the runs in hand-placed registers: three
// loads of four doubles and the relaxation above; v and d move on to the
// next group.
[[gnu::always_inline, gnu::target("fpu=neon")]] inline void relax_group_neon(
    const double* cost, const double*& v, double*& d, double offset, double u, uint64x2_t& least_low,
    uint64x2_t& least_high, uint64x2_t& signs) {
    asm("vldmia %[cost], {d16-d19}\n\t"
        "vldmia %[v]!, {d20-d23}\n\t"
        "vldmia %[d], {d24-d27}\n\t" GLIMMORA_RELAX_FOUR("q14", "q15")
        : [least_low] "+w"(least_low), [least_high] "+w"(least_high), [signs] "+w"(signs), [v] "+r"(v),
          [d] "+r"(d)
        : [cost] "r"(cost), [offset] "w"(offset), [u] "w"(u)
        : "memory", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27",
          "d28", "d29", "d30", "d31");
}

// Four slots of the plain layout: the squared distances in NEON's integer
// lanes (dx^2 + dy^2 is at most 130,050, exact in 32 bits; the integer
// multiply-accumulate rounds nothing), each converted and rooted in VFP,
// correctly rounded as std::sqrt is, then the relaxation above: 39
// instructions for four slots. cx, cy, v and d move on to the next four.
[[gnu::always_inline, gnu::target("fpu=neon")]] inline void relax_slots_neon(
    const std::int32_t*& cx, const std::int32_t*& cy, const double*& v, double*& d, int32x4_t xi, int32x4_t yi,
    double offset, double u, uint64x2_t& least_low, uint64x2_t& least_high, uint64x2_t& signs) {
    asm("vld1.32 {d0-d1}, [%[cx]]!\n\t"
        "vld1.32 {d2-d3}, [%[cy]]!\n\t"
        "vsub.i32 q0, %q[xi], q0\n\t"
        "vsub.i32 q1, %q[yi], q1\n\t"
        "vmul.i32 q0, q0, q0\n\t"
        "vmla.i32 q0, q1, q1\n\t"
        "vcvt.f64.s32 d16, s0\n\t"
        "vcvt.f64.s32 d17, s1\n\t"
        "vcvt.f64.s32 d18, s2\n\t"
        "vcvt.f64.s32 d19, s3\n\t"
        "vldmia %[v]!, {d20-d23}\n\t"
        "vldmia %[d], {d24-d27}\n\t"
        "vsqrt.f64 d16, d16\n\t"
        "vsqrt.f64 d17, d17\n\t"
        "vsqrt.f64 d18, d18\n\t"
        "vsqrt.f64 d19, d19\n\t" GLIMMORA_RELAX_FOUR("q0", "q1")
        : [least_low] "+w"(least_low), [least_high] "+w"(least_high), [signs] "+w"(signs), [v] "+r"(v),
          [d] "+r"(d), [cx] "+r"(cx), [cy] "+r"(cy)
        : [xi] "w"(xi), [yi] "w"(yi), [offset] "w"(offset), [u] "w"(u)
        : "memory", "d0", "d1", "d2", "d3", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25",
          "d26", "d27");
}

#undef GLIMMORA_RELAX_FOUR

// The unsigned minimum of two lanes each, a - sat(a - b).
[[gnu::always_inline, gnu::target("fpu=neon")]] inline uint64x2_t unsigned_min(uint64x2_t a, uint64x2_t b) {
    return vsubq_u64(a, vqsubq_u64(a, b));
}
[[gnu::always_inline, gnu::target("fpu=neon")]] inline uint64x1_t unsigned_min(uint64x1_t a, uint64x1_t b) {
    return vsub_u64(a, vqsub_u64(a, b));
}

[[gnu::noinline, gnu::target("fpu=neon")]] double scan_runs_neon(RunScan& a) {
    if (a.negative_seen) return scan_runs_portable(a);
    const std::int32_t* __restrict key = a.group_key;
    const double* v = a.v;
    double* d = a.d;
    // The row's costs for group g start at table + row_key - key[g]: as
    // an address, one shifted subtraction per group.
    const std::uintptr_t row_costs = reinterpret_cast<std::uintptr_t>(a.table) +
                                     static_cast<std::uintptr_t>(a.row_key) * sizeof(double);
    const double offset = a.offset, ui = a.u;
    const std::uint64_t inf_bits = 0x7ff0000000000000u;
    LeastBlocks least;
    for (std::size_t start = 0, b = 0; start < a.groups; start += groups_per_block, ++b) {
        const std::size_t end = std::min(a.groups, start + groups_per_block);
        uint64x2_t low = vdupq_n_u64(inf_bits), high = low, signs = vdupq_n_u64(0);
        for (std::size_t g = start; g < end; ++g) {
            const std::uintptr_t cost = row_costs - static_cast<std::uintptr_t>(key[g]) * sizeof(double);
            relax_group_neon(reinterpret_cast<const double*>(cost), v, d, offset, ui, low, high, signs);
        }
        low = unsigned_min(low, high);
        const uint64x1_t block_bits = unsigned_min(vget_low_u64(low), vget_high_u64(low));
        const uint64x1_t any_sign = vorr_u64(vget_low_u64(signs), vget_high_u64(signs));
        double m;
        if (vget_lane_u64(any_sign, 0) >> 63 != 0) {
            m = relax_groups(a, start, end);
            a.negative_seen = true;
        } else {
            const std::uint64_t bits = vget_lane_u64(block_bits, 0);
            std::memcpy(&m, &bits, sizeof m);
        }
        a.block_least[b] = m;
        least.add(b, m);
    }
    return least.report(a);
}

// The double whose bits a NEON register holds, without a trip through the
// core registers.
[[gnu::always_inline, gnu::target("fpu=neon")]] inline double as_double(uint64x1_t bits) {
    double m;
    asm("vmov.f64 %P[m], %P[bits]" : [m] "=w"(m) : [bits] "w"(bits));
    return m;
}

// A block from b on held a negative r: it is relaxed again and the rest
// relaxed by the portable code, and so is every later scan of the search
// (see the runs' scan).
namespace {
double negative_found(PlainScan& a, std::size_t b, double least) {
    a.negative_seen = true;
    for (std::size_t start = b * plain_block; start < a.slots; start += plain_block, ++b) {
        const double m = relax(a, start, std::min(a.slots, start + plain_block), square_root);
        a.block_least[b] = m;
        least = m < least ? m : least;
    }
    return least;
}
}  // namespace

// The end of a whole block in NEON: the least of its lanes stored at
// block_least (which moves on) and taken into least, both as bits; returns
// the high word of the OR of the block's r, whose top bit says whether one
// was negative.
[[gnu::always_inline, gnu::target("fpu=neon")]] inline std::uint32_t end_block_neon(
    uint64x2_t low, uint64x2_t high, uint64x2_t signs, uint64x1_t& least, double*& block_least) {
    uint64x2_t t;
    uint64x1_t block;
    std::uint32_t sign_low, sign_high;
    asm("vqsub.u64 %q[t], %q[low], %q[high]\n\t"
        "vsub.i64 %q[low], %q[low], %q[t]\n\t"
        "vqsub.u64 %e[t], %e[low], %f[low]\n\t"
        "vsub.i64 %P[block], %e[low], %e[t]\n\t"
        "vorr %e[signs], %e[signs], %f[signs]\n\t"
        "vqsub.u64 %e[t], %P[least], %P[block]\n\t"
        "vsub.i64 %P[least], %P[least], %e[t]\n\t"
        "vst1.64 {%P[block]}, [%[block_least]]!\n\t"
        "vmov %[sign_low], %[sign_high], %e[signs]"
        : [t] "=&w"(t), [block] "=&w"(block), [low] "+w"(low), [signs] "+w"(signs), [least] "+w"(least),
          [block_least] "+r"(block_least), [sign_low] "=r"(sign_low), [sign_high] "=r"(sign_high)
        : [high] "w"(high)
        : "memory");
    return sign_high;
}

// The plain layout's scan: whole blocks of four-slot relaxations unrolled,
// their minima kept as bits in NEON; the last block's slots beyond a
// multiple of four by the portable code; negative path costs as in the
// runs' scan. The square roots are computed even where the layout has a
// table of them, which holds the same bits: a table lookup costs as many
// instructions as the conversion and the root.
[[gnu::noinline, gnu::target("fpu=neon")]] double scan_plain_neon(PlainScan& a) {
    if (a.negative_seen) return scan_plain_portable(a);
    const std::int32_t* cx = a.column_x;
    const std::int32_t* cy = a.column_y;
    const double* v = a.v;
    double* d = a.d;
    double* block_least = a.block_least;
    const int32x4_t xi = vdupq_n_s32(a.x), yi = vdupq_n_s32(a.y);
    const double offset = a.offset, ui = a.u;
    const uint64x2_t all_inf = vdupq_n_u64(0x7ff0000000000000u);
    uint64x1_t least_bits = vget_low_u64(all_inf);
    const std::size_t blocks = a.slots / plain_block;
    std::size_t b = 0;
    for (; b < blocks; ++b) {
        uint64x2_t low = all_inf, high = all_inf, signs = vdupq_n_u64(0);
#pragma GCC unroll 8
        for (std::size_t f = 0; f < plain_block / lanes; ++f)
            relax_slots_neon(cx, cy, v, d, xi, yi, offset, ui, low, high, signs);
        // A negative r: least holds the block's least of the others, no
        // lower than its true least, which negative_found takes.
        if (end_block_neon(low, high, signs, least_bits, block_least) >> 31 != 0)
            return negative_found(a, b, as_double(least_bits));
    }
    double least = as_double(least_bits);
    const std::size_t start = b * plain_block;
    if (start == a.slots) return least;
    // The last block, partly filled.
    const std::size_t four_end = start + (a.slots - start) / lanes * lanes;
    uint64x2_t low = all_inf, high = all_inf, signs = vdupq_n_u64(0);
    for (std::size_t j = start; j < four_end; j += lanes)
        relax_slots_neon(cx, cy, v, d, xi, yi, offset, ui, low, high, signs);
    const uint64x2_t both = unsigned_min(low, high);
    const uint64x1_t block_bits = unsigned_min(vget_low_u64(both), vget_high_u64(both));
    const uint64x1_t any_sign = vorr_u64(vget_low_u64(signs), vget_high_u64(signs));
    if (vget_lane_u64(any_sign, 0) >> 63 != 0) return negative_found(a, b, least);
    double m = as_double(block_bits);
    if (four_end < a.slots) {
        // The portable code may store a negative path cost here.
        const double rest = relax(a, four_end, a.slots, square_root);
        if (rest < 0.0) a.negative_seen = true;
        m = rest < m ? rest : m;
    }
    a.block_least[b] = m;
    return m < least ? m : least;
}

// The groups that hold the least d, compared as bit patterns (equal bits
// are equal doubles here, see above): 32-bit lane compares, a lane pair
// equal when both halves are.
[[gnu::target("fpu=neon")]] std::uint32_t tied_groups_neon(const double* d, std::size_t groups, double least) {
    std::uint64_t least_bits;
    std::memcpy(&least_bits, &least, sizeof least_bits);
    const uint32x4_t target = vreinterpretq_u32_u64(vdupq_n_u64(least_bits));
    const std::uint32_t* slots = reinterpret_cast<const std::uint32_t*>(d);
    std::uint32_t tied = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const uint32x4_t first = vceqq_u32(vld1q_u32(slots + g * 2 * lanes), target);
        const uint32x4_t second = vceqq_u32(vld1q_u32(slots + g * 2 * lanes + lanes), target);
        const uint32x2_t equal = vorr_u32(vpmin_u32(vget_low_u32(first), vget_high_u32(first)),
                                          vpmin_u32(vget_low_u32(second), vget_high_u32(second)));
        tied |= (vget_lane_u32(vpmax_u32(equal, equal), 0) & 1u) << g;
    }
    return tied;
}

// The predecessor search four rows at a time, where the portable one
// tests and branches per row: the same three roundings in VFP, then one
// test for the four, as bit patterns (no path cost is -0 or NaN, so equal
// bits are equal doubles): the least of r ^ d is zero exactly when one of
// them is d.
[[gnu::noinline, gnu::target("fpu=neon")]] std::size_t predecessor_runs_neon(const PredecessorSearch& a) {
    const std::uintptr_t column_costs =
        reinterpret_cast<std::uintptr_t>(a.table) - static_cast<std::uintptr_t>(a.key) * sizeof(double);
    std::uint64_t d_bits;
    std::memcpy(&d_bits, &a.d, sizeof d_bits);
    const uint64x2_t target = vdupq_n_u64(d_bits);
    const std::int32_t* const row_key = a.row_key;
    const double* const offset = a.offset;
    const double* const u = a.u;
    const double v = a.v;
    const std::size_t rows = a.rows;
    std::size_t s = 0;
    for (; s + 4 <= rows; s += 4) {
        const std::int32_t* k = row_key + s;
        auto cost = [&](int t) {
            return reinterpret_cast<const double*>(column_costs +
                                                   static_cast<std::uintptr_t>(k[t]) * sizeof(double));
        };
        std::uint32_t low, high;
        asm("vldr d16, [%[c0]]\n\t"
            "vldr d17, [%[c1]]\n\t"
            "vldr d18, [%[c2]]\n\t"
            "vldr d19, [%[c3]]\n\t"
            "vldmia %[offset], {d20-d23}\n\t"
            "vldmia %[u], {d24-d27}\n\t"
            "vadd.f64 d16, d20, d16\n\t"
            "vadd.f64 d17, d21, d17\n\t"
            "vadd.f64 d18, d22, d18\n\t"
            "vadd.f64 d19, d23, d19\n\t"
            "vsub.f64 d16, d16, d24\n\t"
            "vsub.f64 d17, d17, d25\n\t"
            "vsub.f64 d18, d18, d26\n\t"
            "vsub.f64 d19, d19, d27\n\t"
            "vsub.f64 d16, d16, %P[v]\n\t"
            "vsub.f64 d17, d17, %P[v]\n\t"
            "vsub.f64 d18, d18, %P[v]\n\t"
            "vsub.f64 d19, d19, %P[v]\n\t"
            "veor q8, q8, %q[target]\n\t"
            "veor q9, q9, %q[target]\n\t"
            "vqsub.u64 q10, q8, q9\n\t"
            "vsub.i64 q8, q8, q10\n\t"
            "vqsub.u64 d18, d16, d17\n\t"
            "vsub.i64 d16, d16, d18\n\t"
            "vmov %[low], %[high], d16"
            : [low] "=r"(low), [high] "=r"(high)
            : [c0] "r"(cost(0)), [c1] "r"(cost(1)), [c2] "r"(cost(2)), [c3] "r"(cost(3)),
              [offset] "r"(offset + s), [u] "r"(u + s), [v] "w"(v), [target] "w"(target)
            : "memory", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27");
        if ((low | high) == 0) break;
    }
    for (; s < a.rows; ++s)
        if (predecessor_value(a, s, a.table[a.row_key[s] - a.key]) == a.d) return s;
    return a.rows;
}

}  // namespace glimmora::assignment

#endif
