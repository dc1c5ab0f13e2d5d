// The solver's plain column layout: one slot per column, in column order,
// scanned in natural order over contiguous arrays, with its portable
// kernels (the vector ones are in assignment_avx2.cpp and
// assignment_neon.cpp). Every kernel performs the same IEEE operations, so
// all return the same bits.
#include <algorithm>
#include <cmath>

#include "assignment_kernels.hpp"
#include "assignment_relax.hpp"

namespace glimmora::assignment {

namespace {

constexpr std::int32_t max_square = 2 * 255 * 255;

// Settled slots are dropped once they make up an eighth of the scan, so
// that later scans touch (almost) only unsettled columns, as a walk of the
// remaining list would; not below this many slots.
constexpr std::size_t compact_divisor = 8;
constexpr std::size_t compact_min_slots = 4 * plain_block;

class PlainColumns final : public Columns {
public:
    PlainColumns(const Points& rows, const Points& columns, const Kernels& kernels,
                 bool costs_from_table)
        : kernels_(kernels), row_x_(rows.size()), row_y_(rows.size()), column_x_(columns.size()),
          column_y_(columns.size()), slot_x_(columns.size()), slot_y_(columns.size()),
          slot_v_(columns.size()), slot_d_(columns.size()), slot_column_(columns.size()),
          block_least_((columns.size() + plain_block - 1) / plain_block) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            row_x_[i] = rows[i].x;
            row_y_[i] = rows[i].y;
        }
        for (std::size_t j = 0; j < columns.size(); ++j) {
            column_x_[j] = columns[j].x;
            column_y_[j] = columns[j].y;
        }
        if (costs_from_table) {
            sqrt_table_.resize(max_square + 1);
            for (std::int32_t q = 0; q <= max_square; ++q)
                sqrt_table_[static_cast<std::size_t>(q)] = std::sqrt(static_cast<double>(q));
        }
        scanned_x_.reserve(rows.size());
        scanned_y_.reserve(rows.size());
        scanned_offset_.reserve(rows.size());
        scanned_u_.reserve(rows.size());
        scan_.column_x = slot_x_.data();
        scan_.column_y = slot_y_.data();
        scan_.v = slot_v_.data();
        scan_.d = slot_d_.data();
        scan_.block_least = block_least_.data();
        scan_.sqrt_table = sqrt_table_.empty() ? nullptr : sqrt_table_.data();
    }

    // After a search that never compacted, only the settled slots need
    // their duals back.
    void reset(const double* v, const std::vector<std::size_t>& settled) override {
        const std::size_t n = column_x_.size();
        if (active_ == n && !first_search_) {
            for (std::size_t j : settled) slot_v_[j] = v[j];
        } else {
            for (std::size_t j = 0; j < n; ++j) {
                slot_x_[j] = column_x_[j];
                slot_y_[j] = column_y_[j];
                slot_v_[j] = v[j];
                slot_column_[j] = j;
            }
            active_ = n;
            first_search_ = false;
        }
        std::fill(slot_d_.begin(), slot_d_.end(), inf);
        scan_.negative_seen = false;
        settled_slots_ = 0;
        scanned_x_.clear();
        scanned_y_.clear();
        scanned_offset_.clear();
        scanned_u_.clear();
    }

    double scan(std::size_t row, double offset, double u) override {
        scanned_x_.push_back(row_x_[row]);
        scanned_y_.push_back(row_y_[row]);
        scanned_offset_.push_back(offset);
        scanned_u_.push_back(u);
        // Only what changes from scan to scan (the constructor sets the
        // arrays).
        PlainScan& a = scan_;
        a.x = row_x_[row];
        a.y = row_y_[row];
        a.offset = offset;
        a.u = u;
        a.slots = active_;
        return kernels_.scan_plain(a);
    }

    std::size_t choose(double least, TieRule rule) override {
        const std::size_t blocks = (active_ + plain_block - 1) / plain_block;
        for (std::size_t b = 0; b < blocks; ++b) {
            if (block_least_[b] != least) continue;
            const std::size_t start = b * plain_block, end = std::min(active_, start + plain_block);
            for (std::size_t k = start; k < end; ++k)
                if (slot_d_[k] == least) rule.consider(k, slot_column_[k]);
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

    // Keeps the unsettled slots, in column order.
    void compact() {
        if (settled_slots_ * compact_divisor < active_ || active_ < compact_min_slots) return;
        std::size_t w = 0;
        for (std::size_t k = 0; k < active_; ++k) {
            if (slot_v_[k] == -inf) continue;
            slot_x_[w] = slot_x_[k];
            slot_y_[w] = slot_y_[k];
            slot_v_[w] = slot_v_[k];
            slot_d_[w] = slot_d_[k];
            slot_column_[w] = slot_column_[k];
            ++w;
        }
        active_ = w;
        settled_slots_ = 0;
    }

    std::size_t predecessor(std::size_t column, double v, double d) const override {
        const PredecessorSearch a{scanned_x_.data(), scanned_y_.data(), nullptr, scanned_offset_.data(),
                             scanned_u_.data(), scanned_x_.size(), column_x_[column], column_y_[column],
                             0, nullptr, v, d};
        const std::size_t s = kernels_.predecessor_plain(a);
        return s < a.rows ? s : none;
    }

private:
    const Kernels& kernels_;
    std::vector<std::int32_t> row_x_, row_y_, column_x_, column_y_;
    // The slots: the columns still in play this search, in column order.
    std::vector<std::int32_t> slot_x_, slot_y_;
    SlotValues slot_v_, slot_d_;
    std::vector<std::size_t> slot_column_;
    std::vector<double> block_least_, sqrt_table_;
    std::size_t active_ = 0, settled_slots_ = 0;
    bool first_search_ = true;
    PlainScan scan_{};  // the arguments of every scan
    std::vector<std::int32_t> scanned_x_, scanned_y_;
    std::vector<double> scanned_offset_, scanned_u_;
};
template <typename Cost>
[[gnu::always_inline]] inline double scan_blocks(const PlainScan& a, Cost cost) {
    double least = inf;
    for (std::size_t start = 0, b = 0; start < a.slots; start += plain_block, ++b) {
        double m = relax(a, start, std::min(a.slots, start + plain_block), cost);
        a.block_least[b] = m;
        least = m < least ? m : least;
    }
    return least;
}

}  // namespace

std::unique_ptr<Columns> plain_columns(const Points& rows, const Points& columns,
                                       const Kernels& kernels, bool costs_from_table) {
    return std::make_unique<PlainColumns>(rows, columns, kernels, costs_from_table);
}

// Kept out of line with restrict pointers so that the running minima stay
// in registers.
[[gnu::noinline]] double scan_plain_portable(PlainScan& a) {
    if (a.sqrt_table != nullptr) {
        const double* __restrict table = a.sqrt_table;
        return scan_blocks(a, [table](std::int32_t q) { return table[static_cast<std::size_t>(q)]; });
    }
    return scan_blocks(a, square_root);
}

std::size_t predecessor_plain_portable(const PredecessorSearch& a) {
    for (std::size_t s = 0; s < a.rows; ++s) {
        std::int32_t dx = a.row_x[s] - a.x, dy = a.row_y[s] - a.y;
        if (predecessor_value(a, s, square_root(dx * dx + dy * dy)) == a.d) return s;
    }
    return a.rows;
}

}  // namespace glimmora::assignment
