// Result building: the native results out as new Python lists, tuples and
// ints, each created at its final size. A creating call that fails ends the
// call with the internal failure "Python API call failed".
#include "convert.hpp"

#include <cstdint>
#include <utility>

namespace glimmora {

namespace {

// The ints 0-255 of one result, each made once with PyLong_FromLong (which
// hands out the same cached object every time anyway) and then shared.
class ByteInts {
public:
    PyObject* operator[](std::uint8_t value) {
        Ref& slot = ints_[value];
        if (!slot) slot = GLIMMORA_NEW(PyLong_FromLong(value));
        return slot.get();
    }

private:
    Ref ints_[256];
};

Ref point_tuple(const Point& p, ByteInts& ints) {
    Ref color = GLIMMORA_NEW(PyTuple_Pack(3, ints[p.color[0]], ints[p.color[1]], ints[p.color[2]]));
    // Tuples of ints cannot be part of a reference cycle; the collector
    // would untrack them itself on its next pass over them. Doing it now
    // spares every collection during a large result from visiting them.
    PyObject_GC_UnTrack(color.get());
    Ref tuple = GLIMMORA_NEW(PyTuple_Pack(3, ints[p.x], ints[p.y], color.get()));
    PyObject_GC_UnTrack(tuple.get());
    return tuple;
}

template <typename T, typename Make>
Ref new_list(const std::vector<T>& items, Make make) {
    Ref list = GLIMMORA_NEW(PyList_New(static_cast<Py_ssize_t>(items.size())));
    // A long list is kept out of the collector's sight while it is filled:
    // every collection that the items' allocations set off (one in 700)
    // would walk all of it, and nothing but this code can reach it yet.
    // For short lists the two calls cost more than they save.
    bool hidden = items.size() >= 256;
    if (hidden) PyObject_GC_UnTrack(list.get());
    Py_ssize_t k = 0;
    for (const T& item : items) PyList_SetItem(list.get(), k++, make(item).release());
    if (hidden) PyObject_GC_Track(list.get());
    return list;
}

Ref point_list(const Points& points, ByteInts& ints) {
    return new_list(points, [&ints](const Point& p) { return point_tuple(p, ints); });
}

}  // namespace

Ref from_points(const Points& points) {
    ByteInts ints;
    return point_list(points, ints);
}

Ref from_groups(const Groups& groups) {
    ByteInts ints;
    return new_list(groups, [&ints](const Points& group) { return point_list(group, ints); });
}

Ref from_group_pairs(const GroupPairs& pairs) {
    ByteInts ints;
    return new_list(pairs, [&ints](const std::pair<Points, Points>& pair) {
        Ref tuple = GLIMMORA_NEW(PyTuple_New(2));
        PyTuple_SetItem(tuple.get(), 0, point_list(pair.first, ints).release());
        PyTuple_SetItem(tuple.get(), 1, point_list(pair.second, ints).release());
        return tuple;
    });
}

Ref from_assignment(const Indices& rows, const Indices& cols) {
    Ref tuple = GLIMMORA_NEW(PyTuple_New(2));
    auto indices = [](const Indices& list) {
        return new_list(list, [](std::size_t index) {
            return GLIMMORA_NEW(PyLong_FromUnsignedLongLong(index));
        });
    };
    PyTuple_SetItem(tuple.get(), 0, indices(rows).release());
    PyTuple_SetItem(tuple.get(), 1, indices(cols).release());
    return tuple;
}

}  // namespace glimmora
