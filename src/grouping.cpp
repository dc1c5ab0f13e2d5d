// Pixel grouping by flood fill.
//
// One pass over the input: each Point with x <= 63 whose position no Group
// has reached yet seeds a new Group. Positions in earlier Groups can never
// be neighbours of a later Group (they would belong to it), so one
// call-wide membership mark stands in for the mark of the current Group.
#include "grouping.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

namespace glimmora {

namespace {

constexpr int last_seed_column = 63;

// The neighbours in the order the fill examines them; the uint8 arithmetic
// wraps, so the grid closes on itself in both directions.
constexpr int neighbour_dx[8] = {1, -1, 0, 0, 1, 1, -1, -1};
constexpr int neighbour_dy[8] = {0, 0, 1, -1, 1, -1, 1, -1};

struct FillFrame {
    std::uint8_t x;
    std::uint8_t y;
    std::uint8_t next;  // number of the next neighbour to examine, 0 to 8
};

enum : std::uint8_t { present = 1, member = 2 };

struct Tables {
    Point first[grid_positions];          // the first input Point at each position
    std::uint8_t flags[grid_positions];   // present, member
};

// Depth-first fill with its own stack: the member order is the pre-order of
// the recursive rule, testing membership of a neighbour only when its turn
// comes, after the visits started from earlier neighbours have finished.
void flood_fill(const Point& seed, Tables& t,
                std::vector<FillFrame>& stack, Points& group) {
    group.push_back(seed);
    t.flags[position_index(seed.x, seed.y)] |= member;
    stack.push_back({seed.x, seed.y, 0});
    while (!stack.empty()) {
        FillFrame& top = stack.back();
        if (top.next == 8) {
            stack.pop_back();
            continue;
        }
        auto nx = static_cast<std::uint8_t>(top.x + neighbour_dx[top.next]);
        auto ny = static_cast<std::uint8_t>(top.y + neighbour_dy[top.next]);
        ++top.next;
        unsigned at = position_index(nx, ny);
        if (t.flags[at] != present) continue;  // absent, or already a member
        t.flags[at] |= member;
        group.push_back(t.first[at]);
        stack.push_back({nx, ny, 0});
    }
}

}  // namespace

Groups divide_into_groups(const Points& points) {
    // Only the flags need clearing; `first` is written before it is read.
    std::unique_ptr<Tables> t(new Tables);
    std::memset(t->flags, 0, sizeof t->flags);
    for (const Point& p : points) {
        unsigned at = position_index(p.x, p.y);
        if (t->flags[at] == 0) {
            t->flags[at] = present;
            t->first[at] = p;
        }
    }

    Groups groups;
    std::vector<FillFrame> stack;
    for (const Point& p : points) {
        if (p.x > last_seed_column || (t->flags[position_index(p.x, p.y)] & member)) continue;
        Points group;
        flood_fill(p, *t, stack, group);
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace glimmora
