// Which layout of the columns a solve runs on: the one asked for, or, for
// the automatic choice, the one that pays for this shape of problem and
// these points with the kernels of this machine (each set's bounds are in
// its record, assignment_kernels.cpp).
#include <vector>

#include "assignment_kernels.hpp"

namespace glimmora::assignment {

namespace {

// rows * columns >= cells, without the product that overflows 32 bits.
bool at_least(std::size_t rows, std::size_t columns, std::size_t cells) {
    return cells == 0 || (columns != 0 && rows > (cells - 1) / columns);
}

// How the columns lie: their distinct positions, and how many columns have
// a column just above theirs.
struct Lie {
    std::size_t positions = 0, stacked = 0;
};

Lie lie_of(const Points& columns) {
    std::vector<bool> occupied(256 * 256);
    Lie lie;
    for (const Point& p : columns) {
        const std::size_t at = p.x * std::size_t{256} + p.y;
        if (!occupied[at]) ++lie.positions;
        occupied[at] = true;
    }
    for (const Point& p : columns)
        if (p.y < 255 && occupied[p.x * std::size_t{256} + p.y + 1]) ++lie.stacked;
    return lie;
}

// Whether the tree's bounds prune. Scattered: fewer than half of the
// columns have a column just above. Piled: at least an eighth of them
// share a position with another, as in clusters, where a leaf's costs to a
// far row are close and its duals decide. A pixel blob is neither: every
// position once, each next to the others, where a row's costs change
// little over a leaf and the duals make up the rest, so the bounds pass
// most leaves.
bool tree_pays(const Lie& lie, std::size_t columns) {
    return lie.stacked * 2 < columns || lie.positions * 8 <= columns * 7;
}

}  // namespace

std::unique_ptr<Columns> make_columns(const Points& rows, const Points& columns, Layout layout,
                                      const Kernels& kernels) {
    switch (layout) {
    case Layout::plain:
        return plain_columns(rows, columns, kernels, false);
    case Layout::plain_from_table:
        return plain_columns(rows, columns, kernels, true);
    case Layout::runs:
        return run_columns(rows, columns, kernels, true);
    case Layout::tree:
        return tree_columns(rows, columns, kernels);
    case Layout::automatic:
        break;
    }
    const std::size_t r = rows.size(), c = columns.size();
    if (at_least(r, c, kernels.runs_min_cells))
        if (auto runs = run_columns(rows, columns, kernels, false)) return runs;
    // Wide problems take the tree sooner than square ones of as many cells:
    // each search settles about as many columns either way, so the more
    // columns per row, the more leaves it leaves alone. So do columns four
    // or more to a position on average (ties), whose leaves hold few
    // positions.
    const bool wide = c / 2 >= r && r >= kernels.tree_min_rows_wide;
    if (wide || at_least(r, c, kernels.tree_min_cells_piled)) {
        const Lie lie = lie_of(columns);
        const bool large = wide || at_least(r, c, kernels.tree_min_cells) || lie.positions * 4 <= c;
        if (large && tree_pays(lie, c)) return tree_columns(rows, columns, kernels);
    }
    return plain_columns(rows, columns, kernels, at_least(r, c, kernels.plain_table_min_cells));
}

}  // namespace glimmora::assignment
