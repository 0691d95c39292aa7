// Sixteen PIXEL_YC (96 bytes) fill three 256-bit vectors of int16; the luma
// of pixel k is int16 number 3k.  As with 128-bit vectors, the luma lanes of
// the three vectors partition the sixteen lanes: masking and OR-ing gathers
// the sixteen luma values in one vector (in an order that sums ignore).
// Include only from files built with AVX2 enabled.
#pragma once

#include <immintrin.h>

#include <cstdint>

// Luma lanes of the first, second and third vector of sixteen pixels.
static inline __m256i luma_mask_avx2(int k) {
    switch (k) {
    case 0: return _mm256_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    case 1: return _mm256_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    default: return _mm256_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    }
}

static inline __m256i load_avx2(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }

// The luma of sixteen pixels in some fixed order; m2 may clear some.
static inline __m256i gather_luma_avx2(const char* p, __m256i m0, __m256i m1, __m256i m2) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(load_avx2(p), m0), _mm256_and_si256(load_avx2(p + 32), m1)),
                           _mm256_and_si256(load_avx2(p + 64), m2));
}

static inline std::int64_t hsum_epi64_avx2(__m256i v) {
    std::int64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

static inline std::int64_t hsum_epi32_avx2(__m256i v) {
    std::int32_t lanes[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), v);
    std::int64_t s = 0;
    for (int i = 0; i < 8; ++i) s += lanes[i];
    return s;
}

static inline __m256i add_epu32_to_epi64_avx2(__m256i acc, __m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    acc = _mm256_add_epi64(acc, _mm256_unpacklo_epi32(v, zero));
    return _mm256_add_epi64(acc, _mm256_unpackhi_epi32(v, zero));
}

static inline __m256i add_epi32_to_epi64_avx2(__m256i acc, __m256i v) {
    const __m256i sign = _mm256_srai_epi32(v, 31);
    acc = _mm256_add_epi64(acc, _mm256_unpacklo_epi32(v, sign));
    return _mm256_add_epi64(acc, _mm256_unpackhi_epi32(v, sign));
}

static inline std::int16_t hmax_epi16_avx2(__m256i v) {
    __m128i h = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    h = _mm_max_epi16(h, _mm_shufflelo_epi16(h, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(h));
}

static inline std::int16_t hmin_epi16_avx2(__m256i v) {
    __m128i h = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    h = _mm_min_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_min_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    h = _mm_min_epi16(h, _mm_shufflelo_epi16(h, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(h));
}

namespace {

// The 256-bit vectors for the kernels written once for every width
// (compare/x86/metrics_lanes.h).
struct Lanes256 {
    using V = __m256i;
    static constexpr int PIXELS = 16;  // pixels of three vectors
    static V zero() { return _mm256_setzero_si256(); }
    static V ones16() { return _mm256_set1_epi16(1); }
    static V load(const char* p) { return load_avx2(p); }
    static V luma_mask(int k) { return luma_mask_avx2(k); }
    // The third vector's mask of the last group of the 64 pixels of an SSIM
    // row, without the 64th, which is not a sample.
    static V last_window_mask() { return _mm256_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0); }
    static V gather_luma(const char* p, V m0, V m1, V m2) { return gather_luma_avx2(p, m0, m1, m2); }
    static V bit_and(V a, V b) { return _mm256_and_si256(a, b); }
    static V bit_or(V a, V b) { return _mm256_or_si256(a, b); }
    static V subs16(V a, V b) { return _mm256_subs_epi16(a, b); }
    static V min16(V a, V b) { return _mm256_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm256_max_epi16(a, b); }
    static V madd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V add_epu32_to_epi64(V acc, V v) { return add_epu32_to_epi64_avx2(acc, v); }
    static V add_epi32_to_epi64(V acc, V v) { return add_epi32_to_epi64_avx2(acc, v); }
    static std::int64_t hsum64(V v) { return hsum_epi64_avx2(v); }
    static std::int64_t hsum32(V v) { return hsum_epi32_avx2(v); }
    static std::int16_t hmax16(V v) { return hmax_epi16_avx2(v); }
    static std::int16_t hmin16(V v) { return hmin_epi16_avx2(v); }
};

}  // namespace
