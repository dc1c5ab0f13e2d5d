// A creating interpreter call that failed: the call ends as InternalPanic.
#include "ref.hpp"

namespace glimmora {

void creation_failed(const char* file, int line) {
    PyErr_Print();
    fail("Python API call failed", file, line);
}

}  // namespace glimmora
