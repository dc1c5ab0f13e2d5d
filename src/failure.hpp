// The internal-failure channel: a broken invariant inside an operation or a
// conversion. It unwinds to the call frame, which alone turns it into
// InternalPanic. Python-free, so the operations can raise it.
#pragma once

#include <string>

namespace glimmora {

class InternalFailure {
public:
    explicit InternalFailure(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Writes the failure report (thread, message, source location) to standard
// error, then throws. Cold and out of line.
[[noreturn, gnu::cold, gnu::noinline]] void fail(const std::string& message, const char* file,
                                                 int line);

// Throws without a report: used to resume a failure that was already
// reported, such as an InternalPanic fetched back from Python code.
[[noreturn, gnu::cold, gnu::noinline]] void fail_quietly(const std::string& message);

}  // namespace glimmora

#define GLIMMORA_FAIL(message) ::glimmora::fail((message), __FILE__, __LINE__)
