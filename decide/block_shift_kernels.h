// The hot loop of the block shift test: the 18 sums of one block, as a plain
// reference version and vector versions beside it (decide/x86/), all giving
// identical sums.
#pragma once

#include <cstdint>

#include "editor_api/host_types.h"
#include "platform/kernel_isa.h"

constexpr int BLOCK_SHIFT_SUMS = 18;

// Slot of the full-pel sum S(dx, dy); the half-pel sum H(dx, dy) is 9 slots
// further.  Slot 4 is S(0, 0), slot 13 H(0, 0).
constexpr int shift_slot(int dx, int dy) { return 3 * (1 - dy) + (1 - dx); }

// The 18 sums of the block of block_w x block_h pixels whose top-left pixel a
// and b point at: over the block less its outer ring, S(dx, dy) sums
// (a - b(x + dx, y + dy))^2 and H(dx, dy) sums (a - ((b(x + dx, y + dy) +
// b(x, y)) >> 1))^2.  A block under 3 pixels in either direction gives zeros.
typedef void (*BlockShiftSumsFn)(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, int block_w, int block_h,
                                 std::int64_t sums[BLOCK_SHIFT_SUMS]);

void block_shift_sums_ref(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, int block_w, int block_h,
                          std::int64_t sums[BLOCK_SHIFT_SUMS]);
#if defined(__SSE2__)
void block_shift_sums_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, int block_w, int block_h,
                           std::int64_t sums[BLOCK_SHIFT_SUMS]);
void block_shift_sums_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, int block_w, int block_h,
                           std::int64_t sums[BLOCK_SHIFT_SUMS]);
#endif

// The kernel of one instruction set (the reference one where it has none).
BlockShiftSumsFn block_shift_kernel(KernelIsa isa);

// Whether some displaced sum of the block, normalised to the full luma scale,
// is strictly below the centre H(0, 0).
bool block_shows_motion(const std::int64_t sums[BLOCK_SHIFT_SUMS], int block_w, int block_h);

// The bytes of the next rows of a and b that the loop asks for while it
// works: the rows of a strip are runs far apart, which the processor does not
// foresee well by itself.  Null when there is no next row.
struct RowsAhead {
    const char* a;
    const char* b;
};
