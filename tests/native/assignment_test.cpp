// The solver's layouts and kernel sets against the plain portable scan:
// for a few thousand random, tie-heavy, piled and pixel-blob problems, every
// layout (plain, plain with its square-root table, runs, tree, and the one
// the size picks) with every kernel set this machine runs must give the same
// rows, columns and duals, bit for bit. Which answer is right is the
// Python suite's business (SciPy as the oracle); this test pins that the
// fast paths never drift from the plain one.
//
//     assignment_test [problems]     (default 3000; exit status 1 on a difference)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assignment_kernels.hpp"
#include "failure.hpp"

namespace {

using glimmora::Point;
using glimmora::Points;
namespace lsa = glimmora::assignment;

// splitmix64: the same problems on every platform and library.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
};

Point at(int x, int y) {
    return Point{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), {0, 0, 0}};
}

Points scattered(Random& rng, int n, int span) {
    Points points;
    for (int k = 0; k < n; ++k) points.push_back(at(rng.below(span), rng.below(span)));
    return points;
}

Points clustered(Random& rng, int n) {
    Points centres = scattered(rng, 1 + rng.below(6), 256), points;
    for (int k = 0; k < n; ++k) {
        const Point& c = centres[static_cast<std::size_t>(rng.below(static_cast<int>(centres.size())))];
        points.push_back(at((c.x + rng.between(-8, 8)) & 255, (c.y + rng.between(-8, 8)) & 255));
    }
    return points;
}

// A filled disc, rectangle or ring at (cx, cy), row by row as an image
// reader lists it, or shuffled.
Points blob(Random& rng, int kind, int size, int cx, int cy) {
    Points points;
    for (int y = cy - size - 1; y <= cy + size + 1; ++y)
        for (int x = cx - size - 1; x <= cx + size + 1; ++x) {
            if (x < 0 || y < 0 || x > 255 || y > 255) continue;
            const int r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const bool inside = kind == 0 ? r2 <= size * size
                              : kind == 1 ? (x - cx) * 2 < size && (cx - x) * 2 < size
                                          : size * size / 4 < r2 && r2 <= size * size;
            if (inside) points.push_back(at(x, y));
        }
    if (rng.below(3) == 0)
        for (std::size_t k = points.size(); k > 1; --k)
            std::swap(points[k - 1], points[static_cast<std::size_t>(rng.below(static_cast<int>(k)))]);
    return points;
}

// n points on 1-6 positions anywhere on the grid.
Points piled(Random& rng, int n, const Points& positions) {
    Points points;
    for (int k = 0; k < n; ++k)
        points.push_back(positions[static_cast<std::size_t>(rng.below(static_cast<int>(positions.size())))]);
    return points;
}

struct Problem {
    std::string name;
    Points rows, columns;
};

// The piled problems, one after every 30th problem: columns that share
// positions (whose costs to every row are equal, only their duals
// differ), under rows on the same or other piles, or clustered.
Problem piled_problem(std::size_t k) {
    Random rng{k * 104729 + 5};
    const Points spots = scattered(rng, 1 + rng.below(6), 256);
    switch (rng.below(3)) {
    case 0: {  // tie-heavy: both lists on the same few positions
        const int r = rng.between(200, 400);
        return {"piled ties", piled(rng, r, spots), piled(rng, r + rng.below(r / 4 + 1), spots)};
    }
    case 1: {  // clustered rows over piled columns
        const int c = rng.between(200, 600);
        return {"clustered over piles", clustered(rng, c - rng.below(c / 4 + 1)), piled(rng, c, spots)};
    }
    default: {  // piled rows over clustered columns
        const int c = rng.between(200, 600);
        return {"piles over clustered", piled(rng, c - rng.below(c / 4 + 1), spots), clustered(rng, c)};
    }
    }
}

// Problem k of the run; rows never outnumber columns, as the method wants.
Problem problem(std::size_t k) {
    Random rng{k * 7919 + 17};
    Problem p;
    if (k % 30 == 29) {
        // Large enough for the tree layout to leave most leaves alone.
        const int r = rng.between(200, 600), c = r + rng.below(r / 4 + 1);
        switch (rng.below(4)) {
        case 0:
            p = {"large clustered", clustered(rng, r), clustered(rng, c)};
            break;
        case 1:
            p = {"large uniform", scattered(rng, r, 256), scattered(rng, c, 256)};
            break;
        case 2: {
            const int span = rng.between(2, 20);
            p = {"large tie-heavy", scattered(rng, r, span), scattered(rng, c, span)};
            break;
        }
        default: {
            const int size = rng.between(8, 14), cx = rng.between(40, 215), cy = rng.between(40, 215);
            Points a = blob(rng, rng.below(3), size, cx, cy),
                   b = blob(rng, rng.below(2), size, cx + rng.between(-30, 30), cy + rng.between(-30, 30));
            if (a.size() > b.size()) std::swap(a, b);
            p = {"large blobs", a, b};
        }
        }
        return p;
    }
    switch (k % 6) {
    case 0:
    case 1: {  // small, anywhere
        const int r = rng.between(1, 30);
        p = {"small uniform", scattered(rng, r, 256), scattered(rng, r + rng.below(12), 256)};
        break;
    }
    case 2: {  // tie-heavy: a few positions, many points on each
        const int r = rng.between(1, 160), span = rng.between(1, 8);
        p = {"tie-heavy", scattered(rng, r, span), scattered(rng, r + rng.below(40), span)};
        break;
    }
    case 3: {  // medium, clustered or uniform
        const int r = rng.between(30, 130);
        const int c = r + rng.below(r / 2 + 1);
        if (rng.below(3) == 0)
            p = {"medium clustered", clustered(rng, r), clustered(rng, c)};
        else
            p = {"medium uniform", scattered(rng, r, 256), scattered(rng, c, 256)};
        break;
    }
    default: {  // pixel blobs: two shapes, or one shape and the same shifted
        const int size = rng.between(2, 6);
        const int cx = rng.between(20, 235), cy = rng.between(20, 235);
        Points a = blob(rng, rng.below(3), size, cx, cy), b;
        if (rng.below(2) == 0)
            b = blob(rng, rng.below(3), size, rng.between(20, 235), rng.between(20, 235));
        else
            b = blob(rng, 0, size, cx + rng.between(-12, 12), cy + rng.between(-12, 12));
        if (a.size() > b.size()) std::swap(a, b);
        p = {"blobs", a, b};
        break;
    }
    }
    return p;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool same(const lsa::Solution& a, const lsa::Solution& b) {
    return a.column_of_row == b.column_of_row && same_bits(a.u, b.u) && same_bits(a.v, b.v);
}

// The pairing itself must be one: every row a distinct column.
bool is_pairing(const lsa::Solution& s, std::size_t columns) {
    std::set<std::size_t> seen;
    for (std::size_t j : s.column_of_row)
        if (j >= columns || !seen.insert(j).second) return false;
    return true;
}

const char* layout_name(lsa::Layout layout) {
    switch (layout) {
    case lsa::Layout::automatic:
        return "automatic";
    case lsa::Layout::plain:
        return "plain";
    case lsa::Layout::plain_from_table:
        return "plain from table";
    case lsa::Layout::runs:
        return "runs";
    case lsa::Layout::tree:
        return "tree";
    }
    return "?";
}

// Every layout and kernel set a problem can run on, but the reference.
// What the automatic choice picks is always one of them.
std::vector<std::pair<lsa::Layout, const lsa::Kernels*>> variants() {
    std::vector<std::pair<lsa::Layout, const lsa::Kernels*>> out;
    const std::vector<const lsa::Kernels*> sets = lsa::runnable_kernels();
    for (const lsa::Kernels* set : sets) {
        if (set != sets.front()) out.push_back({lsa::Layout::plain, set});
        // Only a scalar scan reads a table of square roots.
        if (set->plain_table_min_cells != lsa::never_cells) out.push_back({lsa::Layout::plain_from_table, set});
        out.push_back({lsa::Layout::runs, set});
        out.push_back({lsa::Layout::tree, set});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
    if (count == 0) {
        std::fprintf(stderr, "usage: assignment_test [problems > 0]\n");
        return 2;
    }
    const lsa::Kernels& portable = *lsa::runnable_kernels().front();
    const auto others = variants();
    std::size_t differences = 0;
    auto report = [&](std::size_t k, const Problem& p, const char* what) {
        if (++differences <= 20)
            std::printf("problem %zu (%s, %zu x %zu): %s\n", k, p.name.c_str(), p.rows.size(), p.columns.size(), what);
    };
    try {
        auto check = [&](std::size_t k, const Problem& p) {
            const lsa::Solution plain = lsa::solve_rows_into_columns(p.rows, p.columns, lsa::Layout::plain, portable);
            if (!is_pairing(plain, p.columns.size())) report(k, p, "the plain scan gives no pairing");
            for (const auto& [layout, set] : others) {
                if (same(lsa::solve_rows_into_columns(p.rows, p.columns, layout, *set), plain)) continue;
                const std::string what = std::string(layout_name(layout)) + " layout with " + set->name +
                                         " kernels differs from the plain portable scan";
                report(k, p, what.c_str());
            }
        };
        for (std::size_t k = 0; k < count; ++k) {
            check(k, problem(k));
            if (k % 30 == 14) check(k, piled_problem(k));
        }
    } catch (const glimmora::InternalFailure& failure) {
        std::printf("internal failure: %s\n", failure.message().c_str());
        return 1;
    }
    std::printf("%zu problems and %zu piled ones, each on the plain portable scan and %zu other layout and kernel "
                "pairs (kernels:",
                count, (count + 15) / 30, others.size());
    for (const lsa::Kernels* set : lsa::runnable_kernels()) std::printf(" %s", set->name);
    std::printf("): %zu differences\n", differences);
    return differences == 0 ? 0 : 1;
}
