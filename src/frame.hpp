// The call frame every entry point runs in, and the argument error wrapper
// that puts a parameter's name in front of a conversion's TypeError.
#pragma once

#include <cxxabi.h>

#include <new>
#include <utility>

#include "failure.hpp"
#include "panic.hpp"
#include "pending_error.hpp"
#include "python.hpp"
#include "ref.hpp"

#ifndef __GLIBCXX__
// libc++abi defines it as well, but its header does not declare it.
extern "C" void* __cxa_get_globals() noexcept;
#endif

namespace glimmora {

// The C++ runtime's per-thread exception state, made if it is not there yet.
inline bool exception_state_made() {
#ifdef __GLIBCXX__
    return abi::__cxa_get_globals() != nullptr;
#else
    return __cxa_get_globals() != nullptr;
#endif
}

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

// Runs body, which returns Result<Ref>, and turns every outcome into either
// a new reference or NULL with exactly one exception set. Nothing else in the
// module catches.
//
// One unwind must pass: a thread that the C library ends while it runs
// Python code of a conversion (pthread_exit, as the interpreter does to a
// daemon thread that wants the GIL back during finalisation, or
// cancellation) unwinds its stack with abi::__forced_unwind, which glibc
// aborts the process for if anyone swallows it. src/thread_exit.cpp stops
// such a thread before it unwinds any frame of the module; should one come
// here all the same, this frame is not noexcept and lets it through.
// libstdc++ names that unwind a type that catch (...) would swallow; other
// C++ runtimes (libc++abi) have no such type and run only cleanups in a
// forced unwind, so there is nothing to let through.
//
// The C++ runtime makes a thread's exception state on that thread's first
// throw, and glibc allocates it then for a runtime loaded with dlopen; when
// memory has run out (the very moment a MemoryError would be thrown for),
// glibc ends the process instead. So the frame asks for that state first:
// made at import for the importing thread, and at the first call on any
// other, while memory is still to be had.
template <typename Body>
PyObject* call_frame(Body&& body) {
    if (!exception_state_made()) return PyErr_NoMemory();
    try {
        Result<Ref> result = body();
        if (result.ok()) return result.value().release();
        std::move(result.error()).restore();
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;
#endif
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

