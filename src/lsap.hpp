// Rectangular linear sum assignment on Euclidean pixel distances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "point.hpp"

namespace glimmora {

enum class SolverStatus { ok, infeasible };

// Pairs rows (`row_points`) with columns (`col_points`) at least total cost,
// where the cost of (i, j) is the correctly rounded double square root of
// the squared distance of their positions. `rows` comes out strictly
// ascending and `cols` aligned with it; an empty side gives empty lists.
SolverStatus linear_sum_assignment(const Points& row_points,
                                   const Points& col_points,
                                   std::vector<std::size_t>& rows, std::vector<std::size_t>& cols);

namespace lsap_detail {

constexpr std::size_t block = 32;

// One relaxation pass over every column for the scanned row (xi, yi):
//   r = ((base + cost) - ui) - vv[j];  d[j] = r < d[j] ? r : d[j]
// and the minimum of d per block of 32 columns into bmin. Settled columns
// carry vv = -inf and d = +inf, so they can never improve or win.
// Returns the least d. Every path performs the same IEEE operations.
struct ScanArgs {
    std::int32_t xi, yi;  // the scanned row's position
    double base, ui;      // the search's offset and the row's dual
    const std::int32_t* cx;  // column positions
    const std::int32_t* cy;
    const double* vv;
    double* d;
    double* bmin;
    std::size_t n;
    const double* sqrt_table;  // sqrt(q) for q = dx^2 + dy^2; the portable path's costs
};

// The relaxation of the columns [start, end) one at a time, with `cost`
// turning a squared distance into its square root; returns their least d.
template <typename Cost>
inline double relax(const ScanArgs& a, std::size_t start, std::size_t end, Cost cost) {
    const std::int32_t* __restrict cx = a.cx;
    const std::int32_t* __restrict cy = a.cy;
    const double* __restrict vv = a.vv;
    double* __restrict d = a.d;
    const std::int32_t xi = a.xi, yi = a.yi;
    const double base = a.base, ui = a.ui;
    double m = __builtin_inf();
    for (std::size_t j = start; j < end; ++j) {
        std::int32_t dx = xi - cx[j], dy = yi - cy[j];
        double r = ((base + cost(dx * dx + dy * dy)) - ui) - vv[j];
        double dj = r < d[j] ? r : d[j];
        d[j] = dj;
        m = dj < m ? dj : m;
    }
    return m;
}

// The same relaxation over slots laid out in runs of one column x and
// descending y, each run padded to whole groups of four slots. The four
// costs of group g are then consecutive entries of a table of square roots,
// table[row_key - group_key[g] + t] for lane t = 0..3: plain loads instead
// of square roots. Padding slots and settled slots carry vv = -inf and
// d = +inf like settled ones in the other layout.
struct TableScanArgs {
    std::int32_t row_key;  // the scanned row's offset into the table
    double base, ui;
    const std::int32_t* group_key;
    const double* table;
    const double* vv;
    double* d;
    double* bmin;
    std::size_t groups;
    // Out: the first and last block whose minimum is the least d, so that
    // the tie rule need look no further.
    std::size_t first, last;
};

// The run layout keeps a minimum per 128 slots: the minima's reduction
// costs a quarter of a 32-slot block's scan.
constexpr std::size_t lanes = 4;
constexpr std::size_t run_block = 128;
constexpr std::size_t groups_per_block = run_block / lanes;
static_assert(groups_per_block <= 32, "a block's groups are bits of one 32-bit mask");

// The least of a scan's block minima, and the first and last block that
// hold it, as the run layout's scans report them in TableScanArgs.
struct LeastBlocks {
    double least = __builtin_inf();
    std::size_t first = 0, last = 0;

    void add(std::size_t b, double m) {
        if (m < least) {
            least = m;
            first = last = b;
        } else if (m == least) {
            last = b;
        }
    }
    double report(TableScanArgs& a) const {
        a.first = first;
        a.last = last;
        return least;
    }
};

// The relaxation of the groups [start, end); returns their least d.
inline double relax_table(const TableScanArgs& a, std::size_t start, std::size_t end) {
    const std::int32_t* __restrict key = a.group_key;
    const double* __restrict table = a.table;
    const double* __restrict vv = a.vv;
    double* __restrict d = a.d;
    const double base = a.base, ui = a.ui;
    double m = __builtin_inf();
    for (std::size_t g = start; g < end; ++g) {
        const double* cost = table + (a.row_key - key[g]);
        for (std::size_t t = 0; t < lanes; ++t) {
            std::size_t j = g * lanes + t;
            double r = ((base + cost[t]) - ui) - vv[j];
            double dj = r < d[j] ? r : d[j];
            d[j] = dj;
            m = dj < m ? dj : m;
        }
    }
    return m;
}

// The first of the search's scanned rows whose relaxation value for one
// column equals the column's final d: the row that set it, since the
// relaxation is strict. Rows are given as arrays in scan order; with a
// table, a row's cost is table[key[s] - col_key] as in the run layout.
struct SetterArgs {
    const std::int32_t* x;
    const std::int32_t* y;
    const std::int32_t* key;
    const double* base;
    const double* u;
    std::size_t n;
    std::int32_t cx, cy, col_key;
    double v, d;
    const double* table;
};

inline double setter_value(const SetterArgs& a, std::size_t s, double cost) {
    return ((a.base[s] + cost) - a.u[s]) - a.v;
}

std::size_t find_setter_portable(const SetterArgs& a);
std::size_t find_setter_avx2(const SetterArgs& a);

// Bit g set when one of the four slots of group g (g < 32) has d == m, for
// m the least d of the groups.
std::uint32_t tied_groups_portable(const double* d, std::size_t groups, double m);
std::uint32_t tied_groups_avx2(const double* d, std::size_t groups, double m);

double scan_portable(const ScanArgs& a);
double scan_avx2(const ScanArgs& a);
double scan_table_portable(TableScanArgs& a);
double scan_table_avx2(TableScanArgs& a);
bool have_avx2();

}  // namespace lsap_detail

}  // namespace glimmora
