// Pending errors, the fetch rule and the type-mismatch error.
#include "pending_error.hpp"

#include "panic.hpp"
#include "texts.hpp"

namespace glimmora {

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
    PyObject* panic = panic_type_if_created();
    if (panic == nullptr || type != panic)
        return PendingError(Ref::steal(type), Ref::steal(value), Ref::steal(traceback));

    // A Python callback let an InternalPanic escape: resume the failure.
    resume_panic(type, value, traceback);
}

PendingError type_mismatch(PyObject* o, const char* target) {
    std::string name = type_qualname(o).value_or("<failed to extract type name>");
    return PendingError(PyExc_TypeError,
                        "'" + name + "' object cannot be converted to '" + target + "'");
}

}  // namespace glimmora
