// Failure reports for internal failures, written to standard error before
// the failure unwinds to the call frame.
#include "failure.hpp"

#include <sys/prctl.h>

#include <cstdio>

namespace glimmora {

void fail(const std::string& message, const char* file, int line) {
    // The calling thread's name (prctl rather than pthread_getname_np, which
    // older C libraries keep in libpthread).
    char name[17] = "unnamed";
    prctl(PR_GET_NAME, reinterpret_cast<unsigned long>(name), 0, 0, 0);
    name[16] = '\0';
    std::fprintf(stderr, "glimmora: internal failure in thread '%s' at %s:%d:\n%s\n", name, file,
                 line, message.c_str());
    std::fflush(stderr);
    throw InternalFailure(message);
}

void fail_quietly(const std::string& message) { throw InternalFailure(message); }

}  // namespace glimmora
