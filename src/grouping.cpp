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

// The neighbours in the order the fill examines them, as steps of a
// position index (row * 256 + column). Column and row wrap separately, so
// the grid closes on itself in both directions.
constexpr unsigned neighbour_column_step[8] = {1, 255, 0, 0, 1, 1, 255, 255};
constexpr unsigned neighbour_row_step[8] = {0, 0, 256, 65280, 256, 65280, 256, 65280};

inline unsigned neighbour(unsigned at, unsigned k) {
    return ((at + neighbour_row_step[k]) & 0xff00u) | ((at + neighbour_column_step[k]) & 0xffu);
}

struct FillFrame {
    std::uint16_t at;    // position index
    std::uint8_t next;   // number of the next neighbour to examine, 0 to 8
};

enum : std::uint8_t { present = 1, member = 2 };

struct Tables {
    Point first[grid_positions];          // the first input Point at each position
    std::uint8_t flags[grid_positions];   // present, member
};

// Depth-first fill with its own stack: the member order is the pre-order of
// the recursive rule, testing membership of a neighbour only when its turn
// comes, after the visits started from earlier neighbours have finished.
// The top frame lives in `at` and `next`, locals the loop keeps at hand;
// the stack holds only the frames below it, so that testing a neighbour
// touches no stack memory.
void flood_fill(const Point& seed, Tables& t,
                std::vector<FillFrame>& stack, Points& group) {
    unsigned at = position_index(seed.x, seed.y);
    unsigned next = 0;
    group.push_back(seed);
    t.flags[at] |= member;
    for (;;) {
        while (next < 8) {
            unsigned n = neighbour(at, next++);
            if (t.flags[n] != present) continue;  // absent, or already a member
            t.flags[n] |= member;
            group.push_back(t.first[n]);
            stack.push_back({static_cast<std::uint16_t>(at), static_cast<std::uint8_t>(next)});
            at = n;
            next = 0;
        }
        if (stack.empty()) return;
        at = stack.back().at;
        next = stack.back().next;
        stack.pop_back();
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
