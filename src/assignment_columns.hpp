// The solver's columns, private to it: the one interface through which the
// method in assignment.cpp works on them, the tie rule they apply, the
// layouts behind it (assignment_plain.cpp, assignment_runs.cpp,
// assignment_tree.cpp), their kernels per instruction set (portable in the
// layout's own file, and assignment_avx2.cpp, assignment_neon.cpp,
// assignment_asimd.cpp) and the table of kernels that each machine runs
// (assignment_kernels.cpp).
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

// The AVX2 kernels exist on x86-64 unless the build asks for the portable
// path alone; they run where the processor has AVX2.
#if defined(__x86_64__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_AVX2_KERNELS 1
#endif
// The NEON kernels exist on 32-bit hard-float ARM (v7 on), built by GCC,
// whose function attributes switch the FPU, unless the build asks for the
// portable path alone; the baseline build targets VFPv3-D16, so they run
// where the processor reports NEON and 32 double registers.
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7 && defined(__ARM_PCS_VFP) && \
    defined(__GNUC__) && !defined(__clang__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_NEON_KERNELS 1
#endif

// The Advanced SIMD kernels exist on AArch64, where every processor has
// them, unless the build asks for the portable path alone.
#if defined(__aarch64__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_ASIMD_KERNELS 1
#endif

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

// The predecessor search of one column over the scanned rows (see
// Columns::predecessor): the first s whose
// ((offset[s] + cost) - u[s]) - v == d.
struct PredecessorSearch {
    const std::int32_t* row_x;  // per scanned row, in scan order
    const std::int32_t* row_y;
    const std::int32_t* row_key;  // the run layout's table offsets, else null
    const double* offset;
    const double* u;
    std::size_t rows;
    std::int32_t x, y;       // the column's position
    std::int32_t key;        // its table offset (run layout only)
    const double* table;     // the run layout's table of costs, else null
    double v, d;
};

inline double predecessor_value(const PredecessorSearch& a, std::size_t s, double cost) {
    return ((a.offset[s] + cost) - a.u[s]) - a.v;
}

// ---- The plain layout: one slot per column, in column order.

// Columns per block minimum: the tie search looks only into blocks whose
// minimum is the least path cost.
constexpr std::size_t plain_block = 32;

struct PlainScan {
    std::int32_t x, y;           // the scanned row's position
    double offset, u;            // the search's offset and the row's dual
    const std::int32_t* column_x;  // per slot: the column's position
    const std::int32_t* column_y;
    const double* v;             // per slot: the column's dual, -inf once settled
    double* d;                   // per slot: the path cost, +inf once settled
    double* block_least;         // out: per block of plain_block slots, the least d
    std::size_t slots;
    const double* sqrt_table;    // sqrt(q) for every q = dx^2 + dy^2, or null
    // As in RunScan: only the NEON scan sets and reads it, and the layout
    // keeps one PlainScan for all its scans.
    bool negative_seen = false;
};

double scan_plain_portable(PlainScan& a);
std::size_t predecessor_plain_portable(const PredecessorSearch& a);
#if defined(GLIMMORA_AVX2_KERNELS)
double scan_plain_avx2(PlainScan& a);
std::size_t predecessor_plain_avx2(const PredecessorSearch& a);
#endif
#if defined(GLIMMORA_NEON_KERNELS)
double scan_plain_neon(PlainScan& a);
#endif

// ---- The run layout: vertical runs of columns, costs from a table.

constexpr std::size_t lanes = 4;  // slots per group, which shares one table key
// Slots per block minimum: the reduction of the minima costs a quarter of
// what it costs per 32 slots.
constexpr std::size_t run_block = 128;
constexpr std::size_t groups_per_block = run_block / lanes;
static_assert(groups_per_block <= 32, "a block's groups are bits of one 32-bit mask");

struct RunScan {
    std::int32_t row_key;        // the scanned row's offset into the table
    double offset, u;
    const std::int32_t* group_key;  // per group of four slots: the key of its first
    const double* table;         // cost of (row, slot t of group g): table[row_key - group_key[g] + t]
    const double* v;
    double* d;
    double* block_least;         // out: per block of run_block slots
    std::size_t groups;
    // Out: the first and last block whose minimum is the least d, so that
    // the tie search need look no further.
    std::size_t first, last;
    // Whether a scan of this search has stored a negative path cost: only
    // the NEON scan, whose minimum holds for non-negative path costs
    // alone, sets and reads it. The layout keeps one RunScan for all its
    // scans, so the flag lasts the search without being copied in and out.
    bool negative_seen = false;
};

double scan_runs_portable(RunScan& a);
// Bit g set when one of the four slots of group g (g < 32) has d == least,
// for least the least d of the groups.
std::uint32_t tied_groups_portable(const double* d, std::size_t groups, double least);
std::size_t predecessor_runs_portable(const PredecessorSearch& a);
#if defined(GLIMMORA_AVX2_KERNELS)
double scan_runs_avx2(RunScan& a);
std::uint32_t tied_groups_avx2(const double* d, std::size_t groups, double least);
std::size_t predecessor_runs_avx2(const PredecessorSearch& a);
#endif
#if defined(GLIMMORA_NEON_KERNELS)
double scan_runs_neon(RunScan& a);
std::uint32_t tied_groups_neon(const double* d, std::size_t groups, double least);
std::size_t predecessor_runs_neon(const PredecessorSearch& a);
#endif

#if defined(GLIMMORA_ASIMD_KERNELS)
// Both layouts' kernels for AArch64 (assignment_asimd.cpp).
double scan_plain_asimd(PlainScan& a);
std::size_t predecessor_plain_asimd(const PredecessorSearch& a);
double scan_runs_asimd(RunScan& a);
std::uint32_t tied_groups_asimd(const double* d, std::size_t groups, double least);
std::size_t predecessor_runs_asimd(const PredecessorSearch& a);
#endif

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

// ---- The tree layout (assignment_tree.cpp): columns in a kd tree, a
// leaf relaxed with the plain kernels only where a row can reach the least
// path cost.

constexpr std::size_t tree_leaf = plain_block;  // slots per leaf: one block of the plain kernels

// ---- The kernels one machine runs, chosen once per call. Every set
// performs the same IEEE operations, so all give the same bits; what
// differs is speed, and so which layout pays (assignment_kernels.cpp gives
// the counts behind each set's figures).
struct Kernels {
    const char* name;
    double (*scan_plain)(PlainScan&);
    std::size_t (*predecessor_plain)(const PredecessorSearch&);
    double (*scan_runs)(RunScan&);
    std::uint32_t (*tied_groups)(const double*, std::size_t, double);
    std::size_t (*predecessor_runs)(const PredecessorSearch&);
    // The run layout replaces the plain one from this many cells (rows x
    // columns) on, while padding its runs adds at most a given number of
    // slots per 8 columns.
    std::size_t runs_min_cells;
    std::size_t runs_max_slots_per_8_columns;
    // The plain layout reads its costs from an exact table of square roots
    // from this many cells on (never_cells: never).
    std::size_t plain_table_min_cells;
    // The tree layout replaces the plain one from this many cells on, where
    // tree_pays (never_cells: never).
    std::size_t tree_min_cells;
};

constexpr std::size_t never_cells = std::numeric_limits<std::size_t>::max();

const Kernels& best_kernels();
// Every set this machine can run, the portable one first.
std::vector<const Kernels*> runnable_kernels();

// ---- Making the columns, and the method for tests.

std::unique_ptr<Columns> plain_columns(const Points& rows, const Points& columns,
                                       const Kernels& kernels, bool costs_from_table);
// Null when the runs would need too much padding, unless `always`.
std::unique_ptr<Columns> run_columns(const Points& rows, const Points& columns,
                                     const Kernels& kernels, bool always);
std::unique_ptr<Columns> tree_columns(const Points& rows, const Points& columns, const Kernels& kernels);
// Whether the columns are scattered (fewer than half of them have a column
// just above theirs) or piled on few positions (at least four columns per
// position on average): where the tree's bounds prune. On pixel blobs a
// row's costs change little over a leaf and the duals make up the rest, so
// the bounds pass most leaves (a 1,257-pixel disc to a square: 72 % of the
// plain scan's slots, twice its instructions).
bool tree_pays(const Points& columns);

enum class Layout { automatic, plain, plain_from_table, runs, tree };

// The method's outcome for rows <= columns: each row's column and the
// final duals.
struct Solution {
    std::vector<std::size_t> column_of_row;
    std::vector<double> u, v;
};

Solution solve_rows_into_columns(const Points& rows, const Points& columns,
                                 Layout layout, const Kernels& kernels);

}  // namespace glimmora::assignment
