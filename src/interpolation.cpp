// Point-pair interpolation. Every product and sum is rounded to single
// precision on its own: the build forbids contraction into fused
// multiply-adds, and float arithmetic on both targets has no wider
// intermediate (FLT_EVAL_METHOD 0).
#include "interpolation.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>

static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace glimmora {

namespace {

// NaN and negatives to 0, above 255 to 255, else truncation toward zero. The
// cast happens only on values already known to lie in [0, 255]. One
// comparison turns away both NaN and negatives (false for either), which on
// ARM saves a compare and a flag transfer per byte.
std::uint8_t to_byte(float v) {
    if (!(v >= 0.0f)) return 0;
    if (v > 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

// Colour blends as t * end + (1 - t) * start ...
std::uint8_t blend_channel(std::uint8_t a, std::uint8_t b, float t, float w) {
    float p = t * static_cast<float>(b);
    float q = w * static_cast<float>(a);
    return to_byte(p + q);
}

// ... and position as start + t * (end - start); the two round differently.
std::uint8_t blend_coordinate(std::uint8_t a, std::uint8_t b, float t) {
    float d = static_cast<float>(b) - static_cast<float>(a);
    float p = t * d;
    return to_byte(static_cast<float>(a) + p);
}

}  // namespace

Points interpolate_point_pairs(const PointPairs& pairs, float t) {
    const float w = 1.0f - t;
    Points result;
    result.reserve(pairs.size());
    // The first Point to reach a position keeps it.
    auto taken = std::make_unique<bool[]>(grid_positions);
    for (const PointPair& pair : pairs) {
        Point p;
        for (int k = 0; k < 3; ++k) p.color[k] = blend_channel(pair.start.color[k], pair.end.color[k], t, w);
        p.x = blend_coordinate(pair.start.x, pair.end.x, t);
        p.y = blend_coordinate(pair.start.y, pair.end.y, t);
        bool& at = taken[position_index(p.x, p.y)];
        if (at) continue;
        at = true;
        result.push_back(p);
    }
    return result;
}

}  // namespace glimmora
