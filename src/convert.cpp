// Argument and result conversions. Every call into the interpreter may run
// the caller's Python code; a failure is fetched at once and returned as a
// pending error, so exactly one exception survives.
#include "convert.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "texts.hpp"

namespace glimmora {

namespace {

[[gnu::cold]] PendingError out_of_range() {
    return PendingError(PyExc_OverflowError, "out of range integral type conversion attempted");
}

[[gnu::cold]] PendingError field_error(const char* field, PendingError cause) {
    cause.normalize();
    return PendingError(PyExc_TypeError, std::string("failed to extract field Point.") + field,
                        Ref::borrow(cause.value()));
}

[[gnu::cold]] PendingError wrong_length(Py_ssize_t length) {
    return PendingError(PyExc_ValueError,
                        "expected a sequence of length 3 (got " + std::to_string(length) + ")");
}

[[gnu::cold]] PendingError wrong_pair_length(Py_ssize_t length) {
    return PendingError(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " +
                                              std::to_string(length));
}

[[gnu::cold]] PendingError str_refused() {
    return PendingError(PyExc_TypeError, "Can't convert a 'str' into a list");
}

// Recognises the interpreter's cached int objects 0-255 by address, so that
// most channels need no call at all. The table holds its own references, so
// an address in it always means that object; any other object takes the
// general path. It is filled only once a conversion has read enough values
// to repay the 256 lookups that fill it. Converting 65,536 points it saves
// 10-20 % on x86-64 (CPython 3.9 and 3.13) and 11-17 % on armhf under qemu,
// against calling PyLong_AsLong for every channel.
//
// The cached ints lie close together (one array, or nearby blocks of the
// object allocator), so a run of their address bits names a slot for each,
// with no hash and no probing: 6 instead of 28 x86-64 instructions per
// channel. The few that share a slot with another (4 of 256 under CPython
// 3.9 on x86-64, none on armhf) are looked for in a short list, only on a
// miss.
class KnownInts {
public:
    bool find(PyObject* o, std::uint8_t& value) {
        if (!filled_ && !fill()) return false;
        std::size_t k = (reinterpret_cast<std::uintptr_t>(o) >> shift_) % slots;
        if (keys_[k] == o) {
            value = values_[k];
            return true;
        }
        for (int j = 0; j < spilled_; ++j) {
            if (spill_[j] == o) {
                value = spill_values_[j];
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t slots = 1024;
    static constexpr int spill_room = 16;
    static constexpr int reads_before_filling = 64;

    bool fill() {
        if (++reads_ < reads_before_filling) return false;
        for (int v = 0; v < 256; ++v) {
            owned_[v] = Ref::steal(PyLong_FromLong(v));
            if (!owned_[v]) PyErr_Clear();  // not knowing an int only costs a call
        }
        filled_ = true;
        // The run of bits that leaves the fewest ints without a slot.
        unsigned best_shift = 3;
        int best = 257;
        for (unsigned shift = 3; shift <= 8 && best > 0; ++shift) {
            int spilled = place(shift);
            if (spilled < best) {
                best = spilled;
                best_shift = shift;
            }
        }
        shift_ = best_shift;
        place(shift_);
        return true;
    }

    // Gives every int its slot, or a place in the spill list while there is
    // room (an int with neither stays unknown); returns how many did not get
    // a slot.
    int place(unsigned shift) {
        std::fill(std::begin(keys_), std::end(keys_), nullptr);
        spilled_ = 0;
        int collided = 0;
        for (int v = 0; v < 256; ++v) {
            PyObject* i = owned_[v].get();
            if (i == nullptr) continue;
            std::size_t k = (reinterpret_cast<std::uintptr_t>(i) >> shift) % slots;
            if (keys_[k] == nullptr) {
                keys_[k] = i;
                values_[k] = static_cast<std::uint8_t>(v);
                continue;
            }
            ++collided;
            if (spilled_ < spill_room) {
                spill_[spilled_] = i;
                spill_values_[spilled_++] = static_cast<std::uint8_t>(v);
            }
        }
        return collided;
    }

    // Written by fill(), never read before.
    PyObject* keys_[slots];
    std::uint8_t values_[slots];
    PyObject* spill_[spill_room];
    std::uint8_t spill_values_[spill_room];
    Ref owned_[256];
    int reads_ = 0;
    int spilled_ = 0;
    unsigned shift_ = 0;
    bool filled_ = false;
};

// Any object other than a known int: ints, bools and anything with
// __index__.
[[gnu::noinline]] Result<std::uint8_t> other_channel(PyObject* o) {
    long value;
    if (Py_TYPE(o) == &PyLong_Type) {
        // PyNumber_Index would hand back the same object.
        value = PyLong_AsLong(o);
    } else {
        Ref index = Ref::steal(PyNumber_Index(o));
        if (!index) return fetch_error();
        value = PyLong_AsLong(index.get());
    }
    if (value == -1 && PyErr_Occurred()) return fetch_error();
    if (value < 0 || value > 255) return out_of_range();
    return static_cast<std::uint8_t>(value);
}

inline Result<std::uint8_t> to_channel(PyObject* o, KnownInts& known) {
    std::uint8_t byte;
    if (known.find(o, byte)) return byte;
    return other_channel(o);
}

// Reads three channels; `item(k)` returns a new reference or NULL.
template <typename Item>
Result<bool> read_channels(std::uint8_t (&color)[3], Item item, KnownInts& known) {
    for (int k = 0; k < 3; ++k) {
        Ref value = item(k);
        if (!value) return fetch_error();
        GLIMMORA_TRY(channel, to_channel(value.get(), known));
        color[k] = channel;
    }
    return true;
}

Result<bool> to_color(PyObject* o, std::uint8_t (&color)[3], KnownInts& known) {
    if (Py_TYPE(o) == &PyTuple_Type) {
        // A tuple's items cannot change while we read them, so borrowing
        // them gives what PySequence_GetItem would; the tuple, held by the
        // caller, keeps them alive without references of our own.
        Py_ssize_t length = PyTuple_Size(o);
        if (length != 3) return wrong_length(length);
        for (Py_ssize_t k = 0; k < 3; ++k) {
            GLIMMORA_TRY(channel, to_channel(PyTuple_GetItem(o, k), known));
            color[k] = channel;
        }
        return true;
    }
    if (!PySequence_Check(o)) return type_mismatch(o, "Sequence");
    Py_ssize_t length = PySequence_Size(o);
    if (length < 0) return fetch_error();
    if (length != 3) return wrong_length(length);
    return read_channels(color, [o](int k) { return Ref::steal(PySequence_GetItem(o, k)); }, known);
}

// The three names a Point is read by, looked up once: interned() per read
// costs 12 x86-64 instructions, 36 of the 835 that a named-tuple Point took.
struct PointNames {
    PyObject* x;
    PyObject* y;
    PyObject* color;
};

const PointNames& point_names() {
    static const PointNames names{interned(Name::x), interned(Name::y), interned(Name::color)};
    return names;
}

// x and y, read alike: a failed read is passed on unchanged, a failed
// conversion of the value becomes the field error. Unrolled, the loop costs
// what two copies of its body cost (callgrind: within 0.02 % converting 4,096
// points); as a loop it cost 0.4-0.7 %, as a helper returning a Result 0.7-6 %.
struct ChannelField {
    PyObject* PointNames::*name;
    const char* field;
    std::uint8_t Point::*member;
};
constexpr ChannelField channel_fields[] = {{&PointNames::x, "x", &Point::x}, {&PointNames::y, "y", &Point::y}};

Result<Point> to_point(PyObject* o, KnownInts& known) {
    Point p;
    const PointNames& names = point_names();
#pragma GCC unroll 2
    for (const ChannelField& f : channel_fields) {
        Ref value = Ref::steal(PyObject_GetAttr(o, names.*f.name));
        if (!value) return fetch_error();
        auto channel = to_channel(value.get(), known);
        if (!channel.ok()) return field_error(f.field, std::move(channel.error()));
        p.*f.member = channel.value();
    }
    Ref color = Ref::steal(PyObject_GetAttr(o, names.color));
    if (!color) return fetch_error();
    auto converted = to_color(color.get(), p.color, known);
    if (!converted.ok()) return field_error("color", std::move(converted.error()));
    return p;
}

Result<PointPair> to_pair(PyObject* o, KnownInts& known) {
    if (!has_type_flag(o, Py_TPFLAGS_TUPLE_SUBCLASS)) return type_mismatch(o, "PyTuple");
    Py_ssize_t length = PyTuple_Size(o);
    if (length != 2) return wrong_pair_length(length);
    // Items come from the tuple's own storage, never a subclass's
    // __getitem__; the iteration's reference keeps the tuple alive.
    GLIMMORA_TRY(start, to_point(PyTuple_GetItem(o, 0), known));
    GLIMMORA_TRY(end, to_point(PyTuple_GetItem(o, 1), known));
    return PointPair{start, end};
}

// The length is a hint for the reservation only; the elements are the ones
// iteration yields.
template <typename T, typename Convert>
Result<std::vector<T>> to_list(PyObject* o, Reservations& reservations, Convert convert) {
    if (has_type_flag(o, Py_TPFLAGS_UNICODE_SUBCLASS)) return str_refused();
    if (!PySequence_Check(o)) return type_mismatch(o, "Sequence");
    Py_ssize_t hint = PySequence_Size(o);
    if (hint < 0) {
        PyErr_Clear();
        hint = 0;
    }
    std::vector<T> out;
    if (static_cast<std::size_t>(hint) >
        static_cast<std::size_t>(std::numeric_limits<Py_ssize_t>::max()) / sizeof(T))
        GLIMMORA_FAIL("capacity overflow");
    out.reserve(reservations.take(static_cast<std::size_t>(hint), sizeof(T)));
    if (Py_TYPE(o) == &PyList_Type) {
        // What list iteration does, without the iterator: read item k while
        // k is below the current length (conversion code may change it).
        for (Py_ssize_t k = 0; k < PyList_Size(o); ++k) {
            Ref item = Ref::borrow(PyList_GetItem(o, k));
            GLIMMORA_TRY(value, convert(item.get()));
            out.push_back(std::move(value));
        }
        return out;
    }
    Ref iterator = Ref::steal(PyObject_GetIter(o));
    if (!iterator) return fetch_error();
    while (PyObject* raw = PyIter_Next(iterator.get())) {
        Ref item = Ref::steal(raw);
        GLIMMORA_TRY(value, convert(item.get()));
        out.push_back(std::move(value));
    }
    if (PyErr_Occurred()) return fetch_error();
    return out;
}

// Pieces of results; each creating call that fails ends the call with the
// internal failure "Python API call failed".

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
    Py_ssize_t k = 0;
    for (const T& item : items) PyList_SetItem(list.get(), k++, make(item).release());
    return list;
}

Ref point_list(const Points& points, ByteInts& ints) {
    return new_list(points, [&ints](const Point& p) { return point_tuple(p, ints); });
}

Result<Points> points_with(PyObject* o, Reservations& reservations, KnownInts& known) {
    return to_list<Point>(o, reservations,
                          [&known](PyObject* item) { return to_point(item, known); });
}

}  // namespace

Result<Points> to_points(PyObject* o, Reservations& reservations) {
    KnownInts known;
    return points_with(o, reservations, known);
}

Result<Groups> to_groups(PyObject* o, Reservations& reservations) {
    KnownInts known;
    return to_list<Points>(o, reservations, [&](PyObject* item) {
        return points_with(item, reservations, known);
    });
}

Result<PointPairs> to_pairs(PyObject* o, Reservations& reservations) {
    KnownInts known;
    return to_list<PointPair>(o, reservations,
                              [&known](PyObject* item) { return to_pair(item, known); });
}

Result<float> to_single(PyObject* o) {
    double value = PyFloat_AsDouble(o);
    if (value == -1.0 && PyErr_Occurred()) return fetch_error();
    // Narrow to nearest, ties to even, without the undefined out-of-range
    // conversion: from FLT_MAX plus half an ulp on, the value rounds to an
    // infinity (FLT_MAX has an odd significand, so the tie goes up too).
    constexpr double overflow = 0x1.ffffffp127;
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value >= overflow) return std::numeric_limits<float>::infinity();
    if (value <= -overflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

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
