// The solver's run layout, for dense sets (pixel blobs): columns laid out
// in runs of one x and descending y, each run padded to whole groups of
// four slots. A row's costs for a group are then four consecutive entries
// of a table of sqrt(dx^2 + dy^2) over the dx and dy that occur: plain
// loads instead of square roots. With its portable kernels (the vector ones
// are in assignment_avx2.cpp and assignment_neon.cpp), which perform the
// same IEEE operations and so return the same bits.
#include <algorithm>
#include <cmath>

#include "assignment_kernels.hpp"
#include "assignment_relax.hpp"

namespace glimmora::assignment {

namespace {

// Settled slots are dropped once they make up a sixteenth of the scan,
// sooner than in the plain layout, as only whole groups are dropped; not
// below one block.
constexpr std::size_t compact_divisor = 16;
constexpr std::size_t compact_min_slots = run_block;

class RunColumns final : public Columns {
public:
    RunColumns(const Points& rows, const Points& columns, const Kernels& kernels)
        : kernels_(kernels), row_x_(rows.size()), row_y_(rows.size()), column_x_(columns.size()),
          column_y_(columns.size()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            row_x_[i] = rows[i].x;
            row_y_[i] = rows[i].y;
        }
        for (std::size_t j = 0; j < columns.size(); ++j) {
            column_x_[j] = columns[j].x;
            column_y_[j] = columns[j].y;
        }
        order_.resize(columns.size());
        for (std::size_t j = 0; j < columns.size(); ++j) order_[j] = j;
        std::sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
            if (column_x_[a] != column_x_[b]) return column_x_[a] < column_x_[b];
            if (column_y_[a] != column_y_[b]) return column_y_[a] > column_y_[b];
            return a < b;
        });
        std::size_t fill = 0;
        for (std::size_t k = 0; k < order_.size(); ++k) {
            if (fill != 0 && !continues(order_[k - 1], order_[k])) {
                padded_ += lanes - fill;
                fill = 0;
            }
            fill = (fill + 1) % lanes;
            ++padded_;
        }
        if (fill != 0) padded_ += lanes - fill;
        scanned_key_.reserve(rows.size());
        scanned_offset_.reserve(rows.size());
        scanned_u_.reserve(rows.size());
    }

    // Whether padding adds few enough slots for the kernels to gain.
    bool pays() const { return padded_ * 8 <= column_x_.size() * kernels_.runs_max_slots_per_8_columns; }

    // Fills the table and the full layout.
    void lay_out() {
        std::int32_t rx0 = 255, rx1 = 0, ry0 = 255, ry1 = 0, cx0 = 255, cx1 = 0, cy0 = 255, cy1 = 0;
        for (std::size_t i = 0; i < row_x_.size(); ++i) {
            rx0 = std::min(rx0, row_x_[i]);
            rx1 = std::max(rx1, row_x_[i]);
            ry0 = std::min(ry0, row_y_[i]);
            ry1 = std::max(ry1, row_y_[i]);
        }
        for (std::size_t j = 0; j < column_x_.size(); ++j) {
            cx0 = std::min(cx0, column_x_[j]);
            cx1 = std::max(cx1, column_x_[j]);
            cy0 = std::min(cy0, column_y_[j]);
            cy1 = std::max(cy1, column_y_[j]);
        }
        // Padding lanes continue a run below its last y, by up to three.
        dx_min_ = rx0 - cx1;
        dy_min_ = ry0 - cy1;
        const std::int32_t dx_count = rx1 - cx0 - dx_min_ + 1;
        table_width_ = ry1 - cy0 + static_cast<std::int32_t>(lanes - 1) - dy_min_ + 1;
        table_.resize(static_cast<std::size_t>(dx_count) * static_cast<std::size_t>(table_width_));
        for (std::int32_t a = 0; a < dx_count; ++a) {
            const std::int32_t dx = a + dx_min_;
            for (std::int32_t b = 0; b < table_width_; ++b) {
                const std::int32_t dy = b + dy_min_;
                table_[static_cast<std::size_t>(a * table_width_ + b)] =
                    std::sqrt(static_cast<double>(dx * dx + dy * dy));
            }
        }
        const std::size_t groups = padded_ / lanes;
        full_layout_column_.resize(padded_);
        full_layout_key_.resize(groups);
        group_key_.resize(groups);
        slot_v_.resize(padded_);
        slot_d_.resize(padded_);
        slot_column_.resize(padded_);
        block_least_.resize((padded_ + run_block - 1) / run_block);
        full_layout_slot_.resize(column_x_.size());
        std::size_t w = 0;
        for (std::size_t j : order_) {
            w = place(j, w);
            full_layout_slot_[j] = w++;
        }
        pad(w);
        scan_.group_key = group_key_.data();
        scan_.table = table_.data();
        scan_.v = slot_v_.data();
        scan_.d = slot_d_.data();
        scan_.block_least = block_least_.data();
    }

    // After a search that never compacted, only the settled slots need
    // their duals back.
    void reset(const double* v, const std::vector<std::size_t>& settled) override {
        if (!compacted_ && !first_search_) {
            for (std::size_t j : settled) slot_v_[full_layout_slot_[j]] = v[j];
        } else {
            std::copy(full_layout_column_.begin(), full_layout_column_.end(), slot_column_.begin());
            std::copy(full_layout_key_.begin(), full_layout_key_.end(), group_key_.begin());
            for (std::size_t k = 0; k < padded_; ++k)
                slot_v_[k] = full_layout_column_[k] == none ? -inf : v[full_layout_column_[k]];
            active_ = padded_;
            first_search_ = false;
            compacted_ = false;
        }
        std::fill(slot_d_.begin(), slot_d_.begin() + static_cast<std::ptrdiff_t>(padded_), inf);
        scan_.negative_seen = false;
        settled_slots_ = 0;
        scanned_key_.clear();
        scanned_offset_.clear();
        scanned_u_.clear();
    }

    double scan(std::size_t row, double offset, double u) override {
        // The key once: the store of push_back might change the table's
        // origin for all the compiler knows.
        const std::int32_t key = row_key(row);
        scanned_key_.push_back(key);
        scanned_offset_.push_back(offset);
        scanned_u_.push_back(u);
        // Only what changes from scan to scan (lay_out sets the arrays).
        RunScan& a = scan_;
        a.row_key = key;
        a.offset = offset;
        a.u = u;
        a.groups = active_ / lanes;
        const double least = kernels_.scan_runs(a);
        tie_blocks_ = {a.first, a.last + 1};
        return least;
    }

    std::size_t choose(double least, TieRule rule) override {
        for (std::size_t b = tie_blocks_.first; b < tie_blocks_.second; ++b) {
            if (block_least_[b] != least) continue;
            const std::size_t start = b * run_block, end = std::min(active_, start + run_block);
            // Whole groups: one test for four slots.
            std::uint32_t tied = kernels_.tied_groups(slot_d_.data() + start, (end - start) / lanes, least);
            for (; tied != 0; tied &= tied - 1) {
                const std::size_t k = start + lanes * static_cast<std::size_t>(__builtin_ctz(tied));
                for (std::size_t t = 0; t < lanes; ++t)
                    if (slot_d_[k + t] == least) rule.consider(k + t, slot_column_[k + t]);
            }
        }
        const std::size_t k = rule.chosen();
        if (k == none) return none;
        slot_d_[k] = inf;
        slot_v_[k] = -inf;
        ++settled_slots_;
        const std::size_t column = slot_column_[k];
        // Here rather than as a call of its own from the method: one
        // virtual call per scan less.
        compact();
        return column;
    }

    // Drops the groups whose slots have all settled, keeping the others,
    // keys and order unchanged. Settled columns group together, since
    // each search settles the region around its row.
    void compact() {
        if (settled_slots_ * compact_divisor < active_ || active_ < compact_min_slots) return;
        // Through local pointers: a store to slot_column_ might be one to
        // active_ or to a vector's pointer for all the compiler knows, which
        // then reloads them per group.
        double* const slot_v = slot_v_.data();
        double* const slot_d = slot_d_.data();
        std::size_t* const slot_column = slot_column_.data();
        std::int32_t* const group_key = group_key_.data();
        const std::size_t groups = active_ / lanes;
        std::size_t w = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t k = g * lanes;
            const double* v = slot_v + k;
            if (v[0] == -inf && v[1] == -inf && v[2] == -inf && v[3] == -inf) continue;
            for (std::size_t t = 0; t < lanes; ++t) {
                slot_v[w + t] = slot_v[k + t];
                slot_d[w + t] = slot_d[k + t];
                slot_column[w + t] = slot_column[k + t];
            }
            group_key[w / lanes] = group_key[g];
            w += lanes;
        }
        active_ = w;
        settled_slots_ = 0;
        compacted_ = true;
    }

    std::size_t predecessor(std::size_t column, double v, double d) const override {
        // Field by field, as in scan.
        PredecessorSearch a;
        a.row_x = a.row_y = nullptr;
        a.row_key = scanned_key_.data();
        a.offset = scanned_offset_.data();
        a.u = scanned_u_.data();
        a.rows = scanned_key_.size();
        a.x = column_x_[column];
        a.y = column_y_[column];
        a.key = key(column);
        a.table = table_.data();
        a.v = v;
        a.d = d;
        const std::size_t s = kernels_.predecessor_runs(a);
        return s < a.rows ? s : none;
    }

private:
    // Whether column b follows column a in one run: same x, next y down.
    bool continues(std::size_t a, std::size_t b) const {
        return column_x_[a] == column_x_[b] && column_y_[a] == column_y_[b] + 1;
    }

    // A column's and a row's offsets into the table: the cost of (i, j) is
    // table_[row_key(i) - key(j)].
    std::int32_t key(std::size_t j) const { return column_x_[j] * table_width_ + column_y_[j]; }
    std::int32_t row_key(std::size_t i) const {
        return (row_x_[i] - dx_min_) * table_width_ + (row_y_[i] - dy_min_);
    }

    // Fills the full layout from slot w up to the next group boundary
    // with padding.
    std::size_t pad(std::size_t w) {
        for (; w % lanes != 0; ++w) full_layout_column_[w] = none;
        return w;
    }

    // Puts column j into the full layout, which is written up to slot w:
    // at w if j continues the run there, else at the start of the next
    // group, whose key it sets. Returns j's slot.
    std::size_t place(std::size_t j, std::size_t w) {
        if (w % lanes != 0 && !continues(full_layout_column_[w - 1], j)) w = pad(w);
        if (w % lanes == 0) full_layout_key_[w / lanes] = key(j);
        full_layout_column_[w] = j;
        return w;
    }

    const Kernels& kernels_;
    std::vector<std::int32_t> row_x_, row_y_, column_x_, column_y_;
    // The columns in run order. The full layout, every column in play, which
    // each search starts from and compaction thins: per slot its column
    // (none for padding), per group its table key, per column its slot.
    std::vector<std::size_t> order_, full_layout_column_, full_layout_slot_;
    std::vector<std::int32_t> full_layout_key_;
    std::size_t padded_ = 0;
    // The table of costs and its origin.
    std::vector<double> table_;
    std::int32_t dx_min_ = 0, dy_min_ = 0, table_width_ = 0;
    // The slots of this search: each group's key, and per slot its dual,
    // path cost and column.
    std::vector<std::int32_t> group_key_;
    SlotValues slot_v_, slot_d_;
    std::vector<std::size_t> slot_column_;
    std::vector<double> block_least_;
    std::pair<std::size_t, std::size_t> tie_blocks_;
    std::size_t active_ = 0, settled_slots_ = 0;
    bool first_search_ = true, compacted_ = false;
    RunScan scan_{};  // the arguments of every scan
    std::vector<std::int32_t> scanned_key_;
    std::vector<double> scanned_offset_, scanned_u_;
};


}  // namespace

std::unique_ptr<Columns> run_columns(const Points& rows, const Points& columns,
                                     const Kernels& kernels, bool always) {
    auto runs = std::make_unique<RunColumns>(rows, columns, kernels);
    if (!always && !runs->pays()) return nullptr;
    runs->lay_out();
    return runs;
}

[[gnu::noinline]] double scan_runs_portable(RunScan& a) {
    LeastBlocks least;
    for (std::size_t start = 0, b = 0; start < a.groups; start += groups_per_block, ++b) {
        double m = relax_groups(a, start, std::min(a.groups, start + groups_per_block));
        a.block_least[b] = m;
        least.add(b, m);
    }
    return least.report(a);
}

std::uint32_t tied_groups_portable(const double* d, std::size_t groups, double least) {
    std::uint32_t tied = 0;
    // least is the least d of the block, so a group holds it exactly when
    // the least of its four does.
    for (std::size_t g = 0; g < groups; ++g) {
        const double* q = d + g * lanes;
        double a = q[0] < q[1] ? q[0] : q[1], b = q[2] < q[3] ? q[2] : q[3];
        tied |= static_cast<std::uint32_t>((a < b ? a : b) == least) << g;
    }
    return tied;
}

std::size_t predecessor_runs_portable(const PredecessorSearch& a) {
    for (std::size_t s = 0; s < a.rows; ++s)
        if (predecessor_value(a, s, a.table[a.row_key[s] - a.key]) == a.d) return s;
    return a.rows;
}

}  // namespace glimmora::assignment
