// A 32-bit integer hash with good avalanche, the deterministic source of the
// texture and noise in the clips this program and its tests make.
#pragma once

#include <cstdint>

inline std::uint32_t hash_mix(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}
