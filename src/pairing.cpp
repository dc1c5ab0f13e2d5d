// Group pairing by nearest integer centre.
#include "pairing.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "failure.hpp"

namespace glimmora {

namespace {

struct GroupCentre {
    std::uint8_t x;
    std::uint8_t y;
};

// The mean position by unsigned integer division, remainder dropped. The
// 64-bit sums cannot overflow for any group that fits in memory.
GroupCentre centre(const Points& group) {
    if (group.empty()) GLIMMORA_FAIL("attempt to divide by zero");
    std::uint64_t sx = 0, sy = 0;
    for (const Point& p : group) {
        sx += p.x;
        sy += p.y;
    }
    std::uint64_t n = group.size();
    return {static_cast<std::uint8_t>(sx / n), static_cast<std::uint8_t>(sy / n)};
}

std::vector<GroupCentre> centres(const Groups& groups) {
    std::vector<GroupCentre> out;
    out.reserve(groups.size());
    for (const auto& group : groups) out.push_back(centre(group));
    return out;
}

// Comparing dx^2 + dy^2 as integers orders exactly as the square roots do,
// and ties exactly when they tie. Strict less: the lowest index wins a tie.
std::size_t nearest(const std::vector<GroupCentre>& candidates, GroupCentre c) {
    std::size_t best_index = 0;
    std::uint32_t best = UINT32_MAX;
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        int dx = candidates[j].x - c.x;
        int dy = candidates[j].y - c.y;
        auto d = static_cast<std::uint32_t>(dx * dx + dy * dy);
        if (d < best) {
            best = d;
            best_index = j;
        }
    }
    return best_index;
}

// The same answer as `nearest` over every candidate, found row by row: the
// distinct candidate positions of each row, by column, each with the lowest
// index at it. Within a row only the nearest column on either side can be
// nearest overall, and a row further than the best distance so far cannot
// even tie, so a search visits the occupied rows outward from its own and
// stops at the first row too far away on both sides.
class CentreRows {
public:
    explicit CentreRows(const std::vector<GroupCentre>& candidates) {
        // Two stable counting sorts (column, then row) order the indices
        // by position and, at one position, ascending.
        std::vector<std::size_t> by_column(candidates.size()), by_position(candidates.size());
        sort_by(candidates, nullptr, by_column, [](GroupCentre c) { return c.x; });
        sort_by(candidates, &by_column, by_position, [](GroupCentre c) { return c.y; });
        entries_.reserve(candidates.size());
        for (std::size_t k = 0; k < by_position.size(); ++k) {
            std::size_t j = by_position[k];
            GroupCentre c = candidates[j];
            if (k > 0) {
                GroupCentre before = candidates[by_position[k - 1]];
                if (before.x == c.x && before.y == c.y) continue;  // a higher index never wins
            }
            if (rows_.empty() || rows_.back().y != c.y) rows_.push_back({entries_.size(), entries_.size(), c.y});
            entries_.push_back({j, c.x});
            ++rows_.back().end;
        }
    }

    std::size_t nearest(GroupCentre c) const {
        std::size_t best_index = 0;
        std::uint32_t best = UINT32_MAX;
        // Rows at or below c.y from `up` on, rows above it from `down` back.
        auto up = std::lower_bound(rows_.begin(), rows_.end(), c.y,
                                   [](const Row& row, int y) { return row.y < y; });
        auto down = up;
        for (;;) {
            int up_dy = up != rows_.end() ? up->y - c.y : 256;
            int down_dy = down != rows_.begin() ? c.y - (down - 1)->y : 256;
            int dy = std::min(up_dy, down_dy);
            if (dy == 256 || static_cast<std::uint32_t>(dy * dy) > best) break;
            const Row& row = up_dy <= down_dy ? *up++ : *--down;
            search_row(row, dy, c.x, best, best_index);
        }
        return best_index;
    }

private:
    struct Entry {
        std::size_t index;
        std::uint8_t x;
    };
    struct Row {
        std::size_t begin, end;  // its entries
        std::uint8_t y;
    };

    template <typename Key>
    static void sort_by(const std::vector<GroupCentre>& candidates, const std::vector<std::size_t>* order,
                        std::vector<std::size_t>& out, Key key) {
        std::size_t count[257] = {};
        for (const GroupCentre& c : candidates) ++count[key(c) + 1u];
        for (int v = 0; v < 256; ++v) count[v + 1] += count[v];
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            std::size_t j = order ? (*order)[k] : k;
            out[count[key(candidates[j])]++] = j;
        }
    }

    // The nearest columns of the row at or right of x and left of it; a tie
    // in distance goes to the lower index.
    void search_row(const Row& row, int dy, int x, std::uint32_t& best, std::size_t& best_index) const {
        const Entry* begin = entries_.data() + row.begin;
        const Entry* end = entries_.data() + row.end;
        const Entry* right = std::lower_bound(begin, end, x, [](const Entry& e, int v) { return e.x < v; });
        auto consider = [&](const Entry& e) {
            int dx = e.x - x;
            auto d = static_cast<std::uint32_t>(dx * dx + dy * dy);
            if (d < best || (d == best && e.index < best_index)) {
                best = d;
                best_index = e.index;
            }
        };
        if (right != end) consider(*right);
        if (right != begin) consider(*(right - 1));
    }

    std::vector<Entry> entries_;  // by row, then column
    std::vector<Row> rows_;       // the rows holding a candidate, ascending
};

// Below this many groups on either side the plain scan costs less than
// sorting the smaller ones into rows, which costs a fixed amount and more
// per group; the counts that placed the cut are in bench/results.md.
constexpr std::size_t rows_from = 64;

[[noreturn, gnu::cold]] void index_out_of_bounds(std::size_t len, std::size_t index) {
    GLIMMORA_FAIL("index out of bounds: the len is " + std::to_string(len) +
                  " but the index is " + std::to_string(index));
}

}  // namespace

GroupPairs pair_groups(Groups smaller, Groups larger) {
    // Every centre exists before any pairing: an empty group anywhere fails
    // the call, smaller's groups examined first.
    const std::vector<GroupCentre> s = centres(smaller);
    const std::vector<GroupCentre> l = centres(larger);

    // Attach each larger group, then bucket the larger indices by their
    // smaller index (a stable counting sort keeps them ascending).
    std::vector<std::size_t> chosen(l.size());
    if (s.size() >= rows_from && l.size() >= rows_from) {
        const CentreRows rows(s);
        for (std::size_t i = 0; i < l.size(); ++i) chosen[i] = rows.nearest(l[i]);
    } else {
        for (std::size_t i = 0; i < l.size(); ++i) chosen[i] = nearest(s, l[i]);
    }
    if (s.empty() && !l.empty()) index_out_of_bounds(0, chosen[0]);

    std::vector<std::size_t> start(s.size() + 1, 0), points(s.size(), 0);
    for (std::size_t i = 0; i < l.size(); ++i) {
        ++start[chosen[i] + 1];
        points[chosen[i]] += larger[i].size();
    }
    for (std::size_t j = 0; j < s.size(); ++j) start[j + 1] += start[j];
    std::vector<std::size_t> attached(l.size());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < l.size(); ++i) attached[fill[chosen[i]]++] = i;

    std::size_t receivers = 0;
    for (std::size_t j = 0; j < s.size(); ++j) receivers += start[j + 1] > start[j];

    GroupPairs result;
    result.reserve(receivers);
    for (std::size_t j = 0; j < s.size(); ++j) {
        if (start[j + 1] == start[j]) continue;
        Points merged;
        merged.reserve(points[j]);
        for (std::size_t k = start[j]; k < start[j + 1]; ++k) {
            const auto& group = larger[attached[k]];
            merged.insert(merged.end(), group.begin(), group.end());
        }
        result.emplace_back(std::move(smaller[j]), std::move(merged));
    }
    return result;
}

}  // namespace glimmora
