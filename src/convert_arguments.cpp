// Argument conversion: Python objects in, the native records out. Every
// call into the interpreter may run the caller's Python code; a failure is
// fetched at once and returned as a pending error, so exactly one exception
// survives.
#include "convert.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "known_ints.hpp"
#include "texts.hpp"
#include "tuple_points.hpp"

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

// The three names a Point is read by, looked up once per call rather than
// per read. Not a function-local static: making a name may fail and print
// the error through sys.excepthook, which may call the module again while
// the static's initialiser is still running.
struct PointNames {
    PyObject* x = interned(Name::x);
    PyObject* y = interned(Name::y);
    PyObject* color = interned(Name::color);
};

// What one call's argument conversions keep while they read: the known
// ints, the named-tuple types checked, the names.
struct CallCaches {
    KnownInts ints;
    TupleFields tuples;
    PointNames names;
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

inline Result<std::uint8_t> to_channel(PyObject* o, CallCaches& caches) {
    std::uint8_t byte;
    if (caches.ints.find(o, byte)) return byte;
    if (Py_TYPE(o) != &PyLong_Type) caches.tuples.python_may_run();  // __index__
    return other_channel(o);
}

// Reads three channels; `item(k)` returns a new reference or NULL.
template <typename Item>
Result<bool> read_channels(std::uint8_t (&color)[3], Item item, CallCaches& caches) {
    for (int k = 0; k < 3; ++k) {
        Ref value = item(k);
        if (!value) return fetch_error();
        GLIMMORA_TRY(channel, to_channel(value.get(), caches));
        color[k] = channel;
    }
    return true;
}

// Inlined into both Point readers: a call would add to every Point's cost.
[[gnu::always_inline]] inline Result<bool> to_color(PyObject* o, std::uint8_t (&color)[3],
                                                    CallCaches& caches) {
    if (Py_TYPE(o) == &PyTuple_Type) {
        // A tuple's items cannot change while we read them, so borrowing
        // them gives what PySequence_GetItem would; the tuple, held by the
        // caller, keeps them alive without references of our own.
        Py_ssize_t length = PyTuple_Size(o);
        if (length != 3) return wrong_length(length);
        for (Py_ssize_t k = 0; k < 3; ++k) {
            GLIMMORA_TRY(channel, to_channel(PyTuple_GetItem(o, k), caches));
            color[k] = channel;
        }
        return true;
    }
    // A list's length and items are read without Python code; anything else
    // may run some.
    if (Py_TYPE(o) != &PyList_Type) caches.tuples.python_may_run();
    if (!PySequence_Check(o)) return type_mismatch(o, "Sequence");
    Py_ssize_t length = PySequence_Size(o);
    if (length < 0) return fetch_error();
    if (length != 3) return wrong_length(length);
    return read_channels(color, [o](int k) { return Ref::steal(PySequence_GetItem(o, k)); }, caches);
}

// x and y, read alike: a failed read is passed on unchanged, a failed
// conversion of the value becomes the field error. The loop is unrolled, so
// that it costs what two copies of its body cost; kept as a loop, or made a
// helper returning a Result, it cost more.
struct ChannelField {
    PyObject* PointNames::*name;
    const char* field;
    std::uint8_t Point::*member;
};
constexpr ChannelField channel_fields[] = {{&PointNames::x, "x", &Point::x}, {&PointNames::y, "y", &Point::y}};

Result<Point> to_point_by_attribute(PyObject* o, CallCaches& caches) {
    Point p;
    const PointNames& names = caches.names;
    caches.tuples.python_may_run();  // the reads, and the releases of what they give
#pragma GCC unroll 2
    for (const ChannelField& f : channel_fields) {
        Ref value = Ref::steal(PyObject_GetAttr(o, names.*f.name));
        if (!value) return fetch_error();
        auto channel = to_channel(value.get(), caches);
        if (!channel.ok()) return field_error(f.field, std::move(channel.error()));
        p.*f.member = channel.value();
    }
    Ref color = Ref::steal(PyObject_GetAttr(o, names.color));
    if (!color) return fetch_error();
    auto converted = to_color(color.get(), p.color, caches);
    if (!converted.ok()) return field_error("color", std::move(converted.error()));
    return p;
}

// A Point of a confirmed type whose five channels are known ints in a
// plain tuple: no step of it runs Python code, so a miss anywhere leaves
// nothing changed and the Point is read again field by field.
inline bool known_tuple_point(PyObject* o, Point& p, CallCaches& caches) {
    PyObject* color = caches.tuples.confirmed_color(o);
    if (color == nullptr) return false;
    if (Py_TYPE(color) != &PyTuple_Type || PyTuple_Size(color) != 3) return false;
    KnownInts& ints = caches.ints;
    return ints.find(PyTuple_GetItem(o, 0), p.x) && ints.find(PyTuple_GetItem(o, 1), p.y) &&
           ints.find(PyTuple_GetItem(color, 0), p.color[0]) &&
           ints.find(PyTuple_GetItem(color, 1), p.color[1]) &&
           ints.find(PyTuple_GetItem(color, 2), p.color[2]);
}

// Each field is read from the tuple when the Point's type allows it at that
// moment, else by attribute. Any other object is read by attribute as a
// whole, without asking per field.
[[gnu::noinline]] Result<Point> to_point_by_field(PyObject* o, CallCaches& caches) {
    Point p;
    if (!caches.tuples.may_hold(o)) return to_point_by_attribute(o, caches);
    const PointNames& names = caches.names;
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
        const ChannelField& f = channel_fields[k];
        Ref read;
        PyObject* value = caches.tuples.item(o, k);
        if (value == nullptr) {
            caches.tuples.python_may_run();
            read = Ref::steal(PyObject_GetAttr(o, names.*f.name));
            if (!read) return fetch_error();
            value = read.get();
        }
        auto channel = to_channel(value, caches);
        if (!channel.ok()) return field_error(f.field, std::move(channel.error()));
        p.*f.member = channel.value();
    }
    Ref read;
    PyObject* color = caches.tuples.item(o, 2);
    if (color == nullptr) {
        caches.tuples.python_may_run();
        read = Ref::steal(PyObject_GetAttr(o, names.color));
        if (!read) return fetch_error();
        color = read.get();
    }
    auto converted = to_color(color, p.color, caches);
    if (!converted.ok()) return field_error("color", std::move(converted.error()));
    return p;
}

inline bool known_pair(PyObject* o, PointPair& pair, CallCaches& caches) {
    return Py_TYPE(o) == &PyTuple_Type && PyTuple_Size(o) == 2 &&
           known_tuple_point(PyTuple_GetItem(o, 0), pair.start, caches) &&
           known_tuple_point(PyTuple_GetItem(o, 1), pair.end, caches);
}

Result<PointPair> to_pair(PyObject* o, CallCaches& caches) {
    // A plain tuple (what zip makes) needs no call to know it is one.
    if (Py_TYPE(o) != &PyTuple_Type && !has_type_flag(o, Py_TPFLAGS_TUPLE_SUBCLASS))
        return type_mismatch(o, "PyTuple");
    Py_ssize_t length = PyTuple_Size(o);
    if (length != 2) return wrong_pair_length(length);
    // Items come from the tuple's own storage, never a subclass's
    // __getitem__; the iteration's reference keeps the tuple alive.
    PointPair pair;
    PyObject* start = PyTuple_GetItem(o, 0);
    if (!known_tuple_point(start, pair.start, caches)) {
        GLIMMORA_TRY(point, to_point_by_field(start, caches));
        pair.start = point;
    }
    PyObject* end = PyTuple_GetItem(o, 1);
    if (!known_tuple_point(end, pair.end, caches)) {
        GLIMMORA_TRY(point, to_point_by_field(end, caches));
        pair.end = point;
    }
    return pair;
}

// The length is a hint for the reservation only; the elements are the ones
// iteration yields.
// `known(item, value)` converts an item without any step that may run
// Python code, or returns false having changed nothing (nullptr: none);
// `convert(item)` converts any item.
template <typename T, typename Known, typename Convert>
Result<std::vector<T>> to_list(PyObject* o, CallCaches& caches, Reservations& reservations,
                               Known known, Convert convert) {
    if (has_type_flag(o, Py_TPFLAGS_UNICODE_SUBCLASS)) return str_refused();
    if (!PySequence_Check(o)) return type_mismatch(o, "Sequence");
    bool list = Py_TYPE(o) == &PyList_Type;
    bool tuple = Py_TYPE(o) == &PyTuple_Type;
    if (!list && !tuple) caches.tuples.python_may_run();  // __len__, __iter__, __next__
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
    // What their iteration does, without the iterator: read item k while k
    // is below the current length (conversion code may change a list).
    auto each = [&](auto size, auto get) -> Result<bool> {
        // The length changes only by Python code: read again after an item
        // that may have run some.
        Py_ssize_t length = size(o);
        for (Py_ssize_t k = 0; k < length; ++k) {
            Ref item;
            if constexpr (!std::is_same_v<Known, std::nullptr_t>) {
                // Without Python code the list cannot let the item go, so it
                // needs no reference of ours.
                PyObject* borrowed = get(o, k);
                T known_value;
                if (known(borrowed, known_value)) {
                    out.push_back(std::move(known_value));
                    continue;
                }
                if (caches.tuples.made_error()) {
                    // The attempt made an error (a tuple too short), which
                    // may have started the collector: item k afresh.
                    length = size(o);
                    if (k >= length) break;
                    borrowed = get(o, k);
                }
                item = Ref::borrow(borrowed);
            } else {
                item = Ref::borrow(get(o, k));
            }
            std::uint64_t runs = caches.tuples.runs();
            {
                GLIMMORA_TRY(value, convert(item.get()));
                out.push_back(std::move(value));
            }
            // Code that ran may have taken the item out of the list, and
            // releasing it may run its finaliser, which may change the list:
            // released before the length is read.
            if (caches.tuples.runs() != runs) caches.tuples.python_may_run();
            item = Ref();
            length = size(o);
        }
        return true;
    };
    if (list || tuple) {
        auto done = list ? each(PyList_Size, PyList_GetItem) : each(PyTuple_Size, PyTuple_GetItem);
        if (!done.ok()) return std::move(done.error());
        return out;
    }
    {
        Ref iterator = Ref::steal(PyObject_GetIter(o));
        if (!iterator) return fetch_error();
        // Every step below may run Python code, which was counted above; no
        // item is read from a tuple before the next Point's type is confirmed.
        while (PyObject* raw = PyIter_Next(iterator.get())) {
            Ref item = Ref::steal(raw);
            GLIMMORA_TRY(value, convert(item.get()));
            out.push_back(std::move(value));
            caches.tuples.python_may_run();  // the item's release, the next __next__
        }
        if (PyErr_Occurred()) return fetch_error();
    }
    return out;
}

Result<Points> points_with(PyObject* o, CallCaches& caches, Reservations& reservations) {
    return to_list<Point>(
        o, caches, reservations,
        [&caches](PyObject* item, Point& p) { return known_tuple_point(item, p, caches); },
        [&caches](PyObject* item) { return to_point_by_field(item, caches); });
}

}  // namespace

Result<Points> to_points(PyObject* o, Reservations& reservations) {
    CallCaches caches;
    return points_with(o, caches, reservations);
}

Result<Groups> to_groups(PyObject* o, Reservations& reservations) {
    CallCaches caches;
    return to_list<Points>(
        o, caches, reservations, nullptr,
        [&](PyObject* item) { return points_with(item, caches, reservations); });
}

Result<PointPairs> to_pairs(PyObject* o, Reservations& reservations) {
    CallCaches caches;
    return to_list<PointPair>(
        o, caches, reservations,
        [&caches](PyObject* item, PointPair& pair) { return known_pair(item, pair, caches); },
        [&caches](PyObject* item) { return to_pair(item, caches); });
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

}  // namespace glimmora
