// The solver's kernels: the records a layout hands to a scan, the kernels
// of every instruction set (portable in the layout's own file, and
// assignment_avx2.cpp, assignment_neon.cpp, assignment_asimd.cpp), and
// the table of kernels that each machine runs (assignment_kernels.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "assignment_columns.hpp"
#include "assignment_instruction_sets.hpp"

namespace glimmora::assignment {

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

// ---- The tree layout (assignment_tree.cpp): columns in a kd tree, a
// leaf relaxed with the plain kernels only where a row can reach the least
// path cost.

// The most slots a leaf may hold (Kernels::tree_leaf_slots).
constexpr std::size_t tree_leaf_max = 4 * plain_block;

// ---- The kernels one machine runs, chosen once per call. Every set
// performs the same IEEE operations, so all give the same bits; what
// differs is speed, and so which layout pays (bench/results.md holds the
// measurements behind each set's figures).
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
    // The tree layout replaces the plain one, where its bounds prune, from
    // this many cells on (never_cells: never), or from this many rows on
    // when there are at least twice as many columns, or from the last many
    // cells on when the columns average four or more per position (no
    // more than tree_min_cells; never_cells: never).
    std::size_t tree_min_cells;
    std::size_t tree_min_rows_wide;
    std::size_t tree_min_cells_piled;
    // Slots per leaf of the tree: a multiple of plain_block, at most
    // tree_leaf_max. Longer leaves mean fewer bounds and waits, shorter
    // ones fewer slots relaxed.
    std::size_t tree_leaf_slots;
    // Whether the tree checks a row's reach bound on a node before it
    // takes the row (assignment_tree_bounds.hpp): it pays where relaxing
    // a leaf costs more than the bound's sixteen lanes.
    bool tree_reach;
};

constexpr std::size_t never_cells = std::numeric_limits<std::size_t>::max();

const Kernels& best_kernels();
// Every set this machine can run, the portable one first.
std::vector<const Kernels*> runnable_kernels();

}  // namespace glimmora::assignment
