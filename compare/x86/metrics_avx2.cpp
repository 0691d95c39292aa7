// AVX2 kernels of compare_frames: the SSE2 scheme on sixteen pixels at a time.
#if defined(__SSE2__)

#include "compare/metrics_kernels.h"
#include "compare/x86/luma_lanes_avx2.h"

namespace {

// Largest |luma| for which a row of the SSIM window can be summed in 32-bit
// lanes.  Each lane takes 8 products per row here, so more would fit; the
// 128-bit kernel's bound keeps both on the same path for the same window.
constexpr int SSIM_FAST_LIMIT = 11585;

struct SsimRowAcc {
    __m256i sa, sb;          // 32-bit sums of a and b, whole window
    __m256i saa, sbb, sab;   // 32-bit sums of one row
    __m256i lo, hi;          // running minimum and maximum of the samples
};

inline void ssim_add(SsimRowAcc& acc, __m256i a, __m256i b, __m256i mask) {
    const __m256i ones = _mm256_set1_epi16(1);
    a = _mm256_and_si256(a, mask);
    b = _mm256_and_si256(b, mask);
    acc.sa = _mm256_add_epi32(acc.sa, _mm256_madd_epi16(a, ones));
    acc.sb = _mm256_add_epi32(acc.sb, _mm256_madd_epi16(b, ones));
    acc.saa = _mm256_add_epi32(acc.saa, _mm256_madd_epi16(a, a));
    acc.sbb = _mm256_add_epi32(acc.sbb, _mm256_madd_epi16(b, b));
    acc.sab = _mm256_add_epi32(acc.sab, _mm256_madd_epi16(a, b));
    acc.lo = _mm256_min_epi16(acc.lo, _mm256_min_epi16(a, b));
    acc.hi = _mm256_max_epi16(acc.hi, _mm256_max_epi16(a, b));
}

}  // namespace

std::int64_t diff_row_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int n) {
    const __m256i m0 = luma_mask_avx2(0), m1 = luma_mask_avx2(1), m2 = luma_mask_avx2(2);
    const char* pa = reinterpret_cast<const char*>(a);
    const char* pb = reinterpret_cast<const char*>(b);
    const int groups = n / 16;
    __m256i acc = _mm256_setzero_si256();
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int g = 0; g < groups; ++g, pa += 96, pb += 96) {
        const __m256i d0 = _mm256_and_si256(_mm256_subs_epi16(load_avx2(pa), load_avx2(pb)), m0);
        const __m256i d1 = _mm256_and_si256(_mm256_subs_epi16(load_avx2(pa + 32), load_avx2(pb + 32)), m1);
        const __m256i d2 = _mm256_and_si256(_mm256_subs_epi16(load_avx2(pa + 64), load_avx2(pb + 64)), m2);
        lo = _mm256_min_epi16(lo, _mm256_min_epi16(_mm256_min_epi16(d0, d1), d2));
        hi = _mm256_max_epi16(hi, _mm256_max_epi16(_mm256_max_epi16(d0, d1), d2));
        __m256i sq = _mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1));
        sq = _mm256_add_epi32(sq, _mm256_madd_epi16(d2, d2));
        acc = add_epu32_to_epi64_avx2(acc, sq);
    }
    if (hmax_epi16_avx2(hi) == INT16_MAX || hmin_epi16_avx2(lo) == INT16_MIN) return diff_row_ref(a, b, n);
    const int done = groups * 16;
    return hsum_epi64_avx2(acc) + diff_row_sse2(a + done, b + done, n - done);
}

SsimSums ssim_window_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w) {
    const __m256i m0 = luma_mask_avx2(0), m1 = luma_mask_avx2(1), m2 = luma_mask_avx2(2);
    // The last of the 64 pixels that the vectors cover is not a sample.
    const __m256i m2_last = _mm256_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0);
    const __m256i zero = _mm256_setzero_si256();
    SsimRowAcc acc = {zero, zero, zero, zero, zero, zero, zero};
    __m256i saa = zero, sbb = zero, sab = zero;
    for (int y = 0; y < SSIM_WINDOW; ++y) {
        const char* pa = reinterpret_cast<const char*>(a + static_cast<std::ptrdiff_t>(y) * line_w);
        const char* pb = reinterpret_cast<const char*>(b + static_cast<std::ptrdiff_t>(y) * line_w);
        acc.saa = acc.sbb = acc.sab = zero;
        for (int g = 0; g < 4; ++g, pa += 96, pb += 96) {
            ssim_add(acc, load_avx2(pa), load_avx2(pb), m0);
            ssim_add(acc, load_avx2(pa + 32), load_avx2(pb + 32), m1);
            ssim_add(acc, load_avx2(pa + 64), load_avx2(pb + 64), g == 3 ? m2_last : m2);
        }
        saa = add_epu32_to_epi64_avx2(saa, acc.saa);
        sbb = add_epu32_to_epi64_avx2(sbb, acc.sbb);
        sab = add_epi32_to_epi64_avx2(sab, acc.sab);
    }
    if (hmax_epi16_avx2(acc.hi) > SSIM_FAST_LIMIT || hmin_epi16_avx2(acc.lo) < -SSIM_FAST_LIMIT)
        return ssim_window_ref(a, b, line_w);
    return {hsum_epi32_avx2(acc.sa), hsum_epi32_avx2(acc.sb), hsum_epi64_avx2(saa), hsum_epi64_avx2(sbb),
            hsum_epi64_avx2(sab)};
}

#endif
