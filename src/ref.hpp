// The owning handle: every Python reference the module takes is held by
// one, so every exit releases it; and the rule for a call that creates an
// object and fails.
#pragma once

#include <utility>

#include "failure.hpp"
#include "python.hpp"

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
