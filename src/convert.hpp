// Conversions between Python objects and the native records: arguments in
// (each returns its value or a pending error, never a half-set exception),
// results out (new objects, created at their final size).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "pending_error.hpp"
#include "point.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace glimmora {

using Indices = std::vector<std::size_t>;

// The memory that one call may reserve up front on the word of the lengths
// that its sequences report, shared by every list the call converts. A
// length is only a hint: a sequence may claim far more than it yields, and
// any number of inner groups may each claim it. Once the budget is spent,
// lists grow as they are filled.
class Reservations {
public:
    // How many elements of `size` bytes to reserve for a list that reports
    // `length`; the bytes are taken from what is left.
    std::size_t take(std::size_t length, std::size_t size) {
        std::size_t count = std::min(length, left_ / size);
        left_ -= count * size;
        return count;
    }

private:
    std::size_t left_ = std::size_t{64} << 20;  // bytes
};

Result<Points> to_points(PyObject* o, Reservations& reservations);
Result<Groups> to_groups(PyObject* o, Reservations& reservations);
Result<PointPairs> to_pairs(PyObject* o, Reservations& reservations);
Result<float> to_single(PyObject* o);

Ref from_points(const Points& points);
Ref from_groups(const Groups& groups);
Ref from_group_pairs(const GroupPairs& pairs);
Ref from_assignment(const Indices& rows, const Indices& cols);

}  // namespace glimmora
