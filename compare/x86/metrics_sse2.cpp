// SSE2 kernels of compare_frames.  The luma stays interleaved: the chroma
// lanes are masked to zero and pmaddwd squares what is left.
#if defined(__SSE2__)

#include "compare/metrics_kernels.h"
#include "compare/x86/luma_lanes_sse2.h"

namespace {

// Largest |luma| for which a row of the SSIM window can be summed in 32-bit
// lanes: each lane takes 16 products, 16 * 11585^2 < 2^31.
constexpr int SSIM_FAST_LIMIT = 11585;

struct SsimRowAcc {
    __m128i sa, sb;          // 32-bit sums of a and b, whole window
    __m128i saa, sbb, sab;   // 32-bit sums of one row
    __m128i lo, hi;          // running minimum and maximum of the samples
};

inline void ssim_add(SsimRowAcc& acc, __m128i a, __m128i b, __m128i mask) {
    const __m128i ones = _mm_set1_epi16(1);
    a = _mm_and_si128(a, mask);
    b = _mm_and_si128(b, mask);
    acc.sa = _mm_add_epi32(acc.sa, _mm_madd_epi16(a, ones));
    acc.sb = _mm_add_epi32(acc.sb, _mm_madd_epi16(b, ones));
    acc.saa = _mm_add_epi32(acc.saa, _mm_madd_epi16(a, a));
    acc.sbb = _mm_add_epi32(acc.sbb, _mm_madd_epi16(b, b));
    acc.sab = _mm_add_epi32(acc.sab, _mm_madd_epi16(a, b));
    acc.lo = _mm_min_epi16(acc.lo, _mm_min_epi16(a, b));
    acc.hi = _mm_max_epi16(acc.hi, _mm_max_epi16(a, b));
}

}  // namespace

std::int64_t diff_row_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int n) {
    const __m128i m0 = luma_mask_sse2(0), m1 = luma_mask_sse2(1), m2 = luma_mask_sse2(2);
    const char* pa = reinterpret_cast<const char*>(a);
    const char* pb = reinterpret_cast<const char*>(b);
    const int groups = n / 8;
    __m128i acc = _mm_setzero_si128();
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int g = 0; g < groups; ++g, pa += 48, pb += 48) {
        // Saturating differences: a saturated lane sends the row to the
        // reference loop below.
        const __m128i d0 = _mm_and_si128(_mm_subs_epi16(load_sse2(pa), load_sse2(pb)), m0);
        const __m128i d1 = _mm_and_si128(_mm_subs_epi16(load_sse2(pa + 16), load_sse2(pb + 16)), m1);
        const __m128i d2 = _mm_and_si128(_mm_subs_epi16(load_sse2(pa + 32), load_sse2(pb + 32)), m2);
        lo = _mm_min_epi16(lo, _mm_min_epi16(_mm_min_epi16(d0, d1), d2));
        hi = _mm_max_epi16(hi, _mm_max_epi16(_mm_max_epi16(d0, d1), d2));
        // Two squares of at most 2^30 per 32-bit lane: fits unsigned.
        __m128i sq = _mm_add_epi32(_mm_madd_epi16(d0, d0), _mm_madd_epi16(d1, d1));
        sq = _mm_add_epi32(sq, _mm_madd_epi16(d2, d2));
        acc = add_epu32_to_epi64_sse2(acc, sq);
    }
    if (hmax_epi16_sse2(hi) == INT16_MAX || hmin_epi16_sse2(lo) == INT16_MIN) return diff_row_ref(a, b, n);
    const int done = groups * 8;
    return hsum_epi64_sse2(acc) + diff_row_ref(a + done, b + done, n - done);
}

SsimSums ssim_window_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w) {
    const __m128i m0 = luma_mask_sse2(0), m1 = luma_mask_sse2(1), m2 = luma_mask_sse2(2);
    // The last of the 64 pixels that the vectors cover is not a sample.
    const __m128i m2_last = _mm_setr_epi16(0, 0, -1, 0, 0, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    SsimRowAcc acc = {zero, zero, zero, zero, zero, zero, zero};
    __m128i saa = zero, sbb = zero, sab = zero;
    for (int y = 0; y < SSIM_WINDOW; ++y) {
        const char* pa = reinterpret_cast<const char*>(a + static_cast<std::ptrdiff_t>(y) * line_w);
        const char* pb = reinterpret_cast<const char*>(b + static_cast<std::ptrdiff_t>(y) * line_w);
        acc.saa = acc.sbb = acc.sab = zero;
        for (int g = 0; g < 8; ++g, pa += 48, pb += 48) {
            ssim_add(acc, load_sse2(pa), load_sse2(pb), m0);
            ssim_add(acc, load_sse2(pa + 16), load_sse2(pb + 16), m1);
            ssim_add(acc, load_sse2(pa + 32), load_sse2(pb + 32), g == 7 ? m2_last : m2);
        }
        saa = add_epu32_to_epi64_sse2(saa, acc.saa);
        sbb = add_epu32_to_epi64_sse2(sbb, acc.sbb);
        sab = add_epi32_to_epi64_sse2(sab, acc.sab);
    }
    if (hmax_epi16_sse2(acc.hi) > SSIM_FAST_LIMIT || hmin_epi16_sse2(acc.lo) < -SSIM_FAST_LIMIT)
        return ssim_window_ref(a, b, line_w);
    return {hsum_epi32_sse2(acc.sa), hsum_epi32_sse2(acc.sb), hsum_epi64_sse2(saa), hsum_epi64_sse2(sbb),
            hsum_epi64_sse2(sab)};
}

#endif
