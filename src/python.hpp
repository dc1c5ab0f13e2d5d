// The interpreter's header under the stable ABI, as every source of the
// Python side includes it.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x03090000
#endif
#if Py_LIMITED_API != 0x03090000
#error "glimmora is built for the stable ABI of CPython 3.9 (Py_LIMITED_API 0x03090000)"
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace glimmora {

inline bool has_type_flag(PyObject* o, unsigned long flag) {
    return (PyType_GetFlags(Py_TYPE(o)) & flag) != 0;
}

}  // namespace glimmora
