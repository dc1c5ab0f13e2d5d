// The call frame's side of failures, InternalPanic and the argument error
// wrapper, and the argument binder.
#include "frame.hpp"

#include <cstring>

#include "texts.hpp"

namespace glimmora {

namespace {

PyObject* panic_type = nullptr;

const char panic_doc[] =
    "Raised when glimmora's internal code fails.\n\n"
    "Like SystemExit it derives from BaseException, not Exception, so it\n"
    "typically propagates all the way up and ends the interpreter.\n\n"
    "It comes from pair_groups given an empty group, or an empty smaller with\n"
    "a non-empty larger; from a sequence whose reported length cannot be\n"
    "represented (\"capacity overflow\"); from the interpreter failing to\n"
    "create an object, such as a result tuple when memory runs out (\"Python\n"
    "API call failed\"); from an InternalPanic that the caller's own code lets\n"
    "escape while the arguments are read, raised again with its message; and\n"
    "from any other failure of the module's internal code.";

const char panic_fallback[] = "glimmora failed inside its internal code";

PyObject* ensure_panic_type() {
    if (panic_type == nullptr) {
        PyObject* type = PyErr_NewExceptionWithDoc("glimmora.InternalPanic", panic_doc,
                                                   PyExc_BaseException, nullptr);
        // Creation may run Python code; keep whichever type was stored first.
        if (type != nullptr && panic_type == nullptr) {
            panic_type = type;
        } else {
            Py_XDECREF(type);
        }
    }
    return panic_type;
}

}  // namespace

PyObject* panic_type_if_created() { return panic_type; }

// --- the wrapper and InternalPanic ------------------------------------------

PendingError wrap_argument_error(PendingError error, const char* param) {
    error.normalize();
    if (error.type() != PyExc_TypeError) return error;
    std::string message = std::string("argument '") + param + "': " + text_of(error.value());
    Ref cause = Ref::steal(PyException_GetCause(error.value()));
    return PendingError(PyExc_TypeError, std::move(message), std::move(cause));
}

void raise_panic(const char* message) {
    try {
        PyObject* type = ensure_panic_type();
        if (type == nullptr) return;  // the creation's own error stands
        PyObject* text = PyUnicode_FromString(message != nullptr ? message : panic_fallback);
        if (text == nullptr) return;
        // One argument, so str(exc) is the message and exc.args a 1-tuple.
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    } catch (abi::__forced_unwind&) {
        throw;  // creating the type may run Python code: see call_frame
    } catch (...) {
        PyErr_NoMemory();
    }
}

// --- binding ----------------------------------------------------------------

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
