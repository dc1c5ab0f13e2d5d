// The named-tuple fast path: reads x, y and color of a Point whose type
// finds them as its tuple's own items 0, 1 and 2 (named tuples,
// typing.NamedTuple, their subclasses) straight from the tuple, the same
// objects that the attribute reads give, without the interpreter's
// attribute lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "python.hpp"
#include "ref.hpp"

namespace glimmora {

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
        if (type == confirmed_type_ && k < PyTuple_Size(o)) return PyTuple_GetItem(o, k);
        if (type == by_attribute_type_) return nullptr;
        if (type == sighted_ && ++sightings_ < check_after) return nullptr;  // not checked yet
        return item_slowly(o, k);
    }

    // Item 2 (color) of o when all three items of o can be read now, with
    // no step between (what item() says for each, when it says so without
    // work), else nullptr.
    PyObject* confirmed_color(PyObject* o) {
        if (Py_TYPE(o) != confirmed_type_) return nullptr;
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

    // Whether confirmed_color() made an error since last asked.
    bool made_error() { return std::exchange(made_error_, false); }

    // False for an object whose fields are always read by attribute.
    bool may_hold(PyObject* o) {
        if (Py_TYPE(o) == by_attribute_type_) return false;
        if (has_type_flag(o, Py_TPFLAGS_TUPLE_SUBCLASS)) return true;
        by_attribute_type_ = Py_TYPE(o);
        return false;
    }

    // Called before every step that may run Python code.
    void python_may_run() {
        ++runs_;
        confirmed_type_ = nullptr;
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

    [[gnu::noinline]] PyObject* item_slowly(PyObject* o, int k);
    bool check(Checked& c);
    bool confirm(const Checked& c);
    bool is_getter_of(PyObject* d, int k, PyObject* type);
    bool is_getter_type(PyTypeObject* t);

    // Made only when a type is checked: most calls check none, and making
    // and destroying their empty handles showed in small calls.
    std::optional<Checked> checked_[remembered];
    // The type of the record used last (which holds it) while its
    // confirmation holds, until the next run.
    PyTypeObject* confirmed_type_ = nullptr;
    bool made_error_ = false;
    // A type read by attribute, by address only: a type made later at the
    // same address is then read by attribute too, which is never wrong.
    PyTypeObject* by_attribute_type_ = nullptr;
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

}  // namespace glimmora
