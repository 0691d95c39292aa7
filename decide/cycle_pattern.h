// The five-frame pattern classifier: where the repeats lie in five change flags.
#pragma once

#include <cstdint>

struct CyclePattern {
    std::int32_t kind;    // 1 + longest run of 0 flags, 5 for four or five
    std::int32_t phase;   // start of that run (window position)
    std::uint8_t unique;  // 0 when isolated repeats occur more than once
};

// f[0] .. f[4], each 0 or 1, earliest first.
CyclePattern classify_cycle_pattern(const unsigned char f[5]);
