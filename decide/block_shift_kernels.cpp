/*
 * Holds the portable sums loop, maps an instruction set to its kernel and judges one block from
 * its 18 sums.
 */
#include "decide/block_shift_kernels.h"

void block_shift_sums_ref(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, int block_w, int block_h,
                          std::int64_t sums[BLOCK_SHIFT_SUMS]) {
    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) sums[k] = 0;
    for (int y = 1; y <= block_h - 2; ++y) {
        for (int x = 1; x <= block_w - 2; ++x) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * line_w + x;
            const std::int64_t va = a[at].y;
            const std::int64_t c = b[at].y;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::int64_t s = b[at + static_cast<std::ptrdiff_t>(dy) * line_w + dx].y;
                    const std::int64_t full = va - s;
                    // The half-pel sample is the floor mean of the displaced and the central b
                    // sample: s = 10 and c = 13 give 11.
                    const std::int64_t half = va - ((s + c) >> 1);
                    sums[shift_slot(dx, dy)] += full * full;
                    sums[9 + shift_slot(dx, dy)] += half * half;
                }
            }
        }
    }
}

BlockShiftSumsFn block_shift_kernel(KernelIsa isa) {
#if defined(__SSE2__)
    // In a build without SSE2 every instruction set gets the reference loop.
    if (isa == KernelIsa::avx2) return block_shift_sums_avx2;
    if (isa == KernelIsa::sse2) return block_shift_sums_sse2;
#else
    (void)isa;
#endif
    return block_shift_sums_ref;
}

bool block_shows_motion(const std::int64_t sums[BLOCK_SHIFT_SUMS], int block_w, int block_h) {
    // A block under 3 pixels visited nothing; its divisor would be 0 or negative.
    if (block_w < 3 || block_h < 3) return false;
    // The inner pixel count times 16777216: a 10 x 10 block visits 8 * 8 = 64 pixels.
    const double divisor = static_cast<double>(block_w - 2) * static_cast<double>(block_h - 2) * 16777216.0;
    const double centre = static_cast<double>(sums[9 + shift_slot(0, 0)]) / divisor;
    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) {
        // At (0, 0) the half-pel sample equals the central one, so S(0, 0) equals H(0, 0);
        // comparing either against the centre could never be strictly below.
        if (k == shift_slot(0, 0) || k == 9 + shift_slot(0, 0)) continue;
        if (static_cast<double>(sums[k]) / divisor < centre) return true;
    }
    return false;
}
