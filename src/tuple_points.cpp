// The named-tuple fast path's check of a Point type, made once a call has
// read many Points of it, and its confirmation after every run of Python
// code: where the type's lookup finds x, y and color, and that each is the
// getter of the right item.
#include "tuple_points.hpp"

#include "texts.hpp"

namespace glimmora {

namespace {

PyObject* name_of(int k) { return interned(k == 0 ? Name::x : k == 1 ? Name::y : Name::color); }

bool generic_lookup(PyObject* type) {
    auto* t = reinterpret_cast<PyTypeObject*>(type);
    // PyType_GetSlot takes only heap types under CPython 3.9.
    return (PyType_GetFlags(t) & Py_TPFLAGS_HEAPTYPE) != 0 && Py_TYPE(type) == &PyType_Type &&
           PyType_GetSlot(t, Py_tp_getattro) == reinterpret_cast<void*>(&PyObject_GenericGetAttr);
}

bool cleared() {
    PyErr_Clear();
    return false;
}

// Whether every key of a class's dictionary is an exact str, whose
// comparison with a name runs no Python code (any other key's __eq__
// would run during a lookup whose hash it shares); `size` is set to the
// dictionary's size.
bool only_str_keys(PyObject* dict, Py_ssize_t& size) {
    Ref keys = Ref::steal(PyMapping_Keys(dict));
    if (!keys) return cleared();
    size = PyList_Size(keys.get());
    for (Py_ssize_t k = 0; k < size; ++k)
        if (Py_TYPE(PyList_GetItem(keys.get(), k)) != &PyUnicode_Type) return false;
    return PyObject_Size(dict) == size;
}

bool has_text(PyObject* o, Name name, const char* text) {
    Ref value = Ref::steal(PyObject_GetAttr(o, interned(name)));
    if (!value) return cleared();
    return has_type_flag(value.get(), Py_TPFLAGS_UNICODE_SUBCLASS) &&
           PyUnicode_CompareWithASCIIString(value.get(), text) == 0;
}

}  // namespace

PyObject* TupleFields::item_slowly(PyObject* o, int k) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
    Checked* c = nullptr;
    for (auto& r : checked_)
        if (r && r->type.get() == type) c = &*r;
    if (c == nullptr) {
        // The check costs about what reading a few dozen Points by
        // attribute does, so a type is checked only once a call has read
        // that many of it: the morph makes thousands of solves of a few
        // Points each.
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
        by_attribute_type_ = Py_TYPE(o);
        return nullptr;
    }
    confirmed_type_ = Py_TYPE(o);
    if (k >= PyTuple_Size(o)) return nullptr;
    return PyTuple_GetItem(o, k);
}

// Finds where T's lookup finds each name and that it is the right item's
// getter. May run Python code (the collector); a failed step only means
// reading by attribute.
bool TupleFields::check(Checked& c) {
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
bool TupleFields::confirm(const Checked& c) {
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

// Whether d is a tuplegetter whose item applied to a tuple is item k, by
// applying it to one.
bool TupleFields::is_getter_of(PyObject* d, int k, PyObject* type) {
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

// collections._tuplegetter (_collections._tuplegetter before 3.12): made by
// C code, which Python code cannot change or imitate, and a data descriptor.
bool TupleFields::is_getter_type(PyTypeObject* t) {
    if (getter_type_.get() == reinterpret_cast<PyObject*>(t)) return true;
    unsigned long flags = PyType_GetFlags(t);
    constexpr unsigned long immutable = 1UL << 8;  // Py_TPFLAGS_IMMUTABLETYPE, 3.10 on
    if ((flags & Py_TPFLAGS_HEAPTYPE) != 0 && (flags & immutable) == 0) return false;
    PyObject* type = reinterpret_cast<PyObject*>(t);
    if (Py_TYPE(type) != &PyType_Type) return false;
    if (!has_text(type, Name::qualname, "_tuplegetter")) return false;
    if (!has_text(type, Name::module, "collections") && !has_text(type, Name::module, "_collections"))
        return false;
    if (!PyObject_HasAttr(type, interned(Name::set))) return false;
    getter_type_ = Ref::borrow(type);
    return true;
}

}  // namespace glimmora
