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
#include <optional>
#include <type_traits>
#include <utility>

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
    [[gnu::always_inline]] bool find(PyObject* o, std::uint8_t& value) {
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

    [[gnu::noinline]] bool fill() {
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

// Reads x, y and color of a Point whose type finds them as its tuple's own
// items 0, 1 and 2 (named tuples, typing.NamedTuple, their subclasses)
// straight from the tuple: the same objects that the attribute reads give,
// without the interpreter's attribute lookup. In a list of 65,536, a
// named-tuple Point took 617 x86-64 instructions read by attribute and takes
// 215 so (callgrind, CPython 3.9); other Points take 10 more (1 %).
//
// For a tuple subclass T the attribute read is exactly the item when
//  - T's tp_getattro is the generic one (no __getattribute__ or __getattr__
//    of its own or of a base), which finds the name in the dictionaries of
//    T.__mro__, in order;
//  - what it finds there is a collections._tuplegetter, a data descriptor,
//    so no instance dictionary can shadow it, which applied to a tuple gives
//    the item of its index (past the end the read raises IndexError, so
//    short tuples are read by attribute);
//  - T's metaclass, and that of every class of T.__mro__ whose dictionary
//    the check reads, is exactly type, so that T.__mro__ and C.__dict__
//    are what the generic lookup walks;
//  - those dictionaries hold only exact str keys, so that looking a name up
//    in them compares strings and runs no Python code.
// Any other type is read by attribute, always.
//
// Python code can change all of that (P.x = property(...), __bases__, a
// new __getattribute__). So the check holds only until the next step that
// may run Python code (a callback, a release that may be an object's last
// reference, an allocation that may start the collector): every such step
// first counts a run, and an item is read only if its type was confirmed
// after the last run. Confirming again allocates nothing, looks names up
// only in dictionaries of str keys and compares only what the first check
// found, so nothing can run between it and the read.
// The check is made per call; a few types are remembered within it.
class TupleFields {
public:
    // Item k (0 x, 1 y, 2 color) of o, borrowed, or nullptr when o's
    // attribute must be read.
    PyObject* item(PyObject* o, int k) {
        PyTypeObject* type = Py_TYPE(o);
        if (type == ready_type_ && k < PyTuple_Size(o)) return PyTuple_GetItem(o, k);
        if (type == other_type_) return nullptr;
        if (type == sighted_ && ++sightings_ < check_after) return nullptr;  // not checked yet
        return item_slowly(o, k);
    }

    // Item 2 (color) of o when all three items of o can be read now, with
    // no step between (what item() says for each, when it says so without
    // work), else nullptr.
    PyObject* ready(PyObject* o) {
        if (Py_TYPE(o) != ready_type_) return nullptr;
        // Asking for the item spares asking for the length: only a tuple
        // made short on purpose has no item 2.
        PyObject* color = PyTuple_GetItem(o, 2);
        if (color == nullptr) {
            python_may_run();  // the IndexError made and dropped
            PyErr_Clear();
            made_error_ = true;
        }
        return color;
    }

    // Whether ready() made an error since last asked.
    bool made_error() { return std::exchange(made_error_, false); }

    // False for an object whose fields are always read by attribute.
    bool may_hold(PyObject* o) {
        if (Py_TYPE(o) == other_type_) return false;
        if (has_type_flag(o, Py_TPFLAGS_TUPLE_SUBCLASS)) return true;
        other_type_ = Py_TYPE(o);
        return false;
    }

    // Called before every step that may run Python code.
    void python_may_run() {
        ++runs_;
        ready_type_ = nullptr;
    }
    std::uint64_t runs() const { return runs_; }

private:
    static constexpr int remembered = 4;  // types per call
    static constexpr int max_depth = 8;   // classes of __mro__ searched
    static constexpr int check_after = 3 * 48;  // reads of a type's fields before it is checked

    struct Checked {
        // Declared, so that std::optional sees it constructible inside the
        // class (Clang decides that before it reads the initialisers).
        Checked() {}
        Ref type;
        bool usable = false;
        std::uint64_t confirmed_at = 0;  // the runs when last confirmed, if usable
        Ref mro;
        Ref dicts[max_depth];  // mapping proxies of mro[0], mro[1], ...
        int depth = 0;
        Py_ssize_t sizes[max_depth] = {};  // of dicts[0], dicts[1], ... when checked
        Ref getters[3];  // found for x, y, color
        int holder[3] = {};  // the index of the dictionary holding each
    };

    [[gnu::noinline]] PyObject* item_slowly(PyObject* o, int k) {
        PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
        Checked* c = nullptr;
        for (auto& r : checked_)
            if (r && r->type.get() == type) c = &*r;
        if (c == nullptr) {
            // The check costs about what reading 45 Points by attribute
            // does (x86-64: 18,000 instructions), so a type is checked
            // once a call has read that many of it: the morph's thousands
            // of solves of a few Points each were 1.5 times as costly
            // with the check made at once.
            if (Py_TYPE(o) != sighted_) {
                sighted_ = Py_TYPE(o);
                sightings_ = 1;
                return nullptr;
            }
            std::optional<Checked>& slot = checked_[next_];
            next_ = (next_ + 1) % remembered;
            python_may_run();  // releasing what the slot held, and the check, may
            c = &slot.emplace();
            c->type = Ref::borrow(type);
            c->usable = check(*c);
        }
        if (c->usable && c->confirmed_at != runs_) {
            c->usable = confirm(*c);  // else changed by Python code: by attribute from now on
            if (c->usable) c->confirmed_at = runs_;
        }
        if (!c->usable) {
            other_type_ = Py_TYPE(o);
            return nullptr;
        }
        ready_type_ = Py_TYPE(o);
        if (k >= PyTuple_Size(o)) return nullptr;
        return PyTuple_GetItem(o, k);
    }

    static PyObject* name_of(int k) {
        return interned(k == 0 ? Name::x : k == 1 ? Name::y : Name::color);
    }

    static bool generic_lookup(PyObject* type) {
        auto* t = reinterpret_cast<PyTypeObject*>(type);
        // PyType_GetSlot takes only heap types under CPython 3.9.
        return (PyType_GetFlags(t) & Py_TPFLAGS_HEAPTYPE) != 0 &&
               Py_TYPE(type) == &PyType_Type &&
               PyType_GetSlot(t, Py_tp_getattro) ==
                   reinterpret_cast<void*>(&PyObject_GenericGetAttr);
    }

    // Finds where T's lookup finds each name and that it is the right
    // item's getter. May run Python code (the collector); a failed step
    // only means reading by attribute.
    bool check(Checked& c) {
        if (!generic_lookup(c.type.get())) return false;
        c.mro = Ref::steal(PyObject_GetAttr(c.type.get(), interned(Name::mro)));
        if (!c.mro || Py_TYPE(c.mro.get()) != &PyTuple_Type) return cleared();
        Py_ssize_t classes = PyTuple_Size(c.mro.get());
        for (int k = 0; k < 3; ++k) {
            PyObject* name = name_of(k);
            for (int j = 0;; ++j) {
                if (j == c.depth) {
                    if (j == max_depth || j >= classes) return false;
                    PyObject* base = PyTuple_GetItem(c.mro.get(), j);
                    if (Py_TYPE(base) != &PyType_Type) return false;
                    c.dicts[j] = Ref::steal(PyObject_GetAttr(base, interned(Name::dict)));
                    if (!c.dicts[j]) return cleared();
                    ++c.depth;
                    if (!only_str_keys(c.dicts[j].get(), c.sizes[j])) return false;
                }
                int found = PySequence_Contains(c.dicts[j].get(), name);
                if (found < 0) return cleared();
                if (found == 0) continue;
                c.getters[k] = Ref::steal(PyObject_GetItem(c.dicts[j].get(), name));
                if (!c.getters[k]) return cleared();
                c.holder[k] = j;
                break;
            }
            if (!is_getter_of(c.getters[k].get(), k, c.type.get())) return false;
        }
        return true;
    }

    // Whether T's lookup still finds what check() found; allocates nothing.
    bool confirm(const Checked& c) {
        if (!generic_lookup(c.type.get())) return false;
        {
            Ref mro = Ref::steal(PyObject_GetAttr(c.type.get(), interned(Name::mro)));
            if (mro.get() != c.mro.get()) return mro ? false : cleared();
        }  // c.mro holds it too: this release frees nothing
        // A dictionary of the same size still holds only str keys, unless
        // a key was swapped behind the type's back (gc.get_referents).
        for (int j = 0; j < c.depth; ++j) {
            Py_ssize_t size = PyObject_Size(c.dicts[j].get());
            if (size != c.sizes[j]) return size < 0 ? cleared() : false;
        }
        for (int k = 0; k < 3; ++k) {
            PyObject* name = name_of(k);
            for (int j = 0; j < c.holder[k]; ++j) {
                int found = PySequence_Contains(c.dicts[j].get(), name);
                if (found != 0) return found < 0 ? cleared() : false;
            }
            Ref getter = Ref::steal(PyObject_GetItem(c.dicts[c.holder[k]].get(), name));
            if (getter.get() != c.getters[k].get()) return getter ? false : cleared();
        }
        return true;
    }

    // Whether every key of a class's dictionary is an exact str, whose
    // comparison with a name runs no Python code (any other key's __eq__
    // would run during a lookup whose hash it shares); `size` is set to the
    // dictionary's size.
    static bool only_str_keys(PyObject* dict, Py_ssize_t& size) {
        Ref keys = Ref::steal(PyMapping_Keys(dict));
        if (!keys) return cleared();
        size = PyList_Size(keys.get());
        for (Py_ssize_t k = 0; k < size; ++k)
            if (Py_TYPE(PyList_GetItem(keys.get(), k)) != &PyUnicode_Type) return false;
        return PyObject_Size(dict) == size;
    }

    static bool cleared() {
        PyErr_Clear();
        return false;
    }

    // Whether d is a tuplegetter whose item applied to a tuple is item k,
    // by applying it to one.
    bool is_getter_of(PyObject* d, int k, PyObject* type) {
        if (!is_getter_type(Py_TYPE(d))) return false;
        if (!probe_) {
            probe_ = Ref::steal(Py_BuildValue("(iii)", 0, 1, 2));
            if (!probe_) return cleared();
        }
        Ref got = Ref::steal(
            PyObject_CallMethodObjArgs(d, interned(Name::get), probe_.get(), type, nullptr));
        if (!got) return cleared();
        return got.get() == PyTuple_GetItem(probe_.get(), k);
    }

    // collections._tuplegetter (_collections._tuplegetter before 3.12):
    // made by C code, which Python code cannot change or imitate, and a
    // data descriptor.
    bool is_getter_type(PyTypeObject* t) {
        if (getter_type_.get() == reinterpret_cast<PyObject*>(t)) return true;
        unsigned long flags = PyType_GetFlags(t);
        constexpr unsigned long immutable = 1UL << 8;  // Py_TPFLAGS_IMMUTABLETYPE, 3.10 on
        if ((flags & Py_TPFLAGS_HEAPTYPE) != 0 && (flags & immutable) == 0) return false;
        PyObject* type = reinterpret_cast<PyObject*>(t);
        if (Py_TYPE(type) != &PyType_Type) return false;
        if (!has_text(type, Name::qualname, "_tuplegetter")) return false;
        if (!has_text(type, Name::module, "collections") &&
            !has_text(type, Name::module, "_collections"))
            return false;
        if (!PyObject_HasAttr(type, interned(Name::set))) return false;
        getter_type_ = Ref::borrow(type);
        return true;
    }

    static bool has_text(PyObject* o, Name name, const char* text) {
        Ref value = Ref::steal(PyObject_GetAttr(o, interned(name)));
        if (!value) return cleared();
        return has_type_flag(value.get(), Py_TPFLAGS_UNICODE_SUBCLASS) &&
               PyUnicode_CompareWithASCIIString(value.get(), text) == 0;
    }

    // Made only when a type is checked: most calls check none, and 52
    // empty handles made and destroyed per call showed in small calls.
    std::optional<Checked> checked_[remembered];
    // The type of the record used last (which holds it) while its
    // confirmation holds, until the next run.
    PyTypeObject* ready_type_ = nullptr;
    bool made_error_ = false;
    // A type read by attribute, by address only: a type made later at the
    // same address is then read by attribute too, which is never wrong.
    PyTypeObject* other_type_ = nullptr;
    int next_ = 0;
    // The type whose fields were last read by attribute before a check, by
    // address only (it decides when to check, never what is read), and
    // how many of its reads were.
    PyTypeObject* sighted_ = nullptr;
    int sightings_ = 0;
    std::uint64_t runs_ = 0;  // never wraps, so an old confirmation never matches
    Ref getter_type_;
    Ref probe_;
};

// The three names a Point is read by, looked up once per call rather than
// per read. Not a function-local static: making a name may fail and print
// the error through sys.excepthook, which may call the module again while
// the static's initialiser is still running.
struct PointNames {
    PyObject* x = interned(Name::x);
    PyObject* y = interned(Name::y);
    PyObject* color = interned(Name::color);
};

// What one call's argument conversions share.
struct Readers {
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

inline Result<std::uint8_t> to_channel(PyObject* o, Readers& readers) {
    std::uint8_t byte;
    if (readers.ints.find(o, byte)) return byte;
    if (Py_TYPE(o) != &PyLong_Type) readers.tuples.python_may_run();  // __index__
    return other_channel(o);
}

// Reads three channels; `item(k)` returns a new reference or NULL.
template <typename Item>
Result<bool> read_channels(std::uint8_t (&color)[3], Item item, Readers& readers) {
    for (int k = 0; k < 3; ++k) {
        Ref value = item(k);
        if (!value) return fetch_error();
        GLIMMORA_TRY(channel, to_channel(value.get(), readers));
        color[k] = channel;
    }
    return true;
}

// Inlined into both Point readers: called, it cost 30 more x86-64
// instructions per Point.
[[gnu::always_inline]] inline Result<bool> to_color(PyObject* o, std::uint8_t (&color)[3],
                                                    Readers& readers) {
    if (Py_TYPE(o) == &PyTuple_Type) {
        // A tuple's items cannot change while we read them, so borrowing
        // them gives what PySequence_GetItem would; the tuple, held by the
        // caller, keeps them alive without references of our own.
        Py_ssize_t length = PyTuple_Size(o);
        if (length != 3) return wrong_length(length);
        for (Py_ssize_t k = 0; k < 3; ++k) {
            GLIMMORA_TRY(channel, to_channel(PyTuple_GetItem(o, k), readers));
            color[k] = channel;
        }
        return true;
    }
    // A list's length and items are read without Python code; anything else
    // may run some.
    if (Py_TYPE(o) != &PyList_Type) readers.tuples.python_may_run();
    if (!PySequence_Check(o)) return type_mismatch(o, "Sequence");
    Py_ssize_t length = PySequence_Size(o);
    if (length < 0) return fetch_error();
    if (length != 3) return wrong_length(length);
    return read_channels(color, [o](int k) { return Ref::steal(PySequence_GetItem(o, k)); }, readers);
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

Result<Point> to_point_by_attribute(PyObject* o, Readers& readers) {
    Point p;
    const PointNames& names = readers.names;
    readers.tuples.python_may_run();  // the reads, and the releases of what they give
#pragma GCC unroll 2
    for (const ChannelField& f : channel_fields) {
        Ref value = Ref::steal(PyObject_GetAttr(o, names.*f.name));
        if (!value) return fetch_error();
        auto channel = to_channel(value.get(), readers);
        if (!channel.ok()) return field_error(f.field, std::move(channel.error()));
        p.*f.member = channel.value();
    }
    Ref color = Ref::steal(PyObject_GetAttr(o, names.color));
    if (!color) return fetch_error();
    auto converted = to_color(color.get(), p.color, readers);
    if (!converted.ok()) return field_error("color", std::move(converted.error()));
    return p;
}

// A Point of a confirmed type whose five channels are known ints in a
// plain tuple: no step of it runs Python code, so a miss anywhere leaves
// nothing changed and the Point is read again field by field.
inline bool known_tuple_point(PyObject* o, Point& p, Readers& readers) {
    PyObject* color = readers.tuples.ready(o);
    if (color == nullptr) return false;
    if (Py_TYPE(color) != &PyTuple_Type || PyTuple_Size(color) != 3) return false;
    KnownInts& ints = readers.ints;
    return ints.find(PyTuple_GetItem(o, 0), p.x) && ints.find(PyTuple_GetItem(o, 1), p.y) &&
           ints.find(PyTuple_GetItem(color, 0), p.color[0]) &&
           ints.find(PyTuple_GetItem(color, 1), p.color[1]) &&
           ints.find(PyTuple_GetItem(color, 2), p.color[2]);
}

// Each field is read from the tuple when the Point's type allows it at that
// moment, else by attribute. Any other object is read by attribute as a
// whole, without asking per field.
[[gnu::noinline]] Result<Point> to_point_slowly(PyObject* o, Readers& readers) {
    Point p;
    if (!readers.tuples.may_hold(o)) return to_point_by_attribute(o, readers);
    const PointNames& names = readers.names;
#pragma GCC unroll 2
    for (int k = 0; k < 2; ++k) {
        const ChannelField& f = channel_fields[k];
        Ref read;
        PyObject* value = readers.tuples.item(o, k);
        if (value == nullptr) {
            readers.tuples.python_may_run();
            read = Ref::steal(PyObject_GetAttr(o, names.*f.name));
            if (!read) return fetch_error();
            value = read.get();
        }
        auto channel = to_channel(value, readers);
        if (!channel.ok()) return field_error(f.field, std::move(channel.error()));
        p.*f.member = channel.value();
    }
    Ref read;
    PyObject* color = readers.tuples.item(o, 2);
    if (color == nullptr) {
        readers.tuples.python_may_run();
        read = Ref::steal(PyObject_GetAttr(o, names.color));
        if (!read) return fetch_error();
        color = read.get();
    }
    auto converted = to_color(color, p.color, readers);
    if (!converted.ok()) return field_error("color", std::move(converted.error()));
    return p;
}

inline bool known_pair(PyObject* o, PointPair& pair, Readers& readers) {
    return Py_TYPE(o) == &PyTuple_Type && PyTuple_Size(o) == 2 &&
           known_tuple_point(PyTuple_GetItem(o, 0), pair.start, readers) &&
           known_tuple_point(PyTuple_GetItem(o, 1), pair.end, readers);
}

Result<PointPair> to_pair(PyObject* o, Readers& readers) {
    // A plain tuple (what zip makes) needs no call to know it is one.
    if (Py_TYPE(o) != &PyTuple_Type && !has_type_flag(o, Py_TPFLAGS_TUPLE_SUBCLASS))
        return type_mismatch(o, "PyTuple");
    Py_ssize_t length = PyTuple_Size(o);
    if (length != 2) return wrong_pair_length(length);
    // Items come from the tuple's own storage, never a subclass's
    // __getitem__; the iteration's reference keeps the tuple alive.
    PointPair pair;
    PyObject* start = PyTuple_GetItem(o, 0);
    if (!known_tuple_point(start, pair.start, readers)) {
        GLIMMORA_TRY(point, to_point_slowly(start, readers));
        pair.start = point;
    }
    PyObject* end = PyTuple_GetItem(o, 1);
    if (!known_tuple_point(end, pair.end, readers)) {
        GLIMMORA_TRY(point, to_point_slowly(end, readers));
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
Result<std::vector<T>> to_list(PyObject* o, Readers& readers, Reservations& reservations,
                               Known known, Convert convert) {
    if (has_type_flag(o, Py_TPFLAGS_UNICODE_SUBCLASS)) return str_refused();
    if (!PySequence_Check(o)) return type_mismatch(o, "Sequence");
    bool list = Py_TYPE(o) == &PyList_Type;
    bool tuple = Py_TYPE(o) == &PyTuple_Type;
    if (!list && !tuple) readers.tuples.python_may_run();  // __len__, __iter__, __next__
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
                // needs no reference of ours (ARM, interpolating 45,000
                // pairs: 51.7 M -> 50.3 M).
                PyObject* borrowed = get(o, k);
                T known_value;
                if (known(borrowed, known_value)) {
                    out.push_back(std::move(known_value));
                    continue;
                }
                if (readers.tuples.made_error()) {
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
            std::uint64_t runs = readers.tuples.runs();
            {
                GLIMMORA_TRY(value, convert(item.get()));
                out.push_back(std::move(value));
            }
            // Code that ran may have taken the item out of the list, and
            // releasing it may run its finaliser, which may change the list:
            // released before the length is read.
            if (readers.tuples.runs() != runs) readers.tuples.python_may_run();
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
            readers.tuples.python_may_run();  // the item's release, the next __next__
        }
        if (PyErr_Occurred()) return fetch_error();
    }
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
    // A long list is kept out of the collector's sight while it is filled:
    // every collection that the items' allocations set off (one in 700)
    // would walk all of it, and nothing but this code can reach it yet.
    // For short lists the two calls cost more than they save (10,000 pairs
    // of one-pixel lists: 0.47 M more ARM instructions with them).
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

Result<Points> points_with(PyObject* o, Readers& readers, Reservations& reservations) {
    return to_list<Point>(
        o, readers, reservations,
        [&readers](PyObject* item, Point& p) { return known_tuple_point(item, p, readers); },
        [&readers](PyObject* item) { return to_point_slowly(item, readers); });
}

}  // namespace

Result<Points> to_points(PyObject* o, Reservations& reservations) {
    Readers readers;
    return points_with(o, readers, reservations);
}

Result<Groups> to_groups(PyObject* o, Reservations& reservations) {
    Readers readers;
    return to_list<Points>(
        o, readers, reservations, nullptr,
        [&](PyObject* item) { return points_with(item, readers, reservations); });
}

Result<PointPairs> to_pairs(PyObject* o, Reservations& reservations) {
    Readers readers;
    return to_list<PointPair>(
        o, readers, reservations,
        [&readers](PyObject* item, PointPair& pair) { return known_pair(item, pair, readers); },
        [&readers](PyObject* item) { return to_pair(item, readers); });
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
