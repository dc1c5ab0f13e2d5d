// Texts of Python objects for messages, and the interned attribute names.
#pragma once

#include <optional>
#include <string>

#include "python.hpp"

namespace glimmora {

// The interned attribute names, made once per process.
// The last six are what the check of a named-tuple Point reads.
enum class Name { x, y, color, name, all, qualname, mro, dict, module, get, set };
constexpr int name_count = 11;  // the Names above
PyObject* interned(Name name);

// The UTF-8 text of a str, with replacement characters for code points that
// UTF-8 cannot carry. Returns nullopt (error cleared) if it is no str.
std::optional<std::string> utf8_text(PyObject* str);

// str() of an object as text; an unprintable object is reported as
// unraisable and stands as "<unprintable T object>".
std::string text_of(PyObject* o);

// The __qualname__ of an object's type, or nullopt when it cannot be read.
std::optional<std::string> type_qualname(PyObject* o);

}  // namespace glimmora
