// Conversions between Python objects and the native records: arguments in
// (each returns its value or a pending error, never a half-set exception),
// results out (new objects, created at their final size).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "point.hpp"
#include "python.hpp"

namespace glimmora {

using Points = std::vector<Point>;
using Groups = std::vector<Points>;
using PointPairs = std::vector<PointPair>;
using GroupPairs = std::vector<std::pair<Points, Points>>;
using Indices = std::vector<std::size_t>;

Result<Points> to_points(PyObject* o);
Result<Groups> to_groups(PyObject* o);
Result<PointPairs> to_pairs(PyObject* o);
Result<float> to_single(PyObject* o);

Ref from_points(const Points& points);
Ref from_groups(const Groups& groups);
Ref from_group_pairs(const GroupPairs& pairs);
Ref from_assignment(const Indices& rows, const Indices& cols);

}  // namespace glimmora
