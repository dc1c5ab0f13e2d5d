// The solver's columns, private to it: the one interface through which the
// method in assignment.cpp works on them, the tie rule they apply, and the
// makers of the layouts behind it (assignment_plain.cpp,
// assignment_runs.cpp, assignment_tree.cpp; which one pays is decided in
// assignment_choice.cpp). The kernels that scan them are declared in
// assignment_kernels.hpp.
//
// Words of the method used here:
//   path cost (d)  the length of the cheapest alternating path found so far
//                  from the inserted row to a column, in reduced costs;
//   offset         the path cost of the column settled last, which every
//                  cost scanned from its row starts from;
//   dual           u of a row, v of a column; reduced cost = cost - u - v;
//   settled        a column whose path cost is final in this search;
//   remaining list the unsettled columns in the method's own order, which
//                  decides among equal path costs (see TieRule);
//   slot           one place of a layout's arrays; it holds a column, or
//                  nothing (padding), or a settled column that can never
//                  win again (its dual copy -inf, its path cost +inf).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "point.hpp"

namespace glimmora::assignment {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::size_t none = static_cast<std::size_t>(-1);

// Which column a search settles among those of least path cost: the last
// unmatched one in the remaining list's order, else the first. It is what
// the method's own walk through the remaining list keeps (replace the
// choice on a lower cost, or on an equal cost at an unmatched column).
// Layouts show it each slot whose path cost equals the least, in any order.
class TieRule {
public:
    TieRule(const std::size_t* row_of_column, const std::size_t* list_position)
        : row_of_column_(row_of_column), list_position_(list_position) {}

    void consider(std::size_t slot, std::size_t column) {
        const std::size_t at = list_position_[column];
        if (row_of_column_[column] == none) {
            if (unmatched_slot_ == none || at > unmatched_at_) {
                unmatched_slot_ = slot;
                unmatched_at_ = at;
            }
        } else if (matched_slot_ == none || at < matched_at_) {
            matched_slot_ = slot;
            matched_at_ = at;
        }
    }
    // The chosen slot; none when no slot was considered.
    std::size_t chosen() const { return unmatched_slot_ != none ? unmatched_slot_ : matched_slot_; }

private:
    const std::size_t* row_of_column_;
    const std::size_t* list_position_;
    std::size_t unmatched_slot_ = none, unmatched_at_ = 0;
    std::size_t matched_slot_ = none, matched_at_ = 0;
};

// What the method needs from the columns, whatever their layout.
class Columns {
public:
    virtual ~Columns() = default;
    // Every column back in play with path cost +inf, its dual from `v`;
    // `settled` lists the columns of the last search, the only ones whose
    // duals changed since.
    virtual void reset(const double* v, const std::vector<std::size_t>& settled) = 0;
    // Relaxes every column in play from row `row`:
    //   d[j] = min(d[j], ((offset + cost(row, j)) - u) - v[j])
    // in exactly those roundings, and returns the least d.
    virtual double scan(std::size_t row, double offset, double u) = 0;
    // Settles the column that the tie rule picks among those whose d equals
    // `least` (what scan returned) and returns it; none if there is none.
    // Drops settled slots from later scans, when enough have gathered.
    virtual std::size_t choose(double least, TieRule rule) = 0;
    // The position in this search's scan order of the first scanned row
    // whose relaxation gives column `column` the value `d` (its final path
    // cost) with dual `v`: its predecessor, as relaxation is strict. none
    // if no scanned row does.
    virtual std::size_t predecessor(std::size_t column, double v, double d) const = 0;
};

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
using SlotValues = std::vector<double, LineAligned<double>>;

// The rows scanned in one search, in scan order, with what each scan
// started from: where the predecessor of a column is looked for.
struct ScannedRows {
    std::vector<std::int32_t> x, y;
    std::vector<double> offset, u;
    void reserve(std::size_t n) {
        x.reserve(n);
        y.reserve(n);
        offset.reserve(n);
        u.reserve(n);
    }
    void clear() {
        x.clear();
        y.clear();
        offset.clear();
        u.clear();
    }
};

struct Kernels;  // assignment_kernels.hpp

// ---- Making the columns, and the method for tests.

std::unique_ptr<Columns> plain_columns(const Points& rows, const Points& columns,
                                       const Kernels& kernels, bool costs_from_table);
// Null when the runs would need too much padding, unless `always`.
std::unique_ptr<Columns> run_columns(const Points& rows, const Points& columns,
                                     const Kernels& kernels, bool always);
std::unique_ptr<Columns> tree_columns(const Points& rows, const Points& columns, const Kernels& kernels);

enum class Layout { automatic, plain, plain_from_table, runs, tree };

// The columns laid out as `layout` asks, or as pays for these points.
std::unique_ptr<Columns> make_columns(const Points& rows, const Points& columns, Layout layout,
                                      const Kernels& kernels);

// The method's outcome for rows <= columns: each row's column and the
// final duals.
struct Solution {
    std::vector<std::size_t> column_of_row;
    std::vector<double> u, v;
};

Solution solve_rows_into_columns(const Points& rows, const Points& columns,
                                 Layout layout, const Kernels& kernels);

}  // namespace glimmora::assignment
