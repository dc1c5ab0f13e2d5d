// The pending error that binding and conversion failures travel as, the
// value-or-error result, and the rules for a failed interpreter call: fetch
// its exception, or, for a call that creates an object, fail the call.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "failure.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace glimmora {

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

}  // namespace glimmora

// Evaluates a Result-returning expression; on failure returns its pending
// error from the enclosing function, else binds the value to `name`.
#define GLIMMORA_TRY(name, expr)                                   \
    auto name##_result = (expr);                                   \
    if (!name##_result.ok()) return std::move(name##_result.error()); \
    auto name = std::move(name##_result.value())
