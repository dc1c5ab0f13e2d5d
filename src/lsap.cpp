// Linear sum assignment by the shortest augmenting path method for
// rectangular problems: D. F. Crouse, "On implementing 2D rectangular
// assignment algorithms", IEEE Trans. Aerospace and Electronic Systems
// 52(4), 2016.
//
// Among equal-cost optima the answer is fixed by the method's exact
// sequence of decisions, which this implementation reproduces bit for bit:
// rows inserted in ascending order with no initial reduction; each search
// starts from d = +inf and offset +0.0; the unsettled columns form a list
// that starts in descending order and loses a settled column by moving its
// last entry into the gap; the chosen column is the last unmatched column
// with the least d in that list's order, else the first with the least d;
// relaxations are strict; the duals are updated in the same roundings.
//
// For speed the relaxation runs over contiguous slots of the columns in
// index order (settled ones neutralised, and dropped once they add up to an
// eighth) instead of through the list, and only each column's position in
// the list is kept, to apply the tie rule. Predecessors are not
// stored during the scan: the few on the augmenting path are recomputed
// afterwards with the identical expression.
#include "lsap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace glimmora {

namespace {

using namespace lsap_detail;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::size_t unmatched = static_cast<std::size_t>(-1);
constexpr std::int32_t max_square = 2 * 255 * 255;
constexpr std::size_t table_threshold = 1 << 16;

struct ScannedRow {
    std::size_t row;
    double base;  // the search's offset when the row was scanned
};

class Solver {
public:
    Solver(const std::vector<Point>& rows, const std::vector<Point>& cols)
        : nr_(rows.size()), nc_(cols.size()), rx_(nr_), ry_(nr_), cx_(nc_), cy_(nc_),
          u_(nr_, 0.0), v_(nc_, 0.0), settled_d_(nc_), col4row_(nr_, unmatched),
          row4col_(nc_, unmatched), list_(nc_), pos_(nc_), sx_(nc_), sy_(nc_), svv_(nc_),
          sd_(nc_), scol_(nc_), bmin_((nc_ + block - 1) / block) {
        for (std::size_t i = 0; i < nr_; ++i) {
            rx_[i] = rows[i].x;
            ry_[i] = rows[i].y;
        }
        for (std::size_t j = 0; j < nc_; ++j) {
            cx_[j] = cols[j].x;
            cy_[j] = cols[j].y;
        }
        scan_ = have_avx2() ? scan_avx2 : scan_portable;
        // The portable path looks its costs up in an exact table of square
        // roots once the problem is large enough to repay building it.
        // nr * nc >= threshold, without the product that overflows 32 bits.
        if (scan_ == scan_portable && nc_ != 0 && nr_ > (table_threshold - 1) / nc_) {
            sqrt_.resize(max_square + 1);
            for (std::int32_t q = 0; q <= max_square; ++q)
                sqrt_[static_cast<std::size_t>(q)] = std::sqrt(static_cast<double>(q));
        }
        scanned_.reserve(nr_);
        settled_.reserve(nr_);
        path_.reserve(nr_);
        touched_.reserve(2 * nr_);
    }

    SolverStatus run() {
        for (std::size_t row = 0; row < nr_; ++row)
            if (!insert(row)) return SolverStatus::infeasible;
        return SolverStatus::ok;
    }

    std::size_t col_of(std::size_t row) const { return col4row_[row]; }

private:
    double cost(std::size_t i, std::size_t j) const {
        std::int32_t dx = rx_[i] - cx_[j], dy = ry_[i] - cy_[j];
        return std::sqrt(static_cast<double>(dx * dx + dy * dy));
    }

    // The row that gave column j its final d: the first scanned row whose
    // relaxation value equals it (earlier rows gave strictly more).
    std::size_t predecessor(std::size_t j) const {
        for (const ScannedRow& s : scanned_) {
            double r = ((s.base + cost(s.row, j)) - u_[s.row]) - v_[j];
            if (r == settled_d_[j]) return s.row;
        }
        return scanned_.back().row;  // unreachable: the setter is always scanned
    }

    // The tie rule over the slots whose d equals the least value m; returns
    // the chosen slot.
    std::size_t choose(double m) const {
        std::size_t best_free = unmatched, best_any = unmatched;
        std::size_t blocks = (active_ + block - 1) / block;
        for (std::size_t b = 0; b < blocks; ++b) {
            if (bmin_[b] != m) continue;
            std::size_t end = std::min(active_, (b + 1) * block);
            for (std::size_t k = b * block; k < end; ++k) {
                if (sd_[k] != m) continue;
                std::size_t j = scol_[k];
                if (row4col_[j] == unmatched) {
                    if (best_free == unmatched || pos_[j] > pos_[scol_[best_free]]) best_free = k;
                } else if (best_any == unmatched || pos_[j] < pos_[scol_[best_any]]) {
                    best_any = k;
                }
            }
        }
        return best_free != unmatched ? best_free : best_any;
    }

    // Drops the settled slots, keeping the others in column order, once they
    // make up an eighth of the scan: later scans then touch (almost) only
    // unsettled columns, as a scan of the remaining list would.
    void compact() {
        std::size_t w = 0;
        for (std::size_t k = 0; k < active_; ++k) {
            if (svv_[k] == -inf) continue;
            sx_[w] = sx_[k];
            sy_[w] = sy_[k];
            svv_[w] = svv_[k];
            sd_[w] = sd_[k];
            scol_[w] = scol_[k];
            ++w;
        }
        active_ = w;
        dead_ = 0;
    }

    // Puts every column back into play, in column order, with +inf path
    // costs and the list in descending order. After a search that never
    // compacted, only the slots and list entries it touched need restoring.
    void reset_columns() {
        if (active_ == nc_ && !first_search_) {
            for (std::size_t j : touched_) {
                svv_[j] = v_[j];
                list_[nc_ - 1 - j] = j;
                pos_[j] = nc_ - 1 - j;
            }
        } else {
            for (std::size_t j = 0; j < nc_; ++j) {
                sx_[j] = cx_[j];
                sy_[j] = cy_[j];
                svv_[j] = v_[j];
                scol_[j] = j;
                list_[nc_ - 1 - j] = j;
                pos_[j] = nc_ - 1 - j;
            }
            active_ = nc_;
            first_search_ = false;
        }
        std::fill(sd_.begin(), sd_.end(), inf);
        touched_.clear();
        dead_ = 0;
    }

    bool insert(std::size_t current) {
        reset_columns();
        std::size_t remaining = nc_;
        scanned_.clear();
        settled_.clear();

        double base = 0.0;
        std::size_t i = current, sink = unmatched;
        ScanArgs args{0, 0, 0.0, 0.0, sx_.data(), sy_.data(), svv_.data(), sd_.data(),
                      bmin_.data(), 0, sqrt_.empty() ? nullptr : sqrt_.data()};
        while (sink == unmatched) {
            scanned_.push_back({i, base});
            args.xi = rx_[i];
            args.yi = ry_[i];
            args.base = base;
            args.ui = u_[i];
            args.n = active_;
            double m = scan_(args);
            if (m == inf) return false;  // only with infinite costs
            std::size_t k = choose(m);
            std::size_t j = scol_[k];
            base = sd_[k];

            // Settle j: keep its d, neutralise its slot, and remove it from
            // the list by moving the last entry into its place.
            settled_d_[j] = sd_[k];
            sd_[k] = inf;
            svv_[k] = -inf;
            settled_.push_back(j);
            std::size_t last = list_[--remaining];
            list_[pos_[j]] = last;
            pos_[last] = pos_[j];
            touched_.push_back(j);
            touched_.push_back(last);
            if (++dead_ * 8 >= active_ && active_ >= 4 * block) compact();

            if (row4col_[j] == unmatched) {
                sink = j;
            } else {
                i = row4col_[j];
            }
        }

        // The augmenting path, from the sink back to the inserted row, with
        // the duals and matching of the search itself.
        path_.clear();
        for (std::size_t j = sink;;) {
            std::size_t row = predecessor(j);
            path_.push_back({j, row});
            if (row == current) break;
            j = col4row_[row];
        }

        u_[current] += base;
        for (const ScannedRow& s : scanned_)
            if (s.row != current) u_[s.row] += base - settled_d_[col4row_[s.row]];
        for (std::size_t j : settled_) v_[j] -= base - settled_d_[j];

        for (const auto& [j, row] : path_) {
            row4col_[j] = row;
            col4row_[row] = j;
        }
        return true;
    }

    std::size_t nr_, nc_;
    std::vector<std::int32_t> rx_, ry_, cx_, cy_;
    std::vector<double> u_, v_, settled_d_, sqrt_;
    std::vector<std::size_t> col4row_, row4col_, list_, pos_;
    // The scan's slots: the columns still in play this search, in column
    // order, with their positions, neutralisable duals and path costs.
    std::vector<std::int32_t> sx_, sy_;
    std::vector<double> svv_, sd_;
    std::vector<std::size_t> scol_;
    std::vector<double> bmin_;
    std::size_t active_ = 0, dead_ = 0;
    bool first_search_ = true;
    std::vector<std::size_t> touched_;
    std::vector<ScannedRow> scanned_;
    std::vector<std::size_t> settled_;
    std::vector<std::pair<std::size_t, std::size_t>> path_;
    double (*scan_)(const ScanArgs&);
};

}  // namespace

namespace lsap_detail {

template <typename Cost>
[[gnu::always_inline]] inline double scan_with(const ScanArgs& a, Cost cost) {
    double least = inf;
    for (std::size_t start = 0, b = 0; start < a.n; start += block, ++b) {
        double m = relax(a, start, std::min(a.n, start + block), cost);
        a.bmin[b] = m;
        least = m < least ? m : least;
    }
    return least;
}

// Kept out of line with restrict pointers so that the running minima stay
// in registers.
[[gnu::noinline]] double scan_portable(const ScanArgs& a) {
    if (a.sqrt_table != nullptr) {
        const double* __restrict table = a.sqrt_table;
        return scan_with(a, [table](std::int32_t q) { return table[static_cast<std::size_t>(q)]; });
    }
    return scan_with(a, [](std::int32_t q) { return std::sqrt(static_cast<double>(q)); });
}

}  // namespace lsap_detail

SolverStatus linear_sum_assignment(const std::vector<Point>& row_points,
                                   const std::vector<Point>& col_points,
                                   std::vector<std::size_t>& rows, std::vector<std::size_t>& cols) {
    rows.clear();
    cols.clear();
    if (row_points.empty() || col_points.empty()) return SolverStatus::ok;

    // More rows than columns: solve the transpose (distances are symmetric),
    // then list the pairs by original row, which are distinct.
    bool transposed = row_points.size() > col_points.size();
    Solver solver(transposed ? col_points : row_points, transposed ? row_points : col_points);
    if (solver.run() != SolverStatus::ok) return SolverStatus::infeasible;

    std::size_t m = std::min(row_points.size(), col_points.size());
    rows.reserve(m);
    cols.reserve(m);
    if (!transposed) {
        for (std::size_t i = 0; i < m; ++i) {
            rows.push_back(i);
            cols.push_back(solver.col_of(i));
        }
    } else {
        std::vector<std::size_t> partner(row_points.size(), unmatched);
        for (std::size_t j = 0; j < m; ++j) partner[solver.col_of(j)] = j;
        for (std::size_t i = 0; i < row_points.size(); ++i) {
            if (partner[i] == unmatched) continue;
            rows.push_back(i);
            cols.push_back(partner[i]);
        }
    }
    return SolverStatus::ok;
}

}  // namespace glimmora
