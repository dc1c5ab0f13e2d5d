// InternalPanic: its type, made once per process, raising it, and resuming
// one fetched from Python code.
#include "panic.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <string>

#include "failure.hpp"
#include "ref.hpp"
#include "texts.hpp"

namespace glimmora {

namespace {

PyObject* panic_type = nullptr;

// The one list of what a caller can see raise InternalPanic. The stub's
// docstring and the README carry the same list; the suite checks them, and
// that every internal failure the sources raise is in it.
const char panic_doc[] =
    "Raised when glimmora's internal code fails.\n\n"
    "Like SystemExit it derives from BaseException, not Exception, so it\n"
    "typically propagates all the way up and ends the interpreter.\n\n"
    "It comes from:\n\n"
    "- pair_groups given an empty group (\"attempt to divide by zero\") or an\n"
    "  empty smaller with a non-empty larger (\"index out of bounds: the len is\n"
    "  0 but the index is 0\");\n"
    "- a sequence that reports a length whose list cannot be represented\n"
    "  (\"capacity overflow\");\n"
    "- the interpreter failing to create an object, such as a result tuple when\n"
    "  memory runs out (\"Python API call failed\", after the interpreter's\n"
    "  MemoryError is printed to standard error);\n"
    "- an InternalPanic that the caller's own code (a property, __index__,\n"
    "  __len__, __next__, ...) lets escape while the arguments are read: it is\n"
    "  raised again with the same message;\n"
    "- solve's solver breaking one of its own invariants, which finite\n"
    "  distances never do (\"the assignment solver found no column within\n"
    "  reach\", \"the assignment solver found no column of least path\n"
    "  cost\", \"the assignment solver lost an augmenting path\", \"the\n"
    "  assignment solver got more rows than columns\");\n"
    "- at import, a module name that is not valid UTF-8 (\"the module's name is\n"
    "  not valid UTF-8\") or a failure to extend __all__ (\"could not append\n"
    "  __name__ to __all__\");\n"
    "- any other failure of the module's C++ code (\"glimmora failed inside its\n"
    "  internal code\").\n\n"
    "Running out of memory elsewhere raises MemoryError.";

const char panic_fallback[] = "glimmora failed inside its internal code";

PyObject* ensure_panic_type() {
    if (panic_type == nullptr) {
        PyObject* type = PyErr_NewExceptionWithDoc("glimmora.InternalPanic", panic_doc,
                                                   PyExc_BaseException, nullptr);
        // Creation may run Python code; keep whichever type was stored first.
        if (type != nullptr && panic_type == nullptr) {
            panic_type = type;
        } else {
            Py_XDECREF(type);
        }
    }
    return panic_type;
}

}  // namespace

PyObject* panic_type_if_created() { return panic_type; }

void raise_panic(const char* message) {
    try {
        PyObject* type = ensure_panic_type();
        if (type == nullptr) return;  // the creation's own error stands
        PyObject* text = PyUnicode_FromString(message != nullptr ? message : panic_fallback);
        if (text == nullptr) return;
        // One argument, so str(exc) is the message and exc.args a 1-tuple.
        PyErr_SetObject(type, text);
        Py_DECREF(text);
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;  // creating the type may run Python code: see call_frame
#endif
    } catch (...) {
        PyErr_NoMemory();
    }
}

void resume_panic(PyObject* type, PyObject* value, PyObject* traceback) {
    PyErr_NormalizeException(&type, &value, &traceback);
    std::string message = "Unwrapped panic from Python code";
    if (value != nullptr) {
        Ref str = Ref::steal(PyObject_Str(value));
        if (str) {
            if (auto text = utf8_text(str.get())) message = *text;
        } else {
            PyErr_Clear();
        }
    }
    std::fprintf(stderr,
                 "glimmora: resuming an internal failure that was fetched from Python code\n"
                 "Python stack trace below:\n");
    std::fflush(stderr);
    PyErr_Restore(type, value, traceback);
    PyErr_PrintEx(0);
    fail_quietly(message);
}

}  // namespace glimmora
