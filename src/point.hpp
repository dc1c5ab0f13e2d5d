// The native pixel record that every operation works on: five bytes, no
// Python object behind it; and the lists of them that the operations share.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Results are promised bit for bit (single-precision blending, correctly
// rounded square roots); -ffast-math or -Ofast would quietly give others.
#ifdef __FAST_MATH__
#error "glimmora must not be built with -ffast-math or -Ofast: results would no longer be exact"
#endif

namespace glimmora {

struct Point {
    std::uint8_t x;
    std::uint8_t y;
    std::uint8_t color[3];
};

// A start Point and an end Point, as interpolation takes them.
struct PointPair {
    Point start;
    Point end;
};

using Points = std::vector<Point>;
using Groups = std::vector<Points>;
using PointPairs = std::vector<PointPair>;
// A receiving group and the groups merged into it.
using GroupPairs = std::vector<std::pair<Points, Points>>;

// The number of positions of the 256 x 256 grid.
constexpr unsigned grid_positions = 256 * 256;

inline bool same_position(const Point& a, const Point& b) {
    return a.x == b.x && a.y == b.y;
}

// Index of a position in a table of grid_positions, row-major.
inline unsigned position_index(std::uint8_t x, std::uint8_t y) {
    return (static_cast<unsigned>(y) << 8) | x;
}

}  // namespace glimmora
