// Shared by the tests of the host's picture work: pixel equality and a small
// random source for rows of test values.
#pragma once

#include <cstdint>

#include "editor_api/host_types.h"

inline bool same(const PIXEL_YC& a, const PIXEL_YC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// Xorshift: the same values for a seed on every machine.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    std::int16_t any16() { return static_cast<std::int16_t>(next() & 0xFFFF); }

private:
    std::uint32_t state_;
};
