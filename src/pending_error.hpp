// The pending error that binding and conversion failures travel as, the
// value-or-error result, the fetch rule for a failed interpreter call, and
// the type-mismatch error that binding and conversion share.
#pragma once

#include <optional>
#include <string>
#include <utility>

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

// "'T' object cannot be converted to 'target'", T the __qualname__ of the
// object's type.
[[gnu::cold]] PendingError type_mismatch(PyObject* o, const char* target);

}  // namespace glimmora

// Evaluates a Result-returning expression; on failure returns its pending
// error from the enclosing function, else binds the value to `name`.
#define GLIMMORA_TRY(name, expr)                                   \
    auto name##_result = (expr);                                   \
    if (!name##_result.ok()) return std::move(name##_result.error()); \
    auto name = std::move(name##_result.value())
