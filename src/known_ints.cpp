// The known-int table: filling it with the interpreter's cached ints 0-255
// and choosing the run of address bits that gives each its slot.
#include "known_ints.hpp"

#include <algorithm>
#include <iterator>

namespace glimmora {

bool KnownInts::fill() {
    if (++reads_ < reads_before_filling) return false;
    for (int v = 0; v < 256; ++v) {
        owned_[v] = Ref::steal(PyLong_FromLong(v));
        if (!owned_[v]) PyErr_Clear();  // not knowing an int only costs a call
    }
    filled_ = true;
    // The run of bits that leaves the fewest ints without a slot.
    unsigned best_shift = 3;
    int best = 257;
    for (unsigned shift = 3; shift <= 8 && best > 0; ++shift) {
        int spilled = place(shift);
        if (spilled < best) {
            best = spilled;
            best_shift = shift;
        }
    }
    shift_ = best_shift;
    place(shift_);
    return true;
}

int KnownInts::place(unsigned shift) {
    std::fill(std::begin(keys_), std::end(keys_), nullptr);
    spilled_ = 0;
    int collided = 0;
    for (int v = 0; v < 256; ++v) {
        PyObject* i = owned_[v].get();
        if (i == nullptr) continue;
        std::size_t k = (reinterpret_cast<std::uintptr_t>(i) >> shift) % slots;
        if (keys_[k] == nullptr) {
            keys_[k] = i;
            values_[k] = static_cast<std::uint8_t>(v);
            continue;
        }
        ++collided;
        if (spilled_ < spill_room) {
            spill_[spilled_] = i;
            spill_values_[spilled_++] = static_cast<std::uint8_t>(v);
        }
    }
    return collided;
}

}  // namespace glimmora
