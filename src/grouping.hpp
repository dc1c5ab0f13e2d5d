// Pixel grouping: 8-connected blobs on the wrap-around 256 x 256 grid,
// seeded from columns 0 to 63, members in depth-first fill order.
#pragma once

#include <vector>

#include "point.hpp"

namespace glimmora {

std::vector<std::vector<Point>> divide_into_groups(const std::vector<Point>& points);

}  // namespace glimmora
