// The known-int table: the interpreter's cached int objects 0-255,
// recognised by address, so that most channels of the Points an argument
// conversion reads need no interpreter call at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "python.hpp"
#include "ref.hpp"

namespace glimmora {

// The table holds its own references, so an address in it always means that
// object; any other object takes the general path. It is filled only once a
// conversion has read enough values to repay the 256 lookups that fill it.
//
// The cached ints lie close together (one array, or nearby blocks of the
// object allocator), so a run of their address bits names a slot for each,
// with no hash and no probing. The few that share a slot with another are
// looked for in a short list, only on a miss.
class KnownInts {
public:
    [[gnu::always_inline]] bool find(PyObject* o, std::uint8_t& value) {
        if (!filled_ && !fill()) return false;
        std::size_t k = (reinterpret_cast<std::uintptr_t>(o) >> shift_) % slots;
        if (keys_[k] == o) {
            value = values_[k];
            return true;
        }
        for (int j = 0; j < spilled_; ++j) {
            if (spill_[j] == o) {
                value = spill_values_[j];
                return true;
            }
        }
        return false;
    }

private:
    static constexpr std::size_t slots = 1024;
    static constexpr int spill_room = 16;
    static constexpr int reads_before_filling = 64;

    [[gnu::noinline]] bool fill();

    // Gives every int its slot, or a place in the spill list while there is
    // room (an int with neither stays unknown); returns how many did not get
    // a slot.
    int place(unsigned shift);

    // Written by fill(), never read before.
    PyObject* keys_[slots];
    std::uint8_t values_[slots];
    PyObject* spill_[spill_room];
    std::uint8_t spill_values_[spill_room];
    Ref owned_[256];
    int reads_ = 0;
    int spilled_ = 0;
    unsigned shift_ = 0;
    bool filled_ = false;
};

}  // namespace glimmora
