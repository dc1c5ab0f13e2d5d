// Point-set assignment: the one-to-one pairing of least total Euclidean
// distance between two pixel lists.
#pragma once

#include <cstddef>
#include <vector>

#include "point.hpp"

namespace glimmora {

struct Assignment {
    std::vector<std::size_t> rows;  // indices into the first list, ascending
    std::vector<std::size_t> cols;  // their partners in the second list
};

Assignment solve(const Points& points1, const Points& points2);

}  // namespace glimmora
