// Pixel grouping: 8-connected blobs on the wrap-around 256 x 256 grid,
// seeded from columns 0 to 63, members in depth-first fill order.
#pragma once

#include "point.hpp"

namespace glimmora {

Groups divide_into_groups(const Points& points);

}  // namespace glimmora
