// SSE2 kernel of the block shift test.  The block is walked in strips of
// columns; each row of a and of b is deinterleaved once into small luma
// buffers (b through a ring of three rows), and the displaced samples are
// unaligned loads from those buffers.
#if defined(__SSE2__)

#include <cstring>

#include "compare/x86/luma_lanes_sse2.h"
#include "decide/block_shift_kernels.h"

namespace {

constexpr int LANES = 8;
// Columns summed in 32-bit lanes before they are widened: 32 vectors.  Each
// pmaddwd lane adds two squares of at most SPAN_LIMIT^2, and
// 32 * 2 * 8191^2 < 2^32.
constexpr int CHUNK = 32 * LANES;
// Columns per strip: the luma buffers of a strip stay in the first-level cache.
constexpr int STRIP = 8 * CHUNK;
// Largest spread of the luma values of a block for which the 32-bit sums hold
// and no 16-bit difference overflows; wider blocks take the reference loop.
constexpr int SPAN_LIMIT = 8191;

struct StripRows {
    std::int16_t a[STRIP + LANES];         // luma of one row of a
    std::int16_t b[3][STRIP + 2 + LANES];  // luma of three rows of b, one column more each side
};

struct LumaRange {
    __m128i lo, hi;  // lane-wise minimum and maximum seen
    int low, high;   // the same for the values read one by one
};

// The luma of eight pixels in order.
inline __m128i luma8(const char* p) {
    const __m128i t = gather_luma_sse2(p, luma_mask_sse2(0), luma_mask_sse2(1), luma_mask_sse2(2));
    // t holds y0 y3 y6 y1 y4 y7 y2 y5.
    const __m128i t2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(1, 2, 3, 0)), _MM_SHUFFLE(1, 2, 3, 0));
    // t2: y0 y1 y6 y3 y4 y5 y2 y7; swapping its second and fourth dword gives
    // y0 y1 y2 y7 y4 y5 y6 y3, right but for lanes 3 and 7, which t2 has.
    const __m128i u = _mm_shuffle_epi32(t2, _MM_SHUFFLE(1, 2, 3, 0));
    const __m128i lanes37 = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    return _mm_or_si128(_mm_andnot_si128(lanes37, u), _mm_and_si128(lanes37, t2));
}

void deinterleave(const PIXEL_YC* p, int n, std::int16_t* out, LumaRange& range) {
    const char* bytes = reinterpret_cast<const char*>(p);
    __m128i lo = range.lo, hi = range.hi;  // in registers, not through the reference
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        const __m128i v = luma8(bytes + 6 * i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
    }
    if (i < n && n >= LANES) {
        // The last LANES pixels again, overlapping what is done.
        i = n - LANES;
        const __m128i v = luma8(bytes + 6 * i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
        lo = _mm_min_epi16(lo, v);
        hi = _mm_max_epi16(hi, v);
        i = n;
    }
    range.lo = lo;
    range.hi = hi;
    for (; i < n; ++i) {
        const int v = p[i].y;
        out[i] = static_cast<std::int16_t>(v);
        if (v < range.low) range.low = v;
        if (v > range.high) range.high = v;
    }
}

bool span_fits(const LumaRange& range) {
    int lo = hmin_epi16_sse2(range.lo), hi = hmax_epi16_sse2(range.hi);
    if (range.low < lo) lo = range.low;
    if (range.high > hi) hi = range.high;
    return hi - lo <= SPAN_LIMIT;
}

inline __m128i load16(const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i squares(__m128i d) { return _mm_madd_epi16(d, d); }

// The sums of one row against one row of b (dy fixed), over n <= CHUNK
// pixels: a = luma of a, c = luma of b under a, r = luma of b at dx = -1.
// Adds S and H for dx = -1, 0, +1 into acc at slots base + 2, base + 1, base
// (and 9 further); the centre row leaves H(0, 0), equal to S(0, 0), out.
template <bool CENTRE_ROW>
void chunk_sums(const std::int16_t* a, const std::int16_t* c, const std::int16_t* r, int n, __m128i* acc, int base,
                const RowsAhead& ahead) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s_left = zero, s_mid = zero, s_right = zero, h_left = zero, h_mid = zero, h_right = zero;
    const __m128i one = _mm_set1_epi16(1);
    const auto add = [&](__m128i va, __m128i vc, __m128i left, __m128i mid, __m128i right) {
        // a - ((s + c) >> 1) = (2a - c + 1 - s) >> 1.  2a - c + 1 - s is the
        // sum of two differences plus one, inside 16 bits when the block's
        // spread is within SPAN_LIMIT, so wrapping arithmetic gets it exactly.
        const __m128i t = _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(va, va), vc), one);
        s_left = _mm_add_epi32(s_left, squares(_mm_sub_epi16(va, left)));
        s_mid = _mm_add_epi32(s_mid, squares(_mm_sub_epi16(va, mid)));
        s_right = _mm_add_epi32(s_right, squares(_mm_sub_epi16(va, right)));
        h_left = _mm_add_epi32(h_left, squares(_mm_srai_epi16(_mm_sub_epi16(t, left), 1)));
        if (!CENTRE_ROW) h_mid = _mm_add_epi32(h_mid, squares(_mm_srai_epi16(_mm_sub_epi16(t, mid), 1)));
        h_right = _mm_add_epi32(h_right, squares(_mm_srai_epi16(_mm_sub_epi16(t, right), 1)));
    };
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        if (ahead.a) {
            _mm_prefetch(ahead.a + 6 * i, _MM_HINT_T0);
            _mm_prefetch(ahead.b + 6 * i, _MM_HINT_T0);
        }
        add(load16(a + i), load16(c + i), load16(r + i), load16(r + i + 1), load16(r + i + 2));
    }
    if (i < n) {
        // Lanes past n hold stale values: zero in every input gives zero terms
        // (t = 1, and 1 >> 1 = 0).
        const __m128i keep = _mm_cmplt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(n - i));
        add(_mm_and_si128(load16(a + i), keep), _mm_and_si128(load16(c + i), keep), _mm_and_si128(load16(r + i), keep),
            _mm_and_si128(load16(r + i + 1), keep), _mm_and_si128(load16(r + i + 2), keep));
    }
    acc[base + 2] = add_epu32_to_epi64_sse2(acc[base + 2], s_left);
    acc[base + 1] = add_epu32_to_epi64_sse2(acc[base + 1], s_mid);
    acc[base] = add_epu32_to_epi64_sse2(acc[base], s_right);
    acc[9 + base + 2] = add_epu32_to_epi64_sse2(acc[9 + base + 2], h_left);
    if (!CENTRE_ROW) acc[9 + base + 1] = add_epu32_to_epi64_sse2(acc[9 + base + 1], h_mid);
    acc[9 + base] = add_epu32_to_epi64_sse2(acc[9 + base], h_right);
}

// The same over a whole row of the strip, chunk by chunk.
template <bool CENTRE_ROW>
void row_sums(const std::int16_t* a, const std::int16_t* c, const std::int16_t* r, int n, __m128i* acc, int base,
              RowsAhead ahead = {nullptr, nullptr}) {
    for (int i = 0; i < n; i += CHUNK) {
        chunk_sums<CENTRE_ROW>(a + i, c + i, r + i, n - i < CHUNK ? n - i : CHUNK, acc, base, ahead);
        if (ahead.a) ahead = {ahead.a + 6 * CHUNK, ahead.b + 6 * CHUNK};
    }
}

}  // namespace

void block_shift_sums_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, int block_w, int block_h,
                           std::int64_t sums[BLOCK_SHIFT_SUMS]) {
    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) sums[k] = 0;
    if (block_w < 3 || block_h < 3) return;
    const int inner_w = block_w - 2, inner_h = block_h - 2;
    StripRows rows;
    std::memset(&rows, 0, sizeof rows);
    __m128i acc[BLOCK_SHIFT_SUMS];
    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) acc[k] = _mm_setzero_si128();
    LumaRange range = {_mm_set1_epi16(INT16_MAX), _mm_set1_epi16(INT16_MIN), INT16_MAX, INT16_MIN};
    const auto row_of = [line_w](const PIXEL_YC* img, int y) { return img + static_cast<std::ptrdiff_t>(y) * line_w; };

    for (int sx = 0; sx < inner_w; sx += STRIP) {
        const int sw = inner_w - sx < STRIP ? inner_w - sx : STRIP;
        deinterleave(row_of(b, 0) + sx, sw + 2, rows.b[0], range);
        deinterleave(row_of(b, 1) + sx, sw + 2, rows.b[1], range);
        for (int y = 1; y <= inner_h; ++y) {
            const std::int16_t* up = rows.b[(y - 1) % 3];
            const std::int16_t* mid = rows.b[y % 3];
            std::int16_t* down = rows.b[(y + 1) % 3];
            deinterleave(row_of(b, y + 1) + sx, sw + 2, down, range);
            deinterleave(row_of(a, y) + 1 + sx, sw, rows.a, range);
            if (!span_fits(range)) {
                block_shift_sums_ref(a, b, line_w, block_w, block_h, sums);
                return;
            }
            RowsAhead ahead = {nullptr, nullptr};
            if (y < inner_h)
                ahead = {reinterpret_cast<const char*>(row_of(a, y + 1) + 1 + sx),
                         reinterpret_cast<const char*>(row_of(b, y + 2) + sx)};
            row_sums<false>(rows.a, mid + 1, up, sw, acc, shift_slot(1, -1), ahead);
            row_sums<true>(rows.a, mid + 1, mid, sw, acc, shift_slot(1, 0));
            row_sums<false>(rows.a, mid + 1, down, sw, acc, shift_slot(1, 1));
        }
    }
    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) sums[k] = hsum_epi64_sse2(acc[k]);
    sums[9 + shift_slot(0, 0)] = sums[shift_slot(0, 0)];
}

#endif
