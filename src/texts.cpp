// Texts of Python objects for messages, and the interned attribute names.
#include "texts.hpp"

#include "ref.hpp"

namespace glimmora {

namespace {

// Lone surrogates are encoded as ED A0..BF xx by "surrogatepass"; each
// stands for one code point that UTF-8 cannot carry.
std::string replace_surrogates(const char* data, Py_ssize_t size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t k = 0; k < size; ++k) {
        auto byte = static_cast<unsigned char>(data[k]);
        auto next = k + 1 < size ? static_cast<unsigned char>(data[k + 1]) : 0;
        if (byte == 0xED && next >= 0xA0 && k + 2 < size) {
            out += "\xEF\xBF\xBD";
            k += 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string bytes_text(PyObject* bytes) {
    return std::string(PyBytes_AsString(bytes), static_cast<std::size_t>(PyBytes_Size(bytes)));
}

}  // namespace

PyObject* interned(Name name) {
    static PyObject* cache[name_count] = {};
    static const char* const texts[name_count] = {
        "x",          "y",        "color",   "__name__", "__all__", "__qualname__",
        "__mro__",    "__dict__", "__module__", "__get__", "__set__"};
    auto k = static_cast<int>(name);
    if (cache[k] == nullptr) {
        PyObject* str = GLIMMORA_NEW(PyUnicode_FromString(texts[k])).release();
        PyUnicode_InternInPlace(&str);
        if (cache[k] == nullptr) {
            cache[k] = str;
        } else {
            Py_DECREF(str);
        }
    }
    return cache[k];
}

std::optional<std::string> utf8_text(PyObject* str) {
    if (!has_type_flag(str, Py_TPFLAGS_UNICODE_SUBCLASS)) return std::nullopt;
    Ref bytes = Ref::steal(PyUnicode_AsUTF8String(str));
    if (bytes) return bytes_text(bytes.get());
    PyErr_Clear();
    bytes = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
    if (!bytes) {
        PyErr_Clear();
        return std::nullopt;
    }
    return replace_surrogates(PyBytes_AsString(bytes.get()), PyBytes_Size(bytes.get()));
}

std::optional<std::string> type_qualname(PyObject* o) {
    Ref name = Ref::steal(
        PyObject_GetAttr(reinterpret_cast<PyObject*>(Py_TYPE(o)), interned(Name::qualname)));
    if (!name) {
        PyErr_Clear();
        return std::nullopt;
    }
    return utf8_text(name.get());
}

std::string text_of(PyObject* o) {
    Ref str = Ref::steal(PyObject_Str(o));
    if (str) {
        if (auto text = utf8_text(str.get())) return *text;
    }
    if (PyErr_Occurred()) PyErr_WriteUnraisable(o);
    if (auto name = type_qualname(o)) return "<unprintable " + *name + " object>";
    return "<unprintable object>";
}

}  // namespace glimmora
