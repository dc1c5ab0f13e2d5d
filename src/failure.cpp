// Failure reports for internal failures, written to standard error before
// the failure unwinds to the call frame.
#include "failure.hpp"

#include <pthread.h>

#include <cstdio>

namespace glimmora {

void fail(const std::string& message, const char* file, int line) {
    char name[64] = "unnamed";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(stderr, "glimmora: internal failure in thread '%s' at %s:%d:\n%s\n", name, file,
                 line, message.c_str());
    std::fflush(stderr);
    throw InternalFailure(message);
}

void fail_quietly(const std::string& message) { throw InternalFailure(message); }

}  // namespace glimmora
