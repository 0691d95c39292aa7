// AVX2 row kernels of the host's planar picture work; each gives the bytes of
// its plain version in planar_kernels.cpp, to which the field matcher's
// measures leave the columns past their last whole vector.  Compiled with
// -mavx2 (CMake) and called only on processors that have it.
#if defined(__i386__) || defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "fieldmatch/deinterlace.h"
#include "fieldmatch/planar_kernels.h"

namespace {

// These are unaligned loads of 16 lanes, so rows need no particular alignment.
inline __m256i load16(const std::int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i load32b(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Comb flags of 16 pixels as 16-bit lanes (0, DARKER or BRIGHTER).
inline __m256i comb16(__m256i a, __m256i b, __m256i c) {
    const __m256i d1 = _mm256_subs_epi16(a, b);  // saturation keeps the sign and any magnitude past the cap
    const __m256i d2 = _mm256_subs_epi16(c, b);
    // This is the cap of comb_flags_ref; _mm256_abs_epi16 turns -32768 into 0x8000, which the
    // unsigned min brings to 16384, as the plain kernel does.
    const __m256i cap = _mm256_set1_epi16(16384);
    const __m256i m1 = _mm256_min_epu16(_mm256_abs_epi16(d1), cap);
    const __m256i m2 = _mm256_min_epu16(_mm256_abs_epi16(d2), cap);
    // d1 ^ d2 is non-negative exactly when the signs match; saturation keeps each sign, so this
    // agrees with the plain unsaturated test.
    const __m256i same_sign = _mm256_cmpgt_epi16(_mm256_xor_si256(d1, d2), _mm256_set1_epi16(-1));
    const __m256i step = _mm256_set1_epi16(COMB_STEP);
    // Capped magnitudes are at most 16384, so a signed compare with COMB_STEP is sound.
    const __m256i big = _mm256_and_si256(_mm256_cmpgt_epi16(m1, step), _mm256_cmpgt_epi16(m2, step));
    // m1 x m2 > COMB_PRODUCT, the product up to 2^28 in two 16-bit halves.
    const __m256i hi = _mm256_mulhi_epu16(m1, m2);
    const __m256i lo = _mm256_mullo_epi16(m1, m2);
    // AVX2 has no unsigned 16-bit compare, so lo >= COMB_PRODUCT + 1 is tested as max(lo,
    // COMB_PRODUCT + 1) == lo: lo = COMB_PRODUCT + 1 passes and lo = COMB_PRODUCT fails. Any
    // non-zero high half means the product passed 65535 and so COMB_PRODUCT.
    const __m256i lo_over =
        _mm256_cmpeq_epi16(_mm256_max_epu16(lo, _mm256_set1_epi16(static_cast<short>(COMB_PRODUCT + 1))), lo);
    const __m256i hi_set = _mm256_andnot_si256(_mm256_cmpeq_epi16(hi, _mm256_setzero_si256()), _mm256_set1_epi16(-1));
    const __m256i comb = _mm256_and_si256(_mm256_and_si256(same_sign, big), _mm256_or_si256(lo_over, hi_set));
    const __m256i darker = _mm256_cmpgt_epi16(d1, _mm256_setzero_si256());
    // BRIGHTER - 1 is DARKER (asserted below), so lanes with d1 > 0 get DARKER and the rest
    // BRIGHTER; the comb mask then zeroes the pixels that don't comb.
    const __m256i flag =
        _mm256_sub_epi16(_mm256_set1_epi16(COMB_FLAG_BRIGHTER), _mm256_and_si256(darker, _mm256_set1_epi16(1)));
    return _mm256_and_si256(comb, flag);
}

static_assert(COMB_PRODUCT < 65535, "the low half test needs the product level below 2^16");
static_assert(COMB_FLAG_BRIGHTER - 1 == COMB_FLAG_DARKER, "flag arithmetic");

// Reads bytes i - 1 through i + 32; with i + 32 <= w + 1, as the callers' loops keep, the reads
// stay within the w + 2 bytes of a row.
inline __m256i near3v(const unsigned char* row, int i) {
    return _mm256_or_si256(_mm256_or_si256(load32b(row + i - 1), load32b(row + i)), load32b(row + i + 1));
}

// |a - b| of 16 pixels, saturated to 16 bits and capped at MATCH_DIFF_CAP.
inline __m256i capped_difference(__m256i a, __m256i b) {
    return _mm256_min_epu16(_mm256_abs_epi16(_mm256_subs_epi16(a, b)), _mm256_set1_epi16(MATCH_DIFF_CAP));
}

// Sum of the eight 32-bit lanes.
inline std::uint32_t lane_sum(__m256i v) {
    // Adds the upper 128 bits to the lower, then swaps 64-bit halves (0x4E) and neighbouring
    // 32-bit lanes (0xB1), leaving the total of all eight lanes in lane 0, modulo 2^32.
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s));
}

static_assert(MATCH_BLOCK_W == 16, "one vector of 16-bit lanes per block");
static_assert(MATCH_DIFF_CAP * 2 < 65536, "a pair of capped values fits the 16-bit lanes of madd");

}  // namespace

std::uint64_t comb_energy_avx2(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w) {
    // madd with ones adds each pair of adjacent 16-bit lanes into one 32-bit lane.
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i noise = _mm256_set1_epi16(COMB_ENERGY_NOISE);
    std::uint64_t sum = 0;
    int x = 0;
    // 32-bit lanes take up to 2 x 16384 per step: flush them every 2^14 steps.
    while (x + 16 <= w) {
        __m256i acc = _mm256_setzero_si256();
        // x < w - 15 keeps each vector whole; 2^14 steps add at most 2^14 x 2 x 16384 = 2^29 to a
        // lane, below the 2^31 of a signed lane, before lane_sum flushes it.
        const int end = std::min(w - 15, x + 16 * 16384);
        for (; x < end; x += 16) {
            const __m256i b = load16(here + x);
            const __m256i d1 = _mm256_subs_epi16(load16(above + x), b);
            const __m256i d2 = _mm256_subs_epi16(load16(below + x), b);
            const __m256i second =
                _mm256_min_epu16(_mm256_abs_epi16(_mm256_adds_epi16(d1, d2)), _mm256_set1_epi16(MATCH_DIFF_CAP));
            // Unsigned saturating subtraction floors at 0, which gives the max(second -
            // COMB_ENERGY_NOISE, 0) of the plain kernel.
            const __m256i excess = _mm256_subs_epu16(second, noise);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(excess, ones));
        }
        sum += lane_sum(acc);
    }
    // The fewer than 16 columns left, or the whole row when w < 16, go to the plain kernel, which
    // saturates and caps the same way.
    return sum + comb_energy_ref(above + x, here + x, below + x, w - x);
}

void diff_blocks_avx2(const std::int16_t* a, const std::int16_t* b, int w, std::uint32_t* sums) {
    const __m256i ones = _mm256_set1_epi16(1);
    int x = 0;
    // MATCH_BLOCK_W is 16, so each vector is exactly one block.
    for (; x + 16 <= w; x += 16)
        sums[x / MATCH_BLOCK_W] += lane_sum(_mm256_madd_epi16(capped_difference(load16(a + x), load16(b + x)), ones));
    // x is a multiple of 16 here, so offsetting sums by x / MATCH_BLOCK_W puts the narrower last
    // block on its own sum.
    diff_blocks_ref(a + x, b + x, w - x, sums + x / MATCH_BLOCK_W);
}

void count_blocks_avx2(const unsigned char* flags, int w, std::uint32_t* counts) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        // There is one 16-byte load per block; movemask sets a bit for each zero byte, so the
        // popcount of its inverse over 16 bits counts the non-zero bytes. A block with three set
        // flags leaves 13 zero bits and counts 3.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + x));
        const unsigned zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        counts[x / MATCH_BLOCK_W] += static_cast<std::uint32_t>(__builtin_popcount(~zero & 0xFFFFu));
    }
    count_blocks_ref(flags + x, w - x, counts + x / MATCH_BLOCK_W);
}

void comb_contrast_avx2(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                        std::uint32_t* second, std::uint32_t* span) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i cap = _mm256_set1_epi16(MATCH_DIFF_CAP);
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i a = load16(above + x), b = load16(here + x), c = load16(below + x);
        // Uses the same saturation order as comb_contrast_ref: a saturating subtract, a saturating
        // add, then abs and cap.
        const __m256i sum = _mm256_adds_epi16(_mm256_subs_epi16(a, b), _mm256_subs_epi16(c, b));
        const __m256i s2 = _mm256_min_epu16(_mm256_abs_epi16(sum), cap);
        second[x / MATCH_BLOCK_W] += lane_sum(_mm256_madd_epi16(s2, ones));
        span[x / MATCH_BLOCK_W] += lane_sum(_mm256_madd_epi16(capped_difference(a, c), ones));
    }
    comb_contrast_ref(above + x, here + x, below + x, w - x, second + x / MATCH_BLOCK_W, span + x / MATCH_BLOCK_W);
}

void motion_flags_avx2(const std::int16_t* a, const std::int16_t* b, int w, int level, unsigned char* flags) {
    // Capped magnitudes lie in 0..16384, so clamping the level to -1..32767 to fit 16 bits changes
    // nothing: below 0 every flag is set and at 16384 or above none is, as in motion_flags_ref.
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(std::clamp(level, -1, 32767)));
    const __m256i one = _mm256_set1_epi8(1);
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        // Capped magnitudes are at most 16384: a signed compare is sound.
        const __m256i m0 = _mm256_cmpgt_epi16(capped_difference(load16(a + x), load16(b + x)), limit);
        const __m256i m1 = _mm256_cmpgt_epi16(capped_difference(load16(a + x + 16), load16(b + x + 16)), limit);
        // packs_epi16 turns each all-ones or zero lane into a 0xFF or 0 byte but interleaves the
        // two inputs by 128-bit lane; permuting the 64-bit quarters as 0, 2, 1, 3 restores column
        // order.
        const __m256i moved = _mm256_permute4x64_epi64(_mm256_packs_epi16(m0, m1), 0xD8);
        __m256i* out = reinterpret_cast<__m256i*>(flags + x);
        // Read, OR, write: 0xFF bytes become 1 and flags already set stay set, as in the plain
        // kernel.
        _mm256_storeu_si256(out, _mm256_or_si256(_mm256_loadu_si256(out), _mm256_and_si256(moved, one)));
    }
    motion_flags_ref(a + x, b + x, w - x, level, flags + x);
}

bool comb_flags_avx2(const std::int16_t* above, const std::int16_t* here, const std::int16_t* below, int w,
                     unsigned char* raw, unsigned char* flags) {
    raw[0] = raw[w + 1] = 0;
    __m256i any_v = _mm256_setzero_si256();
    int x = 0;
    for (; x + 32 <= w; x += 32) {
        const __m256i f0 = comb16(load16(above + x), load16(here + x), load16(below + x));
        const __m256i f1 = comb16(load16(above + x + 16), load16(here + x + 16), load16(below + x + 16));
        // Flags of 0, 1 or 2 pack to bytes unchanged; the permute restores column order as in
        // motion_flags_avx2.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(f0, f1), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(raw + 1 + x), bytes);
        any_v = _mm256_or_si256(any_v, bytes);
    }
    bool any = !_mm256_testz_si256(any_v, any_v);
    unsigned char any_tail = 0;
    // The columns past the last whole 32 use the plain kernel's arithmetic.
    for (; x < w; ++x) {
        const int b = here[x];
        const int d1 = above[x] - b;
        const int d2 = below[x] - b;
        const int m1 = d1 < 0 ? -d1 : d1, m2 = d2 < 0 ? -d2 : d2;
        const int c1 = m1 < 16384 ? m1 : 16384, c2 = m2 < 16384 ? m2 : 16384;
        const bool comb = ((d1 ^ d2) >= 0) & (c1 > COMB_STEP) & (c2 > COMB_STEP) & (c1 * c2 > COMB_PRODUCT);
        const unsigned char flag = comb ? (d1 > 0 ? COMB_FLAG_DARKER : COMB_FLAG_BRIGHTER) : 0;
        raw[x + 1] = flag;
        any_tail |= flag;
    }
    any = any || any_tail;
    flags[0] = flags[w + 1] = 0;
    if (!any) {
        std::memset(flags + 1, 0, static_cast<std::size_t>(w));
        return false;
    }
    __m256i kept_any = _mm256_setzero_si256();
    int i = 1;
    // i + 32 <= w + 1 keeps the load at raw + i + 1 within raw[w + 1], the last of its w + 2
    // bytes.
    for (; i + 32 <= w + 1; i += 32) {
        const __m256i kept =
            _mm256_and_si256(load32b(raw + i), _mm256_or_si256(load32b(raw + i - 1), load32b(raw + i + 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(flags + i), kept);
        kept_any = _mm256_or_si256(kept_any, kept);
    }
    unsigned char kept_tail = 0;
    for (; i <= w; ++i) {
        const unsigned char kept = raw[i] & (raw[i - 1] | raw[i + 1]);
        flags[i] = kept;
        kept_tail |= kept;
    }
    return !_mm256_testz_si256(kept_any, kept_any) || kept_tail != 0;
}

// Applies the formula of rebuild_mask_ref to 32 bytes at a time, then to the remaining columns
// byte by byte.
bool rebuild_mask_avx2(const unsigned char* const rows[5], int w, unsigned char* rebuild) {
    const unsigned char *upup = rows[0], *up = rows[1], *here = rows[2], *down = rows[3], *downdown = rows[4];
    __m256i any_v = _mm256_setzero_si256();
    int i = 1;
    for (; i + 32 <= w + 1; i += 32) {
        const __m256i c = load32b(here + i);
        const __m256i u = _mm256_and_si256(c, near3v(up, i));
        const __m256i d = _mm256_and_si256(c, near3v(down, i));
        const __m256i r = _mm256_or_si256(
            _mm256_and_si256(u, d),
            _mm256_or_si256(_mm256_and_si256(u, near3v(upup, i)), _mm256_and_si256(d, near3v(downdown, i))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rebuild + i), r);
        any_v = _mm256_or_si256(any_v, r);
    }
    unsigned char any_tail = 0;
    for (; i <= w; ++i) {
        auto n3 = [](const unsigned char* row, int j) {
            return static_cast<unsigned char>(row[j - 1] | row[j] | row[j + 1]);
        };
        const unsigned char c = here[i];
        const unsigned char u = c & n3(up, i), d = c & n3(down, i);
        const unsigned char r = (u & d) | (u & n3(upup, i)) | (d & n3(downdown, i));
        rebuild[i] = r;
        any_tail |= r;
    }
    return !_mm256_testz_si256(any_v, any_v) || any_tail != 0;
}

#endif
