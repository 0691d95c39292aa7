// Film picture numbers stamped into the top rows of the luma, left of
// centre, inside the border the filter leaves out of its measures: 12 blocks
// of 8 x 8, black for 0 and white for 1 (as bench/film_frames_lost.py
// stamps them), so that a test can tell which picture an output frame shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int STAMP_BITS = 12, STAMP_BLOCK = 8, STAMP_LEFT = 24;

inline void stamp(std::vector<std::uint8_t>& frame, int width, int number) {
    for (int bit = 0; bit < STAMP_BITS; ++bit)
        for (int y = 0; y < STAMP_BLOCK; ++y)
            for (int x = 0; x < STAMP_BLOCK; ++x)
                frame[static_cast<std::size_t>(y) * width + STAMP_LEFT + bit * STAMP_BLOCK + x] =
                    ((number >> bit) & 1) ? 235 : 16;
}

inline int stamped_number(const std::vector<std::uint8_t>& frame, int width) {
    int number = 0;
    const std::size_t centre = static_cast<std::size_t>(STAMP_BLOCK / 2) * width + STAMP_LEFT + STAMP_BLOCK / 2;
    for (int bit = 0; bit < STAMP_BITS; ++bit)
        if (frame[centre + static_cast<std::size_t>(bit) * STAMP_BLOCK] >= 128) number |= 1 << bit;
    return number;
}
