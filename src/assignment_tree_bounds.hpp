// The tree layout's two lower bounds of a row's r on a node's unsettled
// columns (assignment_tree.cpp): its box with their highest dual, and its
// reach. Where the duals spread, the box bound pays for the highest dual
// and the nearest corner at once, though no column need have both; the
// reach keeps each column's position and dual together.
//
// For a unit vector e, the distance from a row at p to a column at c is at
// least e.(c - p). So with reach_e = the least e.c - v over a node's
// unsettled columns, every one of them has
//     r = offset + cost - u - v >= offset + (reach_e - e.p) - u
// for every e: the bound takes the most of them over sixteen directions.
// Unlike the box bound it is not made of the scan's own monotone
// operations, so it subtracts a margin far above its rounding errors and
// the scan's (thousands of units in the last place of the largest term): a
// lower bound need only be low enough, and the answer never depends on it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assignment_columns.hpp"

namespace glimmora::assignment {

// Up to eight sibling nodes, from the first on: their boxes, the most
// their unsettled columns' duals may be, and how many of those they hold.
struct BoxBounds {
    const std::int32_t *x0, *x1, *y0, *y1;
    const double* vmax;
    const std::uint32_t* alive;
};

// The box bounds (see the top of assignment_tree.cpp) of a row at (x, y)
// with `offset` and `u` on the n nodes of `boxes`, +inf for a dead one (no
// unsettled column) and past the n-th, into bound[0, 8). Where the
// baseline has double lanes (SSE2, AArch64), one pass of eight without
// branches, which the compiler turns into vector operations of the same
// roundings (it reads eight nodes); elsewhere (VFP) a square root per live
// node only.
inline void box_bounds(const BoxBounds& boxes, std::uint32_t n, std::int32_t x, std::int32_t y, double offset,
                       double u, double* bound) {
    const std::int32_t* __restrict x0 = boxes.x0;
    const std::int32_t* __restrict x1 = boxes.x1;
    const std::int32_t* __restrict y0 = boxes.y0;
    const std::int32_t* __restrict y1 = boxes.y1;
    const double* __restrict vmax = boxes.vmax;
    const std::uint32_t* __restrict alive = boxes.alive;
#if defined(__SSE2__) || defined(__aarch64__)
    double q[8];
    for (std::uint32_t t = 0; t < 8; ++t) {
        const std::int32_t dx = std::max(std::max(x0[t] - x, x - x1[t]), 0);
        const std::int32_t dy = std::max(std::max(y0[t] - y, y - y1[t]), 0);
        q[t] = static_cast<double>(dx * dx + dy * dy);
    }
    for (std::uint32_t t = 0; t < 8; ++t) bound[t] = ((offset + std::sqrt(q[t])) - u) - vmax[t];
    for (std::uint32_t t = 0; t < 8; ++t)
        if (t >= n || alive[t] == 0) bound[t] = inf;
#else
    for (std::uint32_t t = 0; t < n; ++t) {
        bound[t] = inf;
        if (alive[t] == 0) continue;
        const std::int32_t dx = std::max(std::max(x0[t] - x, x - x1[t]), 0);
        const std::int32_t dy = std::max(std::max(y0[t] - y, y - y1[t]), 0);
        bound[t] = ((offset + std::sqrt(static_cast<double>(dx * dx + dy * dy))) - u) - vmax[t];
    }
#endif
}

constexpr std::size_t directions = 16;

// The directions: unit vectors (to within a unit in the last place) at
// sixteenths of a turn.
struct Directions {
    double x[directions], y[directions];
};

constexpr Directions make_directions() {
    const double quarter[4] = {1.0, 0.92387953251128674, 0.70710678118654752, 0.38268343236508977};
    Directions d{};
    for (std::size_t t = 0; t < directions; ++t) {
        const std::size_t q = t / 4, r = t % 4;
        const double c = quarter[r], s = r == 0 ? 0.0 : quarter[4 - r];
        // A quarter turn maps (c, s) to (-s, c).
        const double xs[4] = {c, -s, -c, s}, ys[4] = {s, c, -s, -c};
        d.x[t] = xs[q];
        d.y[t] = ys[q];
    }
    return d;
}

constexpr Directions unit_directions = make_directions();

// e.p of the position (x, y) for every direction e, appended to `along`.
inline void along_directions(std::int32_t x, std::int32_t y, std::vector<double>& along) {
    along.resize(along.size() + directions);
    double* out = along.data() + along.size() - directions;
    for (std::size_t t = 0; t < directions; ++t) out[t] = unit_directions.x[t] * x + unit_directions.y[t] * y;
}

// The reach of slots [0, n) into `reach`. Settled slots and padding (v =
// -inf) give +inf: they drop out.
inline void reach_of(const std::int32_t* x, const std::int32_t* y, const double* v, std::size_t n,
                     double* reach) {
    std::fill_n(reach, directions, inf);
    std::size_t s = 0;
#if defined(__SSE2__)
    // Two slots at a time, a pair of lanes per direction.
    __m128d least[directions];
    for (std::size_t t = 0; t < directions; ++t) least[t] = _mm_set1_pd(inf);
    for (; s + 2 <= n; s += 2) {
        const __m128d px = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + s)));
        const __m128d py = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + s)));
        const __m128d pv = _mm_loadu_pd(v + s);
        for (std::size_t t = 0; t < directions; ++t) {
            const __m128d along = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(unit_directions.x[t]), px),
                                             _mm_mul_pd(_mm_set1_pd(unit_directions.y[t]), py));
            least[t] = _mm_min_pd(least[t], _mm_sub_pd(along, pv));
        }
    }
    for (std::size_t t = 0; t < directions; ++t)
        reach[t] = _mm_cvtsd_f64(_mm_min_sd(least[t], _mm_unpackhi_pd(least[t], least[t])));
#endif
    for (; s < n; ++s)
        for (std::size_t t = 0; t < directions; ++t)
            reach[t] = std::min(reach[t], (unit_directions.x[t] * x[s] + unit_directions.y[t] * y[s]) - v[s]);
}

// The reach of a node from those of its n children, which lie one after
// another from `children` on.
inline void reach_over(const double* children, std::size_t n, double* reach) {
    std::fill_n(reach, directions, inf);
    for (std::size_t c = 0; c < n; ++c)
        for (std::size_t t = 0; t < directions; ++t) reach[t] = std::min(reach[t], children[c * directions + t]);
}

// The reach bound of a row whose position lies `along` the directions,
// with `offset` and `u`, on a node of `reach`.
inline double reach_bound(const double* __restrict reach, const double* __restrict along, double offset,
                          double u) {
#if defined(__SSE2__)
    __m128d lane = _mm_sub_pd(_mm_loadu_pd(reach), _mm_loadu_pd(along));
    for (std::size_t t = 2; t < directions; t += 2)
        lane = _mm_max_pd(lane, _mm_sub_pd(_mm_loadu_pd(reach + t), _mm_loadu_pd(along + t)));
    const double most = _mm_cvtsd_f64(_mm_max_sd(lane, _mm_unpackhi_pd(lane, lane)));
#else
    double most = -inf;
    for (std::size_t t = 0; t < directions; ++t) most = std::max(most, reach[t] - along[t]);
#endif
    // A node of no unsettled column at all keeps every row out.
    if (!(most < inf)) return inf;
    const double margin = (std::fabs(offset) + std::fabs(u) + std::fabs(most) + 1024.0) * 0x1p-40;
    return ((offset + most) - u) - margin;
}

}  // namespace glimmora::assignment
