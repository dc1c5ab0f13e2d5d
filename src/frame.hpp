// The call frame every entry point runs in, the argument binder and the
// argument error wrapper.
#pragma once

#include <cxxabi.h>

#include <array>
#include <new>

#include "failure.hpp"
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

// Places positional and keyword arguments into the slots, or reports the
// bad call in the interpreter's usual words.
Result<Slots> bind(const Signature& signature, PyObject* args, PyObject* kwargs);

// Puts "argument 'P': " in front of a conversion's TypeError; other
// exceptions pass unchanged.
[[gnu::cold]] PendingError wrap_argument_error(PendingError error, const char* param);

// Converts one bound argument, wrapping a failure with the parameter's name.
template <typename Convert>
auto convert_argument(Convert convert, PyObject* argument, const char* param)
    -> decltype(convert(argument)) {
    auto converted = convert(argument);
    if (!converted.ok()) return wrap_argument_error(std::move(converted.error()), param);
    return converted;
}

// Hands an internal failure to Python as InternalPanic.
[[gnu::cold]] void raise_panic(const char* message);

// The InternalPanic type, or nullptr when it does not exist yet.
PyObject* panic_type_if_created();

// Runs body, which returns Result<Ref>, and turns every outcome into either
// a new reference or NULL with exactly one exception set. Nothing else in the
// module catches.
//
// One unwind must pass: a thread that the C library ends while it runs
// Python code of a conversion (pthread_exit, as the interpreter does to a
// daemon thread that wants the GIL back during finalisation, or
// cancellation) unwinds its stack with abi::__forced_unwind, which glibc
// aborts the process for if anyone swallows it. So this frame is not
// noexcept, and every catch-all lets that one through first.
template <typename Body>
PyObject* call_frame(Body&& body) {
    try {
        Result<Ref> result = body();
        if (result.ok()) return result.value().release();
        std::move(result.error()).restore();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const InternalFailure& failure) {
        raise_panic(failure.message().c_str());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (...) {
        raise_panic(nullptr);
    }
    return nullptr;
}

}  // namespace glimmora

