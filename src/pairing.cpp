// Group pairing by nearest integer centre.
#include "pairing.hpp"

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
    for (std::size_t i = 0; i < l.size(); ++i) chosen[i] = nearest(s, l[i]);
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
