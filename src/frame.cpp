// The failure machinery of the module surface: pending errors, the fetch
// rule, texts of objects for messages, InternalPanic, and the binder.
#include "frame.hpp"

#include <cstdio>
#include <cstring>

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

// Lone surrogates are encoded as ED A0..BF xx by "surrogatepass"; each
// stands for one code point that UTF-8 cannot carry.
std::string replace_surrogates(const char* data, Py_ssize_t size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t k = 0; k < size; ++k) {
        auto byte = static_cast<unsigned char>(data[k]);
        auto next = k + 1 < size ? static_cast<unsigned char>(data[k + 1]) : 0;
        if (byte == 0xED && next >= 0xA0 && k + 2 < size) {
            out += "\xEF\xBF\xBD";
            k += 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string bytes_text(PyObject* bytes) {
    return std::string(PyBytes_AsString(bytes), static_cast<std::size_t>(PyBytes_Size(bytes)));
}

}  // namespace

PyObject* panic_type_if_created() { return panic_type; }

// --- pending errors ---------------------------------------------------------

void PendingError::normalize() {
    if (!fetched_) {
        Ref text = Ref::steal(PyUnicode_FromStringAndSize(
            message_.data(), static_cast<Py_ssize_t>(message_.size())));
        if (!text) {
            *this = fetch_error();
            normalize();
            return;
        }
        value_ = std::move(text);
        fetched_ = true;
    }
    PyObject* type = type_.release();
    PyObject* value = value_.release();
    PyObject* traceback = traceback_.release();
    PyErr_NormalizeException(&type, &value, &traceback);
    type_ = Ref::steal(type);
    value_ = Ref::steal(value);
    traceback_ = Ref::steal(traceback);
    if (value_ && traceback_) PyException_SetTraceback(value_.get(), traceback_.get());
    if (value_ && cause_) PyException_SetCause(value_.get(), cause_.release());
}

void PendingError::restore() && {
    if (!fetched_ && !cause_) {
        // The common case stays lazy: the interpreter makes the instance
        // from the message only if someone looks at it.
        PyObject* text =
            PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size()));
        if (text == nullptr) return;  // MemoryError is set in its place
        PyErr_Restore(type_.release(), text, nullptr);
        return;
    }
    if (cause_) normalize();
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

PendingError fetch_error() {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) {
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return PendingError(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
    if (panic_type == nullptr || type != panic_type)
        return PendingError(Ref::steal(type), Ref::steal(value), Ref::steal(traceback));

    // A Python callback let an InternalPanic escape: resume the failure.
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string message = "Unwrapped panic from Python code";
    if (value != nullptr) {
        Ref str = Ref::steal(PyObject_Str(value));
        if (str) {
            if (auto text = utf8_text(str.get())) message = *text;
        } else {
            PyErr_Clear();
        }
    }
    std::fprintf(stderr,
                 "glimmora: resuming an internal failure that was fetched from Python code\n"
                 "Python stack trace below:\n");
    std::fflush(stderr);
    PyErr_Restore(type, value, traceback);
    PyErr_PrintEx(0);
    fail_quietly(message);
}

void creation_failed(const char* file, int line) {
    PyErr_Print();
    fail("Python API call failed", file, line);
}

// --- texts ------------------------------------------------------------------

PyObject* interned(Name name) {
    static PyObject* cache[6] = {};
    static const char* const texts[6] = {"x", "y", "color", "__name__", "__all__", "__qualname__"};
    auto k = static_cast<int>(name);
    if (cache[k] == nullptr) {
        PyObject* str = GLIMMORA_NEW(PyUnicode_FromString(texts[k])).release();
        PyUnicode_InternInPlace(&str);
        if (cache[k] == nullptr) {
            cache[k] = str;
        } else {
            Py_DECREF(str);
        }
    }
    return cache[k];
}

std::optional<std::string> utf8_text(PyObject* str) {
    if (!has_type_flag(str, Py_TPFLAGS_UNICODE_SUBCLASS)) return std::nullopt;
    Ref bytes = Ref::steal(PyUnicode_AsUTF8String(str));
    if (bytes) return bytes_text(bytes.get());
    PyErr_Clear();
    bytes = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!bytes) {
        PyErr_Clear();
        return std::nullopt;
    }
    return replace_surrogates(PyBytes_AsString(bytes.get()), PyBytes_Size(bytes.get()));
}

std::optional<std::string> type_qualname(PyObject* o) {
    Ref name = Ref::steal(
        PyObject_GetAttr(reinterpret_cast<PyObject*>(Py_TYPE(o)), interned(Name::qualname)));
    if (!name) {
        PyErr_Clear();
        return std::nullopt;
    }
    return utf8_text(name.get());
}

std::string text_of(PyObject* o) {
    Ref str = Ref::steal(PyObject_Str(o));
    if (str) {
        if (auto text = utf8_text(str.get())) return *text;
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(o);
    if (auto name = type_qualname(o)) return "<unprintable " + *name + " object>";
    return "<unprintable object>";
}

PendingError type_mismatch(PyObject* o, const char* target) {
    std::string name = type_qualname(o).value_or("<failed to extract type name>");
    return PendingError(PyExc_TypeError,
                        "'" + name + "' object cannot be converted to '" + target + "'");
}

// --- the wrapper and InternalPanic ------------------------------------------

PendingError wrap_argument_error(PendingError error, const char* param) {
    error.normalize();
    if (error.type() != PyExc_TypeError) return error;
    std::string message = std::string("argument '") + param + "': " + text_of(error.value());
    Ref cause = Ref::steal(PyException_GetCause(error.value()));
    return PendingError(PyExc_TypeError, std::move(message), std::move(cause));
}

void raise_panic(const char* message) noexcept {
    try {
        PyObject* type = ensure_panic_type();
        if (type == nullptr) return;  // the creation's own error stands
        PyObject* text = PyUnicode_FromString(message != nullptr ? message : panic_fallback);
        if (text == nullptr) return;
        // One argument, so str(exc) is the message and exc.args a 1-tuple.
        PyErr_SetObject(type, text);
        Py_DECREF(text);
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
