// Point-set assignment: the pairing of least total Euclidean distance,
// found by the shortest augmenting path method for rectangular problems of
// D. F. Crouse, "On implementing 2D rectangular assignment algorithms",
// IEEE Trans. Aerospace and Electronic Systems 52(4), 2016.
//
// Among equal-cost optima the answer is fixed by the method's exact
// sequence of decisions, which this file reproduces bit for bit: rows are
// inserted in ascending order with no initial reduction; each search
// starts from path costs +inf and offset +0.0; the unsettled columns form
// a list that starts in descending order and loses a settled column by
// moving its last entry into the gap; among the columns of least path cost
// the search settles the one TieRule picks (assignment_columns.hpp);
// relaxations are strict; the duals are updated in the same roundings.
// The method's own words (path cost, offset, settled...) are explained at
// the top of assignment_columns.hpp.
//
// The columns live behind the Columns interface, laid out for the scan
// (assignment_plain.cpp, assignment_runs.cpp, assignment_tree.cpp), so the
// list itself is only kept for its order. The cost of (i, j) is sqrt(dy^2 +
// dx^2) of exact integers, computed or looked up when needed instead of an
// R x C matrix: the same bits. Predecessors are not stored during the scan:
// the few on the augmenting path are recomputed afterwards
// (Columns::predecessor).
#include "assignment.hpp"

#include <utility>

#include "assignment_kernels.hpp"
#include "failure.hpp"

namespace glimmora {

namespace assignment {

namespace {

class Method {
public:
    Method(std::size_t rows, std::size_t columns, Columns& layout)
        : columns_(columns), layout_(layout), u_(rows, 0.0), v_(columns, 0.0),
          column_of_row_(rows, none), row_of_column_(columns, none), remaining_(columns),
          position_(columns), settled_cost_(columns) {
        // The remaining list starts in descending column order.
        for (std::size_t j = 0; j < columns; ++j) {
            remaining_[columns - 1 - j] = j;
            position_[j] = columns - 1 - j;
        }
        scanned_.reserve(rows);
        settled_.reserve(rows);
        moved_.reserve(2 * rows);
        path_.reserve(rows);
    }

    Solution run() && {
        for (std::size_t row = 0; row < u_.size(); ++row) insert(row);
        return {std::move(column_of_row_), std::move(u_), std::move(v_)};
    }

private:
    // One shortest augmenting path search from row `inserted`, then the
    // dual update and the augmentation along the path.
    void insert(std::size_t inserted) {
        start_search();
        double offset = 0.0;
        std::size_t row = inserted, sink = none;
        while (sink == none) {
            scanned_.push_back(row);
            const double least = layout_.scan(row, offset, u_[row]);
            // Finite costs always leave an unmatched column within reach.
            if (!(least < inf)) GLIMMORA_FAIL("the assignment solver found no column within reach");
            const std::size_t j = layout_.choose(least, TieRule(row_of_column_.data(), position_.data()));
            if (j == none) GLIMMORA_FAIL("the assignment solver found no column of least path cost");
            offset = least;
            settle(j, least);
            if (row_of_column_[j] == none)
                sink = j;
            else
                row = row_of_column_[j];
        }
        trace_path(sink, inserted);
        update_duals(inserted, offset);
        augment();
    }

    void start_search() {
        // Only the list entries the last search moved need restoring.
        for (std::size_t j : moved_) {
            remaining_[columns_ - 1 - j] = j;
            position_[j] = columns_ - 1 - j;
        }
        moved_.clear();
        layout_.reset(v_.data(), settled_);
        remaining_size_ = columns_;
        scanned_.clear();
        settled_.clear();
    }

    // Column j's path cost is final: keep it and take j out of the
    // remaining list, moving the list's last entry into its place.
    void settle(std::size_t j, double cost) {
        settled_cost_[j] = cost;
        settled_.push_back(j);
        const std::size_t last = remaining_[--remaining_size_];
        remaining_[position_[j]] = last;
        position_[last] = position_[j];
        moved_.push_back(j);
        moved_.push_back(last);
    }

    // The augmenting path from the sink back to the inserted row, with the
    // duals and matching of the search itself.
    void trace_path(std::size_t sink, std::size_t inserted) {
        path_.clear();
        for (std::size_t j = sink;;) {
            const std::size_t s = layout_.predecessor(j, v_[j], settled_cost_[j]);
            if (s >= scanned_.size()) GLIMMORA_FAIL("the assignment solver lost an augmenting path");
            const std::size_t row = scanned_[s];
            path_.push_back({j, row});
            if (row == inserted) break;
            j = column_of_row_[row];
        }
    }

    // `offset` is the sink's path cost, the length of the augmenting path.
    void update_duals(std::size_t inserted, double offset) {
        u_[inserted] += offset;
        for (std::size_t row : scanned_)
            if (row != inserted) u_[row] += offset - settled_cost_[column_of_row_[row]];
        for (std::size_t j : settled_) v_[j] -= offset - settled_cost_[j];
    }

    void augment() {
        for (const auto& [j, row] : path_) {
            row_of_column_[j] = row;
            column_of_row_[row] = j;
        }
    }

    std::size_t columns_;
    Columns& layout_;
    std::vector<double> u_, v_;
    std::vector<std::size_t> column_of_row_, row_of_column_;
    // The remaining list: its live entries [0, remaining_size_) and each
    // column's position in it.
    std::vector<std::size_t> remaining_, position_;
    std::size_t remaining_size_ = 0;
    std::vector<double> settled_cost_;  // a settled column's final path cost
    std::vector<std::size_t> scanned_, settled_, moved_;  // of this search
    std::vector<std::pair<std::size_t, std::size_t>> path_;  // (column, row)
};

}  // namespace

Solution solve_rows_into_columns(const Points& rows, const Points& columns,
                                 Layout layout, const Kernels& kernels) {
    if (rows.size() > columns.size()) GLIMMORA_FAIL("the assignment solver got more rows than columns");
    const std::unique_ptr<Columns> laid_out = make_columns(rows, columns, layout, kernels);
    return Method(rows.size(), columns.size(), *laid_out).run();
}

}  // namespace assignment

Assignment solve(const Points& points1, const Points& points2) {
    Assignment result;
    if (points1.empty() || points2.empty()) return result;

    // More rows than columns: solve the transpose (distances are
    // symmetric), then list the pairs by original row, which are distinct.
    const bool transposed = points1.size() > points2.size();
    const std::vector<std::size_t> partner =
        assignment::solve_rows_into_columns(transposed ? points2 : points1, transposed ? points1 : points2,
                                            assignment::Layout::automatic, assignment::best_kernels())
            .column_of_row;
    const std::size_t m = partner.size();
    result.rows.reserve(m);
    result.cols.reserve(m);
    if (!transposed) {
        for (std::size_t i = 0; i < m; ++i) {
            result.rows.push_back(i);
            result.cols.push_back(partner[i]);
        }
    } else {
        std::vector<std::size_t> row_of(points1.size(), assignment::none);
        for (std::size_t j = 0; j < m; ++j) row_of[partner[j]] = j;
        for (std::size_t i = 0; i < points1.size(); ++i) {
            if (row_of[i] == assignment::none) continue;
            result.rows.push_back(i);
            result.cols.push_back(row_of[i]);
        }
    }
    return result;
}

}  // namespace glimmora
