// Eight PIXEL_YC (48 bytes) fill three 128-bit vectors of int16; the luma of
// pixel k is int16 number 3k.  The luma lanes of the three vectors do not
// overlap and together cover all eight lanes, so masking each vector to its
// luma lanes and OR-ing the three gathers the eight luma values in one
// vector, in the order 0 3 6 1 4 7 2 5.  Sums do not care about the order.
#pragma once

#include <emmintrin.h>

#include <cstdint>

// Luma lanes of the first, second and third vector of eight pixels.
static inline __m128i luma_mask_sse2(int k) {
    switch (k) {
    case 0: return _mm_setr_epi16(-1, 0, 0, -1, 0, 0, -1, 0);
    case 1: return _mm_setr_epi16(0, -1, 0, 0, -1, 0, 0, -1);
    default: return _mm_setr_epi16(0, 0, -1, 0, 0, -1, 0, 0);
    }
}

static inline __m128i load_sse2(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The luma of eight pixels, in the order 0 3 6 1 4 7 2 5; m2 may clear some.
static inline __m128i gather_luma_sse2(const char* p, __m128i m0, __m128i m1, __m128i m2) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(load_sse2(p), m0), _mm_and_si128(load_sse2(p + 16), m1)),
                        _mm_and_si128(load_sse2(p + 32), m2));
}

// Sum of the two 64-bit lanes.
static inline std::int64_t hsum_epi64_sse2(__m128i v) {
    std::int64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
}

// Sum of the four signed 32-bit lanes.
static inline std::int64_t hsum_epi32_sse2(__m128i v) {
    std::int32_t lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v);
    return std::int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

// Adds the four unsigned 32-bit lanes of v to the two 64-bit lanes of acc.
static inline __m128i add_epu32_to_epi64_sse2(__m128i acc, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    acc = _mm_add_epi64(acc, _mm_unpacklo_epi32(v, zero));
    return _mm_add_epi64(acc, _mm_unpackhi_epi32(v, zero));
}

// Adds the four signed 32-bit lanes of v to the two 64-bit lanes of acc.
static inline __m128i add_epi32_to_epi64_sse2(__m128i acc, __m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    acc = _mm_add_epi64(acc, _mm_unpacklo_epi32(v, sign));
    return _mm_add_epi64(acc, _mm_unpackhi_epi32(v, sign));
}

static inline std::int16_t hmax_epi16_sse2(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

static inline std::int16_t hmin_epi16_sse2(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

namespace {

// The 128-bit vectors for the kernels written once for every width
// (compare/x86/metrics_lanes.h).
struct Lanes128 {
    using V = __m128i;
    static constexpr int PIXELS = 8;  // pixels of three vectors
    static V zero() { return _mm_setzero_si128(); }
    static V ones16() { return _mm_set1_epi16(1); }
    static V load(const char* p) { return load_sse2(p); }
    static V luma_mask(int k) { return luma_mask_sse2(k); }
    // The third vector's mask of the last group of the 64 pixels of an SSIM
    // row, without the 64th, which is not a sample.
    static V last_window_mask() { return _mm_setr_epi16(0, 0, -1, 0, 0, 0, 0, 0); }
    static V gather_luma(const char* p, V m0, V m1, V m2) { return gather_luma_sse2(p, m0, m1, m2); }
    static V bit_and(V a, V b) { return _mm_and_si128(a, b); }
    static V bit_or(V a, V b) { return _mm_or_si128(a, b); }
    static V subs16(V a, V b) { return _mm_subs_epi16(a, b); }
    static V min16(V a, V b) { return _mm_min_epi16(a, b); }
    static V max16(V a, V b) { return _mm_max_epi16(a, b); }
    static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
    static V add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V add_epu32_to_epi64(V acc, V v) { return add_epu32_to_epi64_sse2(acc, v); }
    static V add_epi32_to_epi64(V acc, V v) { return add_epi32_to_epi64_sse2(acc, v); }
    static std::int64_t hsum64(V v) { return hsum_epi64_sse2(v); }
    static std::int64_t hsum32(V v) { return hsum_epi32_sse2(v); }
    static std::int16_t hmax16(V v) { return hmax_epi16_sse2(v); }
    static std::int16_t hmin16(V v) { return hmin_epi16_sse2(v); }
};

}  // namespace
