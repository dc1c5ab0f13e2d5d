// Point-pair interpolation in single precision, one Point per position.
#pragma once

#include <vector>

#include "point.hpp"

namespace glimmora {

std::vector<Point> interpolate_point_pairs(const std::vector<PointPair>& pairs, float t);

}  // namespace glimmora
