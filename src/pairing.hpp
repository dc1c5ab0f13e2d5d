// Group pairing: every group of `larger` goes to the group of `smaller`
// whose integer centre lies nearest.
#pragma once

#include "point.hpp"

namespace glimmora {

// Pairs in ascending order of the smaller index, so that equal inputs give
// equal outputs.
GroupPairs pair_groups(Groups smaller, Groups larger);

}  // namespace glimmora
