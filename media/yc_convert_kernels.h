// Vector row kernels of the sample conversions (cli/yc_convert_avx2.cpp),
// used by yc_convert.cpp when the active instruction set is AVX2.  Each
// returns how many values it converted, from the first; the caller converts
// the rest with the tables.
#pragma once

#include <cstdint>

#include "editor_api/host_types.h"

// The way back for one channel and bit depth: code = offset +
// round(v x mul / 32768), clamped to 0..max_code (mul is 8 x the factor
// of the scale, e.g. 8 x 219 for 8-bit luma).
struct YcBackScale {
    short mul, offset, max_code;
};

#if defined(__x86_64__) || defined(__i386__)
// Codes of channel `channel` (0 y, 1 cb, 2 cr) of every `step`-th pixel of
// a row of `pixels` PIXEL_YC, into out (bytes, or little-endian 16-bit
// samples when `wide`).
int yc_to_samples_row_avx2(const PIXEL_YC* in, int pixels, int step, int channel, const YcBackScale& s, bool wide,
                           std::uint8_t* out);

// Values (code - offset) x factor rounded, of n samples (bytes, or 16-bit
// little-endian samples clamped to 1023 when `wide`).
int samples_to_yc_row_avx2(const std::uint8_t* in, int n, bool wide, float offset, float factor, std::int16_t* out);
#endif
