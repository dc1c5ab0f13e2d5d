// The Python side's basic vocabulary: the interpreter header under the
// stable ABI, an owning reference handle, and the pending error that binding
// and conversion failures travel as.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03090000
#endif
#if Py_LIMITED_API != 0x03090000
#error "glimmora is built for the stable ABI of CPython 3.9 (Py_LIMITED_API 0x03090000)"
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <utility>

#include "failure.hpp"

namespace glimmora {

// Owns one Python reference (or none). Where it is made says whether it
// steals a new reference or borrows one and takes its own.
class Ref {
public:
    Ref() = default;
    static Ref steal(PyObject* o) { return Ref(o); }
    static Ref borrow(PyObject* o) {
        Py_XINCREF(o);
        return Ref(o);
    }
    Ref(Ref&& other) noexcept : o_(std::exchange(other.o_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        Ref old(std::exchange(o_, std::exchange(other.o_, nullptr)));
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(o_); }

    PyObject* get() const { return o_; }
    explicit operator bool() const { return o_ != nullptr; }
    // Hands the reference to the caller (a new reference, or NULL).
    PyObject* release() { return std::exchange(o_, nullptr); }

private:
    explicit Ref(PyObject* o) : o_(o) {}
    PyObject* o_ = nullptr;
};

// A Python exception not yet handed to the interpreter: either a type with
// a message (made into an object only when needed), or an exception fetched
// from the interpreter with its value and traceback.
class [[nodiscard]] PendingError {
public:
    // A type (borrowed static exception type) and its message.
    PendingError(PyObject* type, std::string message, Ref cause = Ref())
        : type_(Ref::borrow(type)), message_(std::move(message)), cause_(std::move(cause)) {}
    // A fetched exception.
    PendingError(Ref type, Ref value, Ref traceback)
        : type_(std::move(type)), value_(std::move(value)), traceback_(std::move(traceback)),
          fetched_(true) {}
    PendingError(PendingError&&) noexcept = default;
    PendingError& operator=(PendingError&&) noexcept = default;

    PyObject* type() const { return type_.get(); }
    // Makes the type, value and traceback exist as exception objects.
    // If making the message text fails, the interpreter's error (a
    // MemoryError) is fetched and stands in place of this one.
    void normalize();
    // The normalised exception value (borrowed); call normalize() first.
    PyObject* value() const { return value_.get(); }
    // Hands the exception to the interpreter (PyErr_Restore).
    void restore() &&;

private:
    Ref type_;
    Ref value_;
    Ref traceback_;
    std::string message_;
    Ref cause_;
    bool fetched_ = false;
};

// A value or the pending error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(PendingError error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    T& value() { return *value_; }
    PendingError& error() { return *error_; }

private:
    std::optional<T> value_;
    std::optional<PendingError> error_;
};

// Takes the interpreter's current exception after a failed interpreter call
// (the fetch rule; resumes an InternalPanic that Python code let escape).
[[gnu::cold]] PendingError fetch_error();

// Raised when an interpreter call that creates an object returns NULL:
// prints and clears the interpreter's error and raises the internal
// failure "Python API call failed".
[[noreturn, gnu::cold]] void creation_failed(const char* file, int line);

// Returns o, or fails the call when the creating call that made it failed.
#define GLIMMORA_NEW(expr) ::glimmora::checked_new((expr), __FILE__, __LINE__)
inline Ref checked_new(PyObject* o, const char* file, int line) {
    if (o == nullptr) creation_failed(file, line);
    return Ref::steal(o);
}

// The interned attribute names, made once per process.
enum class Name { x, y, color, name, all, qualname };
PyObject* interned(Name name);

// The UTF-8 text of a str, with replacement characters for code points that
// UTF-8 cannot carry. Returns nullopt (error cleared) if it is no str.
std::optional<std::string> utf8_text(PyObject* str);

// str() of an object as text; an unprintable object is reported as
// unraisable and stands as "<unprintable T object>".
std::string text_of(PyObject* o);

// The __qualname__ of an object's type, or nullopt when it cannot be read.
std::optional<std::string> type_qualname(PyObject* o);

// "'T' object cannot be converted to 'target'".
[[gnu::cold]] PendingError type_mismatch(PyObject* o, const char* target);

inline bool has_type_flag(PyObject* o, unsigned long flag) {
    return (PyType_GetFlags(Py_TYPE(o)) & flag) != 0;
}

}  // namespace glimmora

// Evaluates a Result-returning expression; on failure returns its pending
// error from the enclosing function, else binds the value to `name`.
#define GLIMMORA_TRY(name, expr)                                   \
    auto name##_result = (expr);                                   \
    if (!name##_result.ok()) return std::move(name##_result.error()); \
    auto name = std::move(name##_result.value())
