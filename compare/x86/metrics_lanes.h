// The vector kernels of compare_frames, written once for every vector width
// (Lanes128 of luma_lanes_sse2.h, Lanes256 of luma_lanes_avx2.h) and made in
// the file of each instruction set, compiled for it.  The luma is gathered
// from the interleaved pixels by masking and squared with pmaddwd; sums of at
// most a few rows are kept in 32-bit lanes, within bounds checked on the
// values seen, and values beyond those bounds send the work to the reference
// loop.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "compare/metrics_kernels.h"

namespace {

// Largest |a - b| for which DIFF_CHUNK groups of squares fit a 32-bit lane:
// each lane takes two squares per group, 8 * 2 * 16383^2 < 2^32.
constexpr int DIFF_FAST_LIMIT = 16383;
constexpr int DIFF_CHUNK = 8;

// Largest |luma| for which a row of the SSIM window can be summed in 32-bit
// lanes: each lane of 128-bit vectors takes 16 products per row,
// 16 * 11585^2 < 2^31.  Wider vectors take fewer and keep the same bound, so
// that every width takes the same path for the same window.
constexpr int SSIM_FAST_LIMIT = 11585;

// Asks for the bytes of one group of pixels `ahead_bytes` further on.
template <class L>
inline void prefetch_group(const char* p, std::ptrdiff_t ahead_bytes) {
    for (int line = 0; line < L::PIXELS * 6; line += 48) _mm_prefetch(p + ahead_bytes + line, _MM_HINT_T0);
}

// diff_row of the vectors of L; the pixels past the last whole group are
// summed by `tail`.
template <class L, DiffRowFn tail>
std::int64_t diff_row_lanes(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead) {
    using V = typename L::V;
    const V m0 = L::luma_mask(0), m1 = L::luma_mask(1), m2 = L::luma_mask(2);
    constexpr int BYTES = L::PIXELS * 6;
    constexpr int THIRD = BYTES / 3;
    const char* pa = reinterpret_cast<const char*>(a);
    const char* pb = reinterpret_cast<const char*>(b);
    const std::ptrdiff_t ahead_bytes = ahead * static_cast<std::ptrdiff_t>(sizeof(PIXEL_YC));
    const int groups = n / L::PIXELS;
    V acc = L::zero();
    V lo = L::zero(), hi = L::zero();
    for (int g = 0; g < groups;) {
        const int chunk_end = groups - g < DIFF_CHUNK ? groups : g + DIFF_CHUNK;
        V sq = L::zero();
        for (; g < chunk_end; ++g, pa += BYTES, pb += BYTES) {
            if (ahead_bytes) {
                prefetch_group<L>(pa, ahead_bytes);
                prefetch_group<L>(pb, ahead_bytes);
            }
            // Saturating differences: a saturated one is beyond the limit.
            const V d = L::bit_or(L::bit_or(L::bit_and(L::subs16(L::load(pa), L::load(pb)), m0),
                                            L::bit_and(L::subs16(L::load(pa + THIRD), L::load(pb + THIRD)), m1)),
                                  L::bit_and(L::subs16(L::load(pa + 2 * THIRD), L::load(pb + 2 * THIRD)), m2));
            lo = L::min16(lo, d);
            hi = L::max16(hi, d);
            sq = L::add32(sq, L::madd16(d, d));
        }
        acc = L::add_epu32_to_epi64(acc, sq);
    }
    if (L::hmax16(hi) > DIFF_FAST_LIMIT || L::hmin16(lo) < -DIFF_FAST_LIMIT) return diff_row_ref(a, b, n, 0);
    const int done = groups * L::PIXELS;
    return L::hsum64(acc) + tail(a + done, b + done, n - done, ahead);
}

// ssim_window of the vectors of L.
template <class L>
SsimSums ssim_window_lanes(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead) {
    using V = typename L::V;
    constexpr int BYTES = L::PIXELS * 6;
    constexpr int GROUPS = 64 / L::PIXELS;  // the 64 pixels the vectors cover, the last not a sample
    const std::ptrdiff_t ahead_bytes = ahead * static_cast<std::ptrdiff_t>(sizeof(PIXEL_YC));
    const V m0 = L::luma_mask(0), m1 = L::luma_mask(1), m2 = L::luma_mask(2);
    const V m2_last = L::last_window_mask();
    const V ones = L::ones16();
    const V zero = L::zero();
    V sa = zero, sb = zero;                // 32-bit sums, whole window
    V saa = zero, sbb = zero, sab = zero;  // 64-bit sums
    V lo = zero, hi = zero;                // range of the samples
    for (int y = 0; y < SSIM_WINDOW; ++y) {
        const char* pa = reinterpret_cast<const char*>(a + static_cast<std::ptrdiff_t>(y) * line_w);
        const char* pb = reinterpret_cast<const char*>(b + static_cast<std::ptrdiff_t>(y) * line_w);
        V row_aa = zero, row_bb = zero, row_ab = zero;
        for (int g = 0; g < GROUPS; ++g, pa += BYTES, pb += BYTES) {
            if (ahead_bytes) {
                prefetch_group<L>(pa, ahead_bytes);
                prefetch_group<L>(pb, ahead_bytes);
            }
            const V last = g == GROUPS - 1 ? m2_last : m2;
            const V va = L::gather_luma(pa, m0, m1, last);
            const V vb = L::gather_luma(pb, m0, m1, last);
            sa = L::add32(sa, L::madd16(va, ones));
            sb = L::add32(sb, L::madd16(vb, ones));
            row_aa = L::add32(row_aa, L::madd16(va, va));
            row_bb = L::add32(row_bb, L::madd16(vb, vb));
            row_ab = L::add32(row_ab, L::madd16(va, vb));
            lo = L::min16(lo, L::min16(va, vb));
            hi = L::max16(hi, L::max16(va, vb));
        }
        saa = L::add_epu32_to_epi64(saa, row_aa);
        sbb = L::add_epu32_to_epi64(sbb, row_bb);
        sab = L::add_epi32_to_epi64(sab, row_ab);
    }
    if (L::hmax16(hi) > SSIM_FAST_LIMIT || L::hmin16(lo) < -SSIM_FAST_LIMIT) return ssim_window_ref(a, b, line_w, 0);
    return {L::hsum32(sa), L::hsum32(sb), L::hsum64(saa), L::hsum64(sbb), L::hsum64(sab)};
}

}  // namespace
