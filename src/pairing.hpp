// Group pairing: every group of `larger` goes to the group of `smaller`
// whose integer centre lies nearest.
#pragma once

#include <utility>
#include <vector>

#include "point.hpp"

namespace glimmora {

using PointGroups = std::vector<std::vector<Point>>;

// Pairs in ascending order of the smaller index, so that equal inputs give
// equal outputs.
std::vector<std::pair<std::vector<Point>, std::vector<Point>>> pair_groups(PointGroups smaller,
                                                                           PointGroups larger);

}  // namespace glimmora
