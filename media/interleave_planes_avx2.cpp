// AVX2 kernel of interleave_planes; it gives the bytes of the plain one.
// Compiled with -mavx2 (CMake) and called only on processors that have it.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include "media/interleave_planes.h"

namespace {

// Byte shuffles that spread eight values of one channel over the three
// 16-byte blocks of eight interleaved pixels (y, cb, cr, y, ...): word k of
// the 24 belongs to pixel k / 3 and channel k % 3.
struct InterleaveMasks {
    __m128i m[3][3];  // [channel][block]
    InterleaveMasks() {
        for (int ch = 0; ch < 3; ++ch) {
            for (int block = 0; block < 3; ++block) {
                alignas(16) unsigned char bytes[16];
                for (int word = 0; word < 8; ++word) {
                    const int k = block * 8 + word;
                    const bool mine = k % 3 == ch;
                    bytes[2 * word] = mine ? static_cast<unsigned char>(2 * (k / 3)) : 0x80;
                    bytes[2 * word + 1] = mine ? static_cast<unsigned char>(2 * (k / 3) + 1) : 0x80;
                }
                m[ch][block] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
            }
        }
    }
};

const InterleaveMasks& interleave_masks() {
    static const InterleaveMasks masks;
    return masks;
}

inline void store_eight_pixels(const InterleaveMasks& k, __m128i y, __m128i cb, __m128i cr, PIXEL_YC* out) {
    __m128i* dst = reinterpret_cast<__m128i*>(out);
    for (int block = 0; block < 3; ++block) {
        const __m128i v =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(y, k.m[0][block]), _mm_shuffle_epi8(cb, k.m[1][block])),
                         _mm_shuffle_epi8(cr, k.m[2][block]));
        _mm_storeu_si128(dst + block, v);
    }
}

inline __m128i load8(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load4_doubled(const std::int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi16(v, v);
}

}  // namespace

void interleave_row_avx2(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, int shift_x,
                         PIXEL_YC* out, int w) {
    const InterleaveMasks& k = interleave_masks();
    int x = 0;
    if (!cb || !cr) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= w; x += 8) store_eight_pixels(k, load8(y + x), zero, zero, out + x);
        for (; x < w; ++x) out[x] = PIXEL_YC{y[x], 0, 0};
        return;
    }
    if (shift_x) {
        for (; x + 8 <= w; x += 8)
            store_eight_pixels(k, load8(y + x), load4_doubled(cb + (x >> 1)), load4_doubled(cr + (x >> 1)), out + x);
    } else {
        for (; x + 8 <= w; x += 8) store_eight_pixels(k, load8(y + x), load8(cb + x), load8(cr + x), out + x);
    }
    for (; x < w; ++x) out[x] = PIXEL_YC{y[x], cb[x >> shift_x], cr[x >> shift_x]};
}

#endif
