// AVX2 kernels of compare_frames: the SSE2 scheme on sixteen pixels at a time.
#if defined(__SSE2__)

#include "compare/metrics_kernels.h"
#include "compare/x86/luma_lanes_avx2.h"

namespace {

// Largest |a - b| for which DIFF_CHUNK groups of squares fit a 32-bit lane:
// each lane takes two squares per group, 8 * 2 * 16383^2 < 2^32.
constexpr int DIFF_FAST_LIMIT = 16383;
constexpr int DIFF_CHUNK = 8;

// Largest |luma| for which a row of the SSIM window can be summed in 32-bit
// lanes.  Each lane takes 8 products per row here, so more would fit; the
// 128-bit kernel's bound keeps both on the same path for the same window.
constexpr int SSIM_FAST_LIMIT = 11585;

}  // namespace

std::int64_t diff_row_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead) {
    const __m256i m0 = luma_mask_avx2(0), m1 = luma_mask_avx2(1), m2 = luma_mask_avx2(2);
    const char* pa = reinterpret_cast<const char*>(a);
    const char* pb = reinterpret_cast<const char*>(b);
    const std::ptrdiff_t ahead_bytes = ahead * static_cast<std::ptrdiff_t>(sizeof(PIXEL_YC));
    const int groups = n / 16;
    __m256i acc = _mm256_setzero_si256();
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int g = 0; g < groups;) {
        const int chunk_end = groups - g < DIFF_CHUNK ? groups : g + DIFF_CHUNK;
        __m256i sq = _mm256_setzero_si256();
        for (; g < chunk_end; ++g, pa += 96, pb += 96) {
            if (ahead_bytes) {
                _mm_prefetch(pa + ahead_bytes, _MM_HINT_T0);
                _mm_prefetch(pa + ahead_bytes + 48, _MM_HINT_T0);
                _mm_prefetch(pb + ahead_bytes, _MM_HINT_T0);
                _mm_prefetch(pb + ahead_bytes + 48, _MM_HINT_T0);
            }
            const __m256i d = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(_mm256_subs_epi16(load_avx2(pa), load_avx2(pb)), m0),
                                _mm256_and_si256(_mm256_subs_epi16(load_avx2(pa + 32), load_avx2(pb + 32)), m1)),
                _mm256_and_si256(_mm256_subs_epi16(load_avx2(pa + 64), load_avx2(pb + 64)), m2));
            lo = _mm256_min_epi16(lo, d);
            hi = _mm256_max_epi16(hi, d);
            sq = _mm256_add_epi32(sq, _mm256_madd_epi16(d, d));
        }
        acc = add_epu32_to_epi64_avx2(acc, sq);
    }
    if (hmax_epi16_avx2(hi) > DIFF_FAST_LIMIT || hmin_epi16_avx2(lo) < -DIFF_FAST_LIMIT)
        return diff_row_ref(a, b, n, 0);
    const int done = groups * 16;
    return hsum_epi64_avx2(acc) + diff_row_sse2(a + done, b + done, n - done, ahead);
}

SsimSums ssim_window_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead) {
    const std::ptrdiff_t ahead_bytes = ahead * static_cast<std::ptrdiff_t>(sizeof(PIXEL_YC));
    const __m256i m0 = luma_mask_avx2(0), m1 = luma_mask_avx2(1), m2 = luma_mask_avx2(2);
    // The last of the 64 pixels that the vectors cover is not a sample.
    const __m256i m2_last = _mm256_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sa = zero, sb = zero;                // 32-bit sums, whole window
    __m256i saa = zero, sbb = zero, sab = zero;  // 64-bit sums
    __m256i lo = zero, hi = zero;                // range of the samples
    for (int y = 0; y < SSIM_WINDOW; ++y) {
        const char* pa = reinterpret_cast<const char*>(a + static_cast<std::ptrdiff_t>(y) * line_w);
        const char* pb = reinterpret_cast<const char*>(b + static_cast<std::ptrdiff_t>(y) * line_w);
        __m256i row_aa = zero, row_bb = zero, row_ab = zero;
        for (int g = 0; g < 4; ++g, pa += 96, pb += 96) {
            if (ahead_bytes) {
                _mm_prefetch(pa + ahead_bytes, _MM_HINT_T0);
                _mm_prefetch(pa + ahead_bytes + 48, _MM_HINT_T0);
                _mm_prefetch(pb + ahead_bytes, _MM_HINT_T0);
                _mm_prefetch(pb + ahead_bytes + 48, _MM_HINT_T0);
            }
            const __m256i last = g == 3 ? m2_last : m2;
            const __m256i va = gather_luma_avx2(pa, m0, m1, last);
            const __m256i vb = gather_luma_avx2(pb, m0, m1, last);
            sa = _mm256_add_epi32(sa, _mm256_madd_epi16(va, ones));
            sb = _mm256_add_epi32(sb, _mm256_madd_epi16(vb, ones));
            row_aa = _mm256_add_epi32(row_aa, _mm256_madd_epi16(va, va));
            row_bb = _mm256_add_epi32(row_bb, _mm256_madd_epi16(vb, vb));
            row_ab = _mm256_add_epi32(row_ab, _mm256_madd_epi16(va, vb));
            lo = _mm256_min_epi16(lo, _mm256_min_epi16(va, vb));
            hi = _mm256_max_epi16(hi, _mm256_max_epi16(va, vb));
        }
        saa = add_epu32_to_epi64_avx2(saa, row_aa);
        sbb = add_epu32_to_epi64_avx2(sbb, row_bb);
        sab = add_epi32_to_epi64_avx2(sab, row_ab);
    }
    if (hmax_epi16_avx2(hi) > SSIM_FAST_LIMIT || hmin_epi16_avx2(lo) < -SSIM_FAST_LIMIT)
        return ssim_window_ref(a, b, line_w, 0);
    return {hsum_epi32_avx2(sa), hsum_epi32_avx2(sb), hsum_epi64_avx2(saa), hsum_epi64_avx2(sbb), hsum_epi64_avx2(sab)};
}

#endif
