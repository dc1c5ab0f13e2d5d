// Point-pair interpolation in single precision, one Point per position.
#pragma once

#include "point.hpp"

namespace glimmora {

Points interpolate_point_pairs(const PointPairs& pairs, float t);

}  // namespace glimmora
