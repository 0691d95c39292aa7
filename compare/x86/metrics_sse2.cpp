// SSE2 kernels of compare_frames.  The luma is gathered from the interleaved
// pixels by masking (see luma_lanes_sse2.h) and squared with pmaddwd; sums of
// at most a few rows are kept in 32-bit lanes, within bounds checked on the
// values seen, and values beyond those bounds send the work to the reference
// loop.
#if defined(__SSE2__)

#include "compare/metrics_kernels.h"
#include "compare/x86/luma_lanes_sse2.h"

namespace {

// Largest |a - b| for which DIFF_CHUNK groups of squares fit a 32-bit lane:
// each lane takes two squares per group, 8 * 2 * 16383^2 < 2^32.
constexpr int DIFF_FAST_LIMIT = 16383;
constexpr int DIFF_CHUNK = 8;

// Largest |luma| for which a row of the SSIM window can be summed in 32-bit
// lanes: each lane takes 16 products per row, 16 * 11585^2 < 2^31.
constexpr int SSIM_FAST_LIMIT = 11585;

}  // namespace

std::int64_t diff_row_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead) {
    const __m128i m0 = luma_mask_sse2(0), m1 = luma_mask_sse2(1), m2 = luma_mask_sse2(2);
    const char* pa = reinterpret_cast<const char*>(a);
    const char* pb = reinterpret_cast<const char*>(b);
    const std::ptrdiff_t ahead_bytes = ahead * static_cast<std::ptrdiff_t>(sizeof(PIXEL_YC));
    const int groups = n / 8;
    __m128i acc = _mm_setzero_si128();
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int g = 0; g < groups;) {
        const int chunk_end = groups - g < DIFF_CHUNK ? groups : g + DIFF_CHUNK;
        __m128i sq = _mm_setzero_si128();
        for (; g < chunk_end; ++g, pa += 48, pb += 48) {
            if (ahead_bytes) {
                _mm_prefetch(pa + ahead_bytes, _MM_HINT_T0);
                _mm_prefetch(pb + ahead_bytes, _MM_HINT_T0);
            }
            // Saturating differences: a saturated one is beyond the limit.
            const __m128i d =
                _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_subs_epi16(load_sse2(pa), load_sse2(pb)), m0),
                                          _mm_and_si128(_mm_subs_epi16(load_sse2(pa + 16), load_sse2(pb + 16)), m1)),
                             _mm_and_si128(_mm_subs_epi16(load_sse2(pa + 32), load_sse2(pb + 32)), m2));
            lo = _mm_min_epi16(lo, d);
            hi = _mm_max_epi16(hi, d);
            sq = _mm_add_epi32(sq, _mm_madd_epi16(d, d));
        }
        acc = add_epu32_to_epi64_sse2(acc, sq);
    }
    if (hmax_epi16_sse2(hi) > DIFF_FAST_LIMIT || hmin_epi16_sse2(lo) < -DIFF_FAST_LIMIT)
        return diff_row_ref(a, b, n, 0);
    const int done = groups * 8;
    return hsum_epi64_sse2(acc) + diff_row_ref(a + done, b + done, n - done, 0);
}

SsimSums ssim_window_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead) {
    const std::ptrdiff_t ahead_bytes = ahead * static_cast<std::ptrdiff_t>(sizeof(PIXEL_YC));
    const __m128i m0 = luma_mask_sse2(0), m1 = luma_mask_sse2(1), m2 = luma_mask_sse2(2);
    // The last of the 64 pixels that the vectors cover is not a sample.
    const __m128i m2_last = _mm_setr_epi16(0, 0, -1, 0, 0, 0, 0, 0);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    __m128i sa = zero, sb = zero;                // 32-bit sums, whole window
    __m128i saa = zero, sbb = zero, sab = zero;  // 64-bit sums
    __m128i lo = zero, hi = zero;                // range of the samples
    for (int y = 0; y < SSIM_WINDOW; ++y) {
        const char* pa = reinterpret_cast<const char*>(a + static_cast<std::ptrdiff_t>(y) * line_w);
        const char* pb = reinterpret_cast<const char*>(b + static_cast<std::ptrdiff_t>(y) * line_w);
        __m128i row_aa = zero, row_bb = zero, row_ab = zero;
        for (int g = 0; g < 8; ++g, pa += 48, pb += 48) {
            if (ahead_bytes) {
                _mm_prefetch(pa + ahead_bytes, _MM_HINT_T0);
                _mm_prefetch(pb + ahead_bytes, _MM_HINT_T0);
            }
            const __m128i last = g == 7 ? m2_last : m2;
            const __m128i va = gather_luma_sse2(pa, m0, m1, last);
            const __m128i vb = gather_luma_sse2(pb, m0, m1, last);
            sa = _mm_add_epi32(sa, _mm_madd_epi16(va, ones));
            sb = _mm_add_epi32(sb, _mm_madd_epi16(vb, ones));
            row_aa = _mm_add_epi32(row_aa, _mm_madd_epi16(va, va));
            row_bb = _mm_add_epi32(row_bb, _mm_madd_epi16(vb, vb));
            row_ab = _mm_add_epi32(row_ab, _mm_madd_epi16(va, vb));
            lo = _mm_min_epi16(lo, _mm_min_epi16(va, vb));
            hi = _mm_max_epi16(hi, _mm_max_epi16(va, vb));
        }
        saa = add_epu32_to_epi64_sse2(saa, row_aa);
        sbb = add_epu32_to_epi64_sse2(sbb, row_bb);
        sab = add_epi32_to_epi64_sse2(sab, row_ab);
    }
    if (hmax_epi16_sse2(hi) > SSIM_FAST_LIMIT || hmin_epi16_sse2(lo) < -SSIM_FAST_LIMIT)
        return ssim_window_ref(a, b, line_w, 0);
    return {hsum_epi32_sse2(sa), hsum_epi32_sse2(sb), hsum_epi64_sse2(saa), hsum_epi64_sse2(sbb), hsum_epi64_sse2(sab)};
}

#endif
