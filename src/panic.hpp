// InternalPanic: the exception type that an internal failure reaches Python
// as, raising it, and resuming one that Python code let escape. Below both
// the call frame, which raises it, and the pending error, whose fetch rule
// resumes it. Its docstring (panic.cpp) is the one list of its causes.
#pragma once

#include "python.hpp"

namespace glimmora {

// Sets InternalPanic(message) as the interpreter's exception; a null
// message stands for a failure that carries no text.
[[gnu::cold]] void raise_panic(const char* message);

// The InternalPanic type, or nullptr when it does not exist yet.
PyObject* panic_type_if_created();

// Resumes an InternalPanic fetched from Python code (owned references): a
// notice and the exception's traceback go to standard error, then the
// internal failure with its message is raised, with no report of its own.
[[noreturn, gnu::cold]] void resume_panic(PyObject* type, PyObject* value, PyObject* traceback);

}  // namespace glimmora
