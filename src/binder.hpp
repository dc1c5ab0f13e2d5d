// The argument binder: positional and keyword arguments into one slot per
// parameter, or a bad call reported in the interpreter's usual words.
#pragma once

#include <array>
#include <cstddef>

#include "pending_error.hpp"
#include "python.hpp"
#include "ref.hpp"

namespace glimmora {

// One row of the function table as the binder sees it.
struct Signature {
    const char* function;
    std::array<const char*, 2> params;
    std::size_t count;
};

// One argument per parameter, in parameter order. Each slot holds its own
// reference: conversion runs the caller's code, which may drop the keyword
// dictionary's hold on a value (a C caller can pass a dictionary of its own).
using Slots = std::array<Ref, 2>;

Result<Slots> bind(const Signature& signature, PyObject* args, PyObject* kwargs);

}  // namespace glimmora
