// The argument binder and its errors.
#include "binder.hpp"

#include <cstring>
#include <string>

#include "texts.hpp"

namespace glimmora {

namespace {

[[gnu::cold]] PendingError too_many_positional(const Signature& s, std::size_t given) {
    return PendingError(PyExc_TypeError, std::string(s.function) + "() takes " +
                                             std::to_string(s.count) +
                                             " positional arguments but " + std::to_string(given) +
                                             (given == 1 ? " was" : " were") + " given");
}

[[gnu::cold]] PendingError multiple_values(const Signature& s, const char* name) {
    return PendingError(PyExc_TypeError, std::string(s.function) +
                                             "() got multiple values for argument '" + name + "'");
}

[[gnu::cold]] PendingError unexpected_keyword(const Signature& s, PyObject* key) {
    return PendingError(PyExc_TypeError, std::string(s.function) +
                                             "() got an unexpected keyword argument '" +
                                             text_of(key) + "'");
}

[[gnu::cold]] PendingError missing(const Signature& s, const Slots& slots) {
    std::string names;
    int count = 0;
    for (std::size_t i = 0; i < s.count; ++i) {
        if (slots[i]) continue;
        if (count > 0) names += " and ";
        names += std::string("'") + s.params[i] + "'";
        ++count;
    }
    return PendingError(PyExc_TypeError, std::string(s.function) + "() missing " +
                                             std::to_string(count) + " required positional " +
                                             (count == 1 ? "argument" : "arguments") + ": " +
                                             names);
}

}  // namespace

Result<Slots> bind(const Signature& s, PyObject* args, PyObject* kwargs) {
    Slots slots;
    auto given = static_cast<std::size_t>(PyTuple_Size(args));
    for (std::size_t i = 0; i < s.count && i < given; ++i)
        slots[i] = Ref::borrow(PyTuple_GetItem(args, static_cast<Py_ssize_t>(i)));
    if (given > s.count) return too_many_positional(s, given);

    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!has_type_flag(key, Py_TPFLAGS_UNICODE_SUBCLASS))
                return type_mismatch(key, "PyString");
            Ref bytes = Ref::steal(PyUnicode_AsUTF8String(key));
            if (!bytes) {
                PyErr_Clear();
                return unexpected_keyword(s, key);
            }
            const char* data = PyBytes_AsString(bytes.get());
            auto size = static_cast<std::size_t>(PyBytes_Size(bytes.get()));
            std::size_t found = s.count;
            for (std::size_t i = 0; i < s.count; ++i) {
                if (std::strlen(s.params[i]) == size && std::memcmp(s.params[i], data, size) == 0) {
                    found = i;
                    break;
                }
            }
            if (found == s.count) return unexpected_keyword(s, key);
            if (slots[found]) return multiple_values(s, s.params[found]);
            slots[found] = Ref::borrow(value);
        }
    }

    for (std::size_t i = given; i < s.count; ++i)
        if (!slots[i]) return missing(s, slots);
    return slots;
}

}  // namespace glimmora
