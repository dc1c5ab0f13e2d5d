// glimmora: point-set operations for blending one pixel image into another.
//
//   def solve(points1, points2) -> tuple[list[int], list[int]]
//   def divide_into_groups(points) -> list[list[PointTuple]]
//   def pair_groups(smaller, larger) -> list[tuple[list[PointTuple], list[PointTuple]]]
//   def interpolate_point_pairs(pairs, percent) -> list[PointTuple]
//
// A Point is any object with int attributes x, y (0-255) and a 3-item
// sequence color; results are plain tuples (x, y, (r, g, b)).
//
// This file holds the module entry, the function table and the four thin
// entries: bind, convert, run the operation, convert the result.
#include <atomic>

#include "assignment.hpp"
#include "binder.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "grouping.hpp"
#include "interpolation.hpp"
#include "pairing.hpp"
#include "texts.hpp"

namespace glimmora {
namespace {

constexpr Signature solve_signature{"solve", {"points1", "points2"}, 2};
constexpr Signature divide_signature{"divide_into_groups", {"points", nullptr}, 1};
constexpr Signature pair_signature{"pair_groups", {"smaller", "larger"}, 2};
constexpr Signature interpolate_signature{"interpolate_point_pairs", {"pairs", "percent"}, 2};

PyObject* solve_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return call_frame([&]() -> Result<Ref> {
        GLIMMORA_TRY(slots, bind(solve_signature, args, kwargs));
        Reservations reservations;
        auto points = [&reservations](PyObject* o) { return to_points(o, reservations); };
        GLIMMORA_TRY(points1, convert_argument(points, slots[0].get(), "points1"));
        GLIMMORA_TRY(points2, convert_argument(points, slots[1].get(), "points2"));
        Assignment pairing = solve(points1, points2);
        return from_assignment(pairing.rows, pairing.cols);
    });
}

PyObject* divide_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return call_frame([&]() -> Result<Ref> {
        GLIMMORA_TRY(slots, bind(divide_signature, args, kwargs));
        Reservations reservations;
        auto convert = [&reservations](PyObject* o) { return to_points(o, reservations); };
        GLIMMORA_TRY(points, convert_argument(convert, slots[0].get(), "points"));
        return from_groups(divide_into_groups(points));
    });
}

PyObject* pair_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return call_frame([&]() -> Result<Ref> {
        GLIMMORA_TRY(slots, bind(pair_signature, args, kwargs));
        Reservations reservations;
        auto groups = [&reservations](PyObject* o) { return to_groups(o, reservations); };
        GLIMMORA_TRY(smaller, convert_argument(groups, slots[0].get(), "smaller"));
        GLIMMORA_TRY(larger, convert_argument(groups, slots[1].get(), "larger"));
        return from_group_pairs(pair_groups(std::move(smaller), std::move(larger)));
    });
}

PyObject* interpolate_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return call_frame([&]() -> Result<Ref> {
        GLIMMORA_TRY(slots, bind(interpolate_signature, args, kwargs));
        Reservations reservations;
        auto convert = [&reservations](PyObject* o) { return to_pairs(o, reservations); };
        GLIMMORA_TRY(pairs, convert_argument(convert, slots[0].get(), "pairs"));
        GLIMMORA_TRY(percent, convert_argument(to_single, slots[1].get(), "percent"));
        return from_points(interpolate_point_pairs(pairs, percent));
    });
}

constexpr int flags = METH_VARARGS | METH_KEYWORDS;

PyMethodDef methods[] = {
    {"solve", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(solve_entry)), flags,
     "solve(points1, points2)\n--\n\n"},
    {"divide_into_groups",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(divide_entry)), flags,
     "divide_into_groups(points)\n--\n\n"},
    {"pair_groups", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pair_entry)),
     flags, "pair_groups(smaller, larger)\n--\n\n"},
    {"interpolate_point_pairs",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(interpolate_entry)), flags,
     "interpolate_point_pairs(pairs, percent)\n--\n\n"},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "glimmora", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<bool> initialised{false};

// Creates the function object and adds it under its name and to __all__.
Result<bool> add_function(PyObject* module, PyMethodDef* def) {
    const char* module_name = PyModule_GetName(module);
    if (module_name == nullptr) return fetch_error();
    Ref name_str = Ref::steal(PyUnicode_FromString(module_name));
    if (!name_str) {
        PyErr_Clear();
        GLIMMORA_FAIL("the module's name is not valid UTF-8");
    }
    Ref function = Ref::steal(PyCMethod_New(def, module, name_str.get(), nullptr));
    if (!function) return fetch_error();
    Ref name = Ref::steal(PyObject_GetAttr(function.get(), interned(Name::name)));
    if (!name) return fetch_error();

    Ref all = Ref::steal(PyObject_GetAttr(module, interned(Name::all)));
    if (!all) {
        PendingError error = fetch_error();
        if (!PyErr_GivenExceptionMatches(error.type(), PyExc_AttributeError)) return error;
        all = GLIMMORA_NEW(PyList_New(0));
        if (PyObject_SetAttr(module, interned(Name::all), all.get()) < 0) return fetch_error();
    }
    if (!has_type_flag(all.get(), Py_TPFLAGS_LIST_SUBCLASS)) return type_mismatch(all.get(), "PyList");
    if (PyList_Append(all.get(), name.get()) < 0) {
        PyErr_Clear();
        GLIMMORA_FAIL("could not append __name__ to __all__");
    }
    if (PyObject_SetAttr(module, name.get(), function.get()) < 0) return fetch_error();
    return true;
}

PyObject* init_module() {
    return call_frame([]() -> Result<Ref> {
        Ref module = Ref::steal(PyModule_Create2(&module_def, PYTHON_ABI_VERSION));
        if (!module) return fetch_error();
        if (initialised.exchange(true, std::memory_order_seq_cst))
            return PendingError(PyExc_ImportError,
                                "glimmora may be initialised only once per interpreter process");
        for (PyMethodDef& def : methods) {
            auto added = add_function(module.get(), &def);
            if (!added.ok()) return std::move(added.error());
        }
        return module;
    });
}

}  // namespace
}  // namespace glimmora

// PyMODINIT_FUNC gives C linkage and default visibility.
PyMODINIT_FUNC PyInit_glimmora() { return glimmora::init_module(); }
