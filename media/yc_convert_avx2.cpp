// AVX2 row kernels of the sample conversions; each gives the values of the
// tables in yc_convert.cpp (tests compare them over every code and every
// 16-bit value).  Compiled with -mavx2 (CMake) and called only on processors that
// have it.
#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "media/yc_convert_kernels.h"

namespace {

// Byte shuffles that collect one channel of eight pixels, taken `step`
// pixels apart, from the 16-byte blocks of PIXEL_YC they lie in: pixel k's
// channel is 16-bit word 3 x step x k + channel.
struct GatherMasks {
    static constexpr int MAX_BLOCKS = 6;
    int blocks;
    __m128i m[MAX_BLOCKS];
    GatherMasks(int step, int channel) {
        blocks = (3 * step * 7 + channel) / 8 + 1;
        for (int b = 0; b < blocks; ++b) {
            alignas(16) unsigned char bytes[16];
            for (int lane = 0; lane < 8; ++lane) {
                const int word = 3 * step * lane + channel;
                const bool here = word / 8 == b;
                bytes[2 * lane] = here ? static_cast<unsigned char>(2 * (word % 8)) : 0x80;
                bytes[2 * lane + 1] = here ? static_cast<unsigned char>(2 * (word % 8) + 1) : 0x80;
            }
            m[b] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        }
    }
    __m128i gather(const PIXEL_YC* p) const {
        const __m128i* src = reinterpret_cast<const __m128i*>(p);
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(src), m[0]);
        for (int b = 1; b < blocks; ++b) v = _mm_or_si128(v, _mm_shuffle_epi8(_mm_loadu_si128(src + b), m[b]));
        return v;
    }
};

const GatherMasks& masks(int step, int channel) {
    static const GatherMasks all[2][3] = {{GatherMasks(1, 0), GatherMasks(1, 1), GatherMasks(1, 2)},
                                          {GatherMasks(2, 0), GatherMasks(2, 1), GatherMasks(2, 2)}};
    return all[step - 1][channel];
}

// Sample codes of eight values: offset + round(|v| x mul / 32768) with the
// sign of v, clamped to 0..max_code.  With mul = 8 x the scale factor this
// is the rounding, half away from zero, of v x factor / 4096.
inline __m128i to_codes(__m128i v, const YcBackScale& s) {
    const __m128i a = _mm_abs_epi16(_mm_max_epi16(v, _mm_set1_epi16(-32767)));
    __m128i r = _mm_sign_epi16(_mm_mulhrs_epi16(a, _mm_set1_epi16(s.mul)), v);
    r = _mm_add_epi16(r, _mm_set1_epi16(s.offset));
    return _mm_min_epi16(_mm_max_epi16(r, _mm_setzero_si128()), _mm_set1_epi16(s.max_code));
}

inline void store_codes(std::uint8_t* out, __m128i lo, __m128i hi, bool wide) {
    if (wide) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
    }
}

}  // namespace

int yc_to_samples_row_avx2(const PIXEL_YC* in, int pixels, int step, int channel, const YcBackScale& s, bool wide,
                           std::uint8_t* out) {
    const GatherMasks& m = masks(step, channel);
    const int bytes = wide ? 2 : 1;
    int i = 0;
    // Sixteen values read the 16 x step pixels from pixel i x step on.
    for (; (i + 16) * step <= pixels; i += 16) {
        const __m128i lo = to_codes(m.gather(in + i * step), s);
        const __m128i hi = to_codes(m.gather(in + (i + 8) * step), s);
        store_codes(out + i * bytes, lo, hi, wide);
    }
    return i;
}

int samples_to_yc_row_avx2(const std::uint8_t* in, int n, bool wide, float offset, float factor, std::int16_t* out) {
    const __m256 off = _mm256_set1_ps(offset), mul = _mm256_set1_ps(factor);
    const __m128i max10 = _mm_set1_epi16(1023);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i codes_lo, codes_hi;
        if (wide) {
            const __m128i a = _mm_min_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), max10);
            const __m128i b = _mm_min_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16)), max10);
            codes_lo = _mm256_cvtepu16_epi32(a);
            codes_hi = _mm256_cvtepu16_epi32(b);
        } else {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            codes_lo = _mm256_cvtepu8_epi32(a);
            codes_hi = _mm256_cvtepu8_epi32(_mm_srli_si128(a, 8));
        }
        // Never a tie to round: the nearest value is the rounding half away from zero.
        const __m256i lo = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(codes_lo), off), mul));
        const __m256i hi = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(codes_hi), off), mul));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    return i;
}

#endif
