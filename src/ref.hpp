// The owning handle: every Python reference the module takes is held by
// one, so every exit releases it.
#pragma once

#include <utility>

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

}  // namespace glimmora
