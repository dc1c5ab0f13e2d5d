// The argument error wrapper, the call frame's one out-of-line piece.
#include "frame.hpp"

#include <string>

#include "texts.hpp"

namespace glimmora {

PendingError wrap_argument_error(PendingError error, const char* param) {
    error.normalize();
    if (error.type() != PyExc_TypeError) return error;
    std::string message = std::string("argument '") + param + "': " + text_of(error.value());
    Ref cause = Ref::steal(PyException_GetCause(error.value()));
    return PendingError(PyExc_TypeError, std::move(message), std::move(cause));
}

}  // namespace glimmora
