// The portable relaxation loops: the portable kernels' own, and what the
// vector kernels run on the slots their lanes leave over or on a block
// they hand back (assignment_avx2.cpp, assignment_neon.cpp).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "assignment_kernels.hpp"

namespace glimmora::assignment {

// The relaxation of the slots [start, end) one at a time, with `cost`
// turning a squared distance into its square root; returns their least d.
template <typename Cost>
inline double relax(const PlainScan& a, std::size_t start, std::size_t end, Cost cost) {
    const std::int32_t* __restrict cx = a.column_x;
    const std::int32_t* __restrict cy = a.column_y;
    const double* __restrict v = a.v;
    double* __restrict d = a.d;
    const std::int32_t xi = a.x, yi = a.y;
    const double offset = a.offset, ui = a.u;
    double m = inf;
    for (std::size_t j = start; j < end; ++j) {
        std::int32_t dx = xi - cx[j], dy = yi - cy[j];
        double r = ((offset + cost(dx * dx + dy * dy)) - ui) - v[j];
        double dj = r < d[j] ? r : d[j];
        d[j] = dj;
        m = dj < m ? dj : m;
    }
    return m;
}

inline double square_root(std::int32_t q) { return std::sqrt(static_cast<double>(q)); }

// The least of a scan's block minima, and the first and last block that
// hold it, as both run-layout scans report them.
struct LeastBlocks {
    double least = inf;
    std::size_t first = 0, last = 0;

    void add(std::size_t b, double m) {
        if (m < least) {
            least = m;
            first = last = b;
        } else if (m == least) {
            last = b;
        }
    }
    double report(RunScan& a) const {
        a.first = first;
        a.last = last;
        return least;
    }
};

// The relaxation of the groups [start, end); returns their least d.
inline double relax_groups(const RunScan& a, std::size_t start, std::size_t end) {
    const std::int32_t* __restrict key = a.group_key;
    const double* __restrict table = a.table;
    const double* __restrict v = a.v;
    double* __restrict d = a.d;
    const double offset = a.offset, ui = a.u;
    double m = inf;
    for (std::size_t g = start; g < end; ++g) {
        const double* cost = table + (a.row_key - key[g]);
        for (std::size_t t = 0; t < lanes; ++t) {
            std::size_t j = g * lanes + t;
            double r = ((offset + cost[t]) - ui) - v[j];
            double dj = r < d[j] ? r : d[j];
            d[j] = dj;
            m = dj < m ? dj : m;
        }
    }
    return m;
}

}  // namespace glimmora::assignment
