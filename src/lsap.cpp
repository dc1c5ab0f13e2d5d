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
// the list is kept, to apply the tie rule, so the slots may come in any
// order: dense sets are laid out in vertical runs whose costs are read from
// a table. Predecessors are not stored during the scan: the few on the
// augmenting path are recomputed afterwards with the identical expression.
#include "lsap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace glimmora {

namespace {

using namespace lsap_detail;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::size_t unmatched = static_cast<std::size_t>(-1);
constexpr std::int32_t max_square = 2 * 255 * 255;
constexpr std::size_t table_threshold = 1 << 16;

// Whole cache lines for the slot arrays, so that no four-lane access of
// the scan straddles two. C's aligned_alloc rather than C++17's aligned
// operator new, which needs a libstdc++ newer than the wheels' manylinux
// policy allows (CXXABI_1.3.11).
template <typename T>
struct LineAligned {
    using value_type = T;
    static constexpr std::size_t line = 64;
    LineAligned() = default;
    template <typename U>
    LineAligned(const LineAligned<U>&) {}
    T* allocate(std::size_t n) {
        if (n > (std::numeric_limits<std::size_t>::max() - line) / sizeof(T)) throw std::bad_alloc();
        // aligned_alloc wants a size that is a whole number of lines.
        const std::size_t bytes = (n * sizeof(T) + line - 1) / line * line;
        void* p = std::aligned_alloc(line, bytes == 0 ? line : bytes);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    friend bool operator==(const LineAligned&, const LineAligned&) { return true; }
    friend bool operator!=(const LineAligned&, const LineAligned&) { return false; }
};
using Slots = std::vector<double, LineAligned<double>>;

class Solver {
public:
    Solver(const Points& rows, const Points& cols)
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
        table_scan_ = have_avx2() ? scan_table_avx2 : scan_table_portable;
        if (nr_ >= (table_threshold + nc_ - 1) / nc_) plan_runs();
        // The portable path looks its costs up in an exact table of square
        // roots once the problem is large enough to repay building it.
        // nr * nc >= threshold, without the product that overflows 32 bits.
        if (!runs_ && scan_ == scan_portable && nc_ != 0 && nr_ > (table_threshold - 1) / nc_) {
            sqrt_.resize(max_square + 1);
            for (std::int32_t q = 0; q <= max_square; ++q)
                sqrt_[static_cast<std::size_t>(q)] = std::sqrt(static_cast<double>(q));
        }
        scanned_.reserve(nr_);
        sr_x_.reserve(nr_);
        sr_y_.reserve(nr_);
        sr_key_.reserve(nr_);
        sr_base_.reserve(nr_);
        sr_u_.reserve(nr_);
        find_setter_ = have_avx2() ? find_setter_avx2 : find_setter_portable;
        tied_groups_ = have_avx2() ? tied_groups_avx2 : tied_groups_portable;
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
    // The row that gave column j its final d: the first scanned row whose
    // relaxation value equals it (earlier rows gave strictly more).
    std::size_t predecessor(std::size_t j) const {
        SetterArgs a{sr_x_.data(), sr_y_.data(), sr_key_.data(), sr_base_.data(), sr_u_.data(),
                     scanned_.size(), cx_[j], cy_[j], runs_ ? key(j) : 0, v_[j], settled_d_[j],
                     runs_ ? table_.data() : nullptr};
        std::size_t s = find_setter_(a);
        // Unreachable past the end: the setter is always scanned.
        return scanned_[std::min(s, scanned_.size() - 1)];
    }

    // Dense sets (pixel blobs) have long runs of columns at one x and
    // consecutive y. Laid out in such runs, in whole groups of four slots,
    // a row's costs for a group are four consecutive entries of a table of
    // sqrt(dx^2 + dy^2) over the dx and dy that occur: no square roots in
    // the scan. Only worth it when padding the runs adds few slots.
    void plan_runs() {
        order_.resize(nc_);
        for (std::size_t j = 0; j < nc_; ++j) order_[j] = j;
        std::sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
            if (cx_[a] != cx_[b]) return cx_[a] < cx_[b];
            if (cy_[a] != cy_[b]) return cy_[a] > cy_[b];
            return a < b;
        });
        std::size_t padded = 0, fill = 0;
        for (std::size_t k = 0; k < nc_; ++k) {
            if (fill != 0 && !continues(order_[k - 1], order_[k])) {
                padded += lanes - fill;
                fill = 0;
            }
            fill = (fill + 1) % lanes;
            ++padded;
        }
        if (fill != 0) padded += lanes - fill;
        if (padded * 4 > nc_ * 5) return;

        runs_ = true;
        slots_per_block_ = run_block;
        std::int32_t rx0 = 255, rx1 = 0, ry0 = 255, ry1 = 0, cx0 = 255, cx1 = 0, cy0 = 255, cy1 = 0;
        for (std::size_t i = 0; i < nr_; ++i) {
            rx0 = std::min(rx0, rx_[i]);
            rx1 = std::max(rx1, rx_[i]);
            ry0 = std::min(ry0, ry_[i]);
            ry1 = std::max(ry1, ry_[i]);
        }
        for (std::size_t j = 0; j < nc_; ++j) {
            cx0 = std::min(cx0, cx_[j]);
            cx1 = std::max(cx1, cx_[j]);
            cy0 = std::min(cy0, cy_[j]);
            cy1 = std::max(cy1, cy_[j]);
        }
        // Padding lanes continue a run below its last y, by up to three.
        dx_min_ = rx0 - cx1;
        dy_min_ = ry0 - cy1;
        std::int32_t dx_count = rx1 - cx0 - dx_min_ + 1;
        table_width_ = ry1 - cy0 + static_cast<std::int32_t>(lanes - 1) - dy_min_ + 1;
        table_.resize(static_cast<std::size_t>(dx_count) * static_cast<std::size_t>(table_width_));
        for (std::int32_t a = 0; a < dx_count; ++a) {
            std::int32_t dx = a + dx_min_;
            for (std::int32_t b = 0; b < table_width_; ++b) {
                std::int32_t dy = b + dy_min_;
                table_[static_cast<std::size_t>(a * table_width_ + b)] =
                    std::sqrt(static_cast<double>(dx * dx + dy * dy));
            }
        }
        std::size_t groups = padded / lanes;
        init_col_.resize(padded);
        init_key_.resize(groups);
        gkey_.resize(groups);
        svv_.resize(padded);
        sd_.resize(padded);
        scol_.resize(padded);
        bmin_.resize((padded + run_block - 1) / run_block);
        slot_of_.resize(nc_);
        std::size_t w = 0;
        for (std::size_t k = 0; k < nc_; ++k) {
            std::size_t j = order_[k];
            w = place(j, w);
            slot_of_[j] = w++;
        }
        pad(w);
        init_slots_ = padded;
    }

    // Whether column b follows column a in one run: same x, next y down.
    bool continues(std::size_t a, std::size_t b) const {
        return cx_[a] == cx_[b] && cy_[a] == cy_[b] + 1;
    }

    // A column's and a row's offsets into the table: the cost of (i, j) is
    // table_[row_key(i) - key(j)].
    std::int32_t key(std::size_t j) const { return cx_[j] * table_width_ + cy_[j]; }
    std::int32_t row_key(std::size_t i) const {
        return (rx_[i] - dx_min_) * table_width_ + (ry_[i] - dy_min_);
    }

    // Fills the layout from slot w up to the next group boundary with
    // padding.
    std::size_t pad(std::size_t w) {
        for (; w % lanes != 0; ++w) init_col_[w] = unmatched;
        return w;
    }

    // Puts column j into the first layout, which is written up to slot w:
    // at w if j continues the run there, else at the start of the next
    // group, whose key it sets. Returns j's slot.
    std::size_t place(std::size_t j, std::size_t w) {
        if (w % lanes != 0 && !continues(init_col_[w - 1], j)) w = pad(w);
        if (w % lanes == 0) init_key_[w / lanes] = key(j);
        init_col_[w] = j;
        return w;
    }

    // Drops the groups of the run layout whose slots have all settled,
    // keeping the others, keys and order unchanged. Settled columns group
    // together, since each search settles the region around its row.
    void compact_runs() {
        std::size_t w = 0;
        for (std::size_t g = 0; g < active_ / lanes; ++g) {
            std::size_t k = g * lanes;
            if (svv_[k] == -inf && svv_[k + 1] == -inf && svv_[k + 2] == -inf && svv_[k + 3] == -inf)
                continue;
            for (std::size_t t = 0; t < lanes; ++t) {
                svv_[w + t] = svv_[k + t];
                sd_[w + t] = sd_[k + t];
                scol_[w + t] = scol_[k + t];
            }
            gkey_[w / lanes] = gkey_[g];
            w += lanes;
        }
        active_ = w;
        dead_ = 0;
        compacted_ = true;
    }

    void reset_runs() {
        if (!compacted_ && !first_search_) {
            for (std::size_t j : touched_) {
                svv_[slot_of_[j]] = v_[j];
                list_[nc_ - 1 - j] = j;
                pos_[j] = nc_ - 1 - j;
            }
        } else {
            std::copy(init_col_.begin(), init_col_.end(), scol_.begin());
            std::copy(init_key_.begin(), init_key_.end(), gkey_.begin());
            for (std::size_t k = 0; k < init_slots_; ++k)
                svv_[k] = init_col_[k] == unmatched ? -inf : v_[init_col_[k]];
            for (std::size_t j = 0; j < nc_; ++j) {
                list_[nc_ - 1 - j] = j;
                pos_[j] = nc_ - 1 - j;
            }
            active_ = init_slots_;
            first_search_ = false;
            compacted_ = false;
        }
        std::fill(sd_.begin(), sd_.begin() + static_cast<std::ptrdiff_t>(init_slots_), inf);
        touched_.clear();
        dead_ = 0;
    }

    // One relaxation pass for row i; returns the least d, and in
    // tie_blocks_ the blocks that can hold it.
    double scan_row(ScanArgs& args, std::size_t i, double base) {
        if (runs_) {
            TableScanArgs t{row_key(i), base, u_[i], gkey_.data(), table_.data(), svv_.data(),
                            sd_.data(), bmin_.data(), active_ / lanes, 0, 0};
            double m = table_scan_(t);
            tie_blocks_ = {t.first, t.last + 1};
            return m;
        }
        args.xi = rx_[i];
        args.yi = ry_[i];
        args.base = base;
        args.ui = u_[i];
        args.n = active_;
        tie_blocks_ = {0, (active_ + block - 1) / block};
        return scan_(args);
    }

    // The tie rule over the slots whose d equals the least value m; returns
    // the chosen slot.
    std::size_t choose(double m) const {
        std::size_t best_free = unmatched, best_any = unmatched;
        auto consider = [&](std::size_t k) {
            std::size_t j = scol_[k];
            if (row4col_[j] == unmatched) {
                if (best_free == unmatched || pos_[j] > pos_[scol_[best_free]]) best_free = k;
            } else if (best_any == unmatched || pos_[j] < pos_[scol_[best_any]]) {
                best_any = k;
            }
        };
        for (std::size_t b = tie_blocks_.first; b < tie_blocks_.second; ++b) {
            if (bmin_[b] != m) continue;
            std::size_t start = b * slots_per_block_, end = std::min(active_, start + slots_per_block_);
            if (runs_) {
                // Whole groups: one test for four slots.
                std::uint32_t tied = tied_groups_(sd_.data() + start, (end - start) / lanes, m);
                for (; tied != 0; tied &= tied - 1) {
                    std::size_t k = start + lanes * static_cast<std::size_t>(__builtin_ctz(tied));
                    for (std::size_t t = 0; t < lanes; ++t)
                        if (sd_[k + t] == m) consider(k + t);
                }
                continue;
            }
            for (std::size_t k = start; k < end; ++k)
                if (sd_[k] == m) consider(k);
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
        if (runs_)
            reset_runs();
        else
            reset_columns();
        std::size_t remaining = nc_;
        scanned_.clear();
        sr_x_.clear();
        sr_y_.clear();
        sr_key_.clear();
        sr_base_.clear();
        sr_u_.clear();
        settled_.clear();

        double base = 0.0;
        std::size_t i = current, sink = unmatched;
        ScanArgs args{0, 0, 0.0, 0.0, sx_.data(), sy_.data(), svv_.data(), sd_.data(),
                      bmin_.data(), 0, sqrt_.empty() ? nullptr : sqrt_.data()};
        while (sink == unmatched) {
            scanned_.push_back(i);
            sr_x_.push_back(rx_[i]);
            sr_y_.push_back(ry_[i]);
            sr_key_.push_back(row_key(i));
            sr_base_.push_back(base);
            sr_u_.push_back(u_[i]);
            double m = scan_row(args, i, base);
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
            // The run layout compacts sooner: it only drops whole groups.
            ++dead_;
            if (runs_ && dead_ * 16 >= active_ && active_ >= run_block)
                compact_runs();
            else if (!runs_ && dead_ * 8 >= active_ && active_ >= 4 * block)
                compact();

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
        for (std::size_t row : scanned_)
            if (row != current) u_[row] += base - settled_d_[col4row_[row]];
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
    Slots svv_, sd_;
    std::vector<std::size_t> scol_;
    std::vector<double> bmin_;
    std::size_t active_ = 0, dead_ = 0;
    bool first_search_ = true;
    // The run layout: whether it is used, the columns in its order, the
    // first search's slots and keys (a slot's column is `unmatched` for
    // padding), each column's slot there, and the table of square roots
    // with its origin.
    bool runs_ = false, compacted_ = false;
    std::vector<std::size_t> order_, init_col_, slot_of_;
    std::vector<std::int32_t> init_key_, gkey_;
    std::vector<double> table_;
    std::size_t init_slots_ = 0;
    std::int32_t dx_min_ = 0, dy_min_ = 0, table_width_ = 0;
    double (*table_scan_)(TableScanArgs&);
    std::pair<std::size_t, std::size_t> tie_blocks_;
    std::size_t slots_per_block_ = block;
    std::uint32_t (*tied_groups_)(const double*, std::size_t, double);
    std::vector<std::size_t> touched_;
    // The search's scanned rows in scan order, with their positions, table
    // offsets, the offset when each was scanned and their duals, for
    // finding the setters on the augmenting path.
    std::vector<std::size_t> scanned_;
    std::vector<std::int32_t> sr_x_, sr_y_, sr_key_;
    std::vector<double> sr_base_, sr_u_;
    std::size_t (*find_setter_)(const SetterArgs&);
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

std::uint32_t tied_groups_portable(const double* d, std::size_t groups, double m) {
    std::uint32_t tied = 0;
    // m is the least d of the block, so a group holds it exactly when the
    // least of its four does.
    for (std::size_t g = 0; g < groups; ++g) {
        const double* q = d + g * lanes;
        double a = q[0] < q[1] ? q[0] : q[1], b = q[2] < q[3] ? q[2] : q[3];
        tied |= static_cast<std::uint32_t>((a < b ? a : b) == m) << g;
    }
    return tied;
}

std::size_t find_setter_portable(const SetterArgs& a) {
    if (a.table != nullptr) {
        for (std::size_t s = 0; s < a.n; ++s)
            if (setter_value(a, s, a.table[a.key[s] - a.col_key]) == a.d) return s;
        return a.n;
    }
    for (std::size_t s = 0; s < a.n; ++s) {
        std::int32_t dx = a.x[s] - a.cx, dy = a.y[s] - a.cy;
        if (setter_value(a, s, std::sqrt(static_cast<double>(dx * dx + dy * dy))) == a.d) return s;
    }
    return a.n;
}

[[gnu::noinline]] double scan_table_portable(TableScanArgs& a) {
    LeastBlocks least;
    for (std::size_t start = 0, b = 0; start < a.groups; start += groups_per_block, ++b) {
        double m = relax_table(a, start, std::min(a.groups, start + groups_per_block));
        a.bmin[b] = m;
        least.add(b, m);
    }
    return least.report(a);
}

}  // namespace lsap_detail

SolverStatus linear_sum_assignment(const Points& row_points,
                                   const Points& col_points,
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
