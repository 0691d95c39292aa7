/*
 * Converts between planar Y4M samples at 8 or 10 bits and the editor's signed 16-bit Y/Cb/Cr
 * values, where 4096 spans the nominal range (219 luma or 224 chroma steps at 8 bits). The scalar
 * formulas fill lookup tables once, on first use. Frame and plane conversions then index those
 * tables per sample. On x86 with the AVX2 kernel set they run the vector row kernels first and
 * finish each row's remaining samples through the tables. Entry points taking a row range clamp
 * it, so a frame can be converted in separate row slices.
 */
#include "media/yc_convert.h"

#include <algorithm>
#include <cstring>

#include "media/yc_convert_kernels.h"
#include "platform/kernel_isa.h"

namespace {

// n / d rounded half away from zero, d > 0.
int round_div(std::int64_t n, std::int64_t d) {
    // For example, n = 7, d = 2 gives (14 + 2) / 4 = 4, and n = -7 gives -4, so halves round away
    // from zero on both sides.
    return int(n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)));
}

int sample_max(int bit_depth) { return (1 << bit_depth) - 1; }

// Lookup tables of both directions.  The way back is indexed by the 16 bits
// of the PIXEL_YC value as unsigned, so any value an image may hold is covered.
struct ConversionTables {
    std::int16_t luma8[256], chroma8[256];
    std::int16_t luma10[1024], chroma10[1024];
    // The four back tables take 384 KB together; tables() builds them once in a function-local
    // static, whose initialisation C++ makes thread-safe.
    std::uint8_t back_luma8[65536], back_chroma8[65536];
    std::uint16_t back_luma10[65536], back_chroma10[65536];

    ConversionTables() {
        for (int v = 0; v < 256; ++v) {
            luma8[v] = luma_to_yc(v, 8);
            chroma8[v] = chroma_to_yc(v, 8);
        }
        for (int v = 0; v < 1024; ++v) {
            luma10[v] = luma_to_yc(v, 10);
            chroma10[v] = chroma_to_yc(v, 10);
        }
        for (int i = 0; i < 65536; ++i) {
            // The index is reinterpreted as signed, so entries from 32768 up hold the results for
            // negative values; index 65535 is -1.
            int value = std::int16_t(std::uint16_t(i));
            back_luma8[i] = std::uint8_t(yc_to_luma(value, 8));
            back_chroma8[i] = std::uint8_t(yc_to_chroma(value, 8));
            back_luma10[i] = std::uint16_t(yc_to_luma(value, 10));
            back_chroma10[i] = std::uint16_t(yc_to_chroma(value, 10));
        }
    }
};

const ConversionTables& tables() {
    static const ConversionTables t;
    return t;
}

// Maps a signed value to its back-table index, for example -1 to 65535, matching the layout built
// above.
inline unsigned index16(std::int16_t v) { return std::uint16_t(v); }

// The vector kernels are used only when the active kernel set is AVX2. Everywhere else every
// sample goes through the tables.
bool vector_rows() {
#if defined(__x86_64__) || defined(__i386__)
    return active_kernel_isa() == KernelIsa::avx2;
#else
    return false;
#endif
}

// The scales of the vector kernels, as the tables' formulas give them.
YcBackScale back_scale(bool luma, int bit_depth) {
    // At 10 bits the scale is 4, so luma gives {7008, 64, 1023} and chroma gives {7168, 512,
    // 1023}, all within a short.
    const int scale = 1 << (bit_depth - 8);
    return YcBackScale{short(8 * (luma ? 219 : 224) * scale), short((luma ? 16 : 128) * scale),
                       short(sample_max(bit_depth))};
}
// These are the offset and step of luma_to_yc and chroma_to_yc. At 8 bits luma gives offset 16 and
// factor 4096/219, about 18.70.
float forward_offset(bool luma, int bit_depth) { return float((luma ? 16 : 128) << (bit_depth - 8)); }
float forward_factor(bool luma, int bit_depth) { return 4096.0f / float((luma ? 219 : 224) << (bit_depth - 8)); }

// Sample access: bytes at 8 bits, little-endian pairs at 10 bits (values past
// 1023 are clamped so that a damaged sample cannot index past a table).
struct Samples8 {
    using Unit = std::uint8_t;
    static int get(const std::uint8_t* row, int x) { return row[x]; }
    static void put(std::uint8_t* row, int x, int v) { row[x] = std::uint8_t(v); }
};
struct Samples10 {
    static int get(const std::uint8_t* row, int x) {
        int v = row[2 * x] | (row[2 * x + 1] << 8);
        return v > 1023 ? 1023 : v;
    }
    static void put(std::uint8_t* row, int x, int v) {
        row[2 * x] = std::uint8_t(v);
        row[2 * x + 1] = std::uint8_t(v >> 8);
    }
};

struct PlaneRows {
    const std::uint8_t* base;
    std::size_t stride;  // bytes per row
};

template <class S, int SHIFT_X>
void row_to_yc(const std::uint8_t* yrow, const std::uint8_t* urow, const std::uint8_t* vrow, PIXEL_YC* out, int width,
               const std::int16_t* luma, const std::int16_t* chroma) {
    // With horizontal subsampling, each pair of pixels shares one chroma lookup. With an odd width
    // such as 5, the loop covers x 0 to 3 and the tail handles x 4 with chroma index 2.
    if (SHIFT_X == 1) {
        int x = 0;
        for (; x + 1 < width; x += 2) {
            std::int16_t cb = chroma[S::get(urow, x >> 1)];
            std::int16_t cr = chroma[S::get(vrow, x >> 1)];
            out[x] = PIXEL_YC{luma[S::get(yrow, x)], cb, cr};
            out[x + 1] = PIXEL_YC{luma[S::get(yrow, x + 1)], cb, cr};
        }
        if (x < width)
            out[x] = PIXEL_YC{luma[S::get(yrow, x)], chroma[S::get(urow, x >> 1)], chroma[S::get(vrow, x >> 1)]};
    } else {
        for (int x = 0; x < width; ++x)
            out[x] = PIXEL_YC{luma[S::get(yrow, x)], chroma[S::get(urow, x)], chroma[S::get(vrow, x)]};
    }
}

template <class S>
void mono_row_to_yc(const std::uint8_t* yrow, PIXEL_YC* out, int width, const std::int16_t* luma) {
    // A mono frame has no chroma planes, so Cb and Cr are written as 0.
    for (int x = 0; x < width; ++x) out[x] = PIXEL_YC{luma[S::get(yrow, x)], 0, 0};
}

template <class S>
void to_yc(const PlanarFormat& f, const std::uint8_t* frame, PIXEL_YC* dst, int max_w, int row_begin, int row_end,
           const std::int16_t* luma, const std::int16_t* chroma) {
    // Planes are tightly packed: each stride is the plane width times the bytes per sample, and
    // the chroma planes start at the format's plane offsets.
    const std::size_t bps = std::size_t(f.bytes_per_sample());
    const std::uint8_t* yplane = frame;
    const std::size_t ystride = std::size_t(f.width) * bps;
    const std::size_t cstride = std::size_t(f.plane_width(1)) * bps;
    const std::uint8_t* uplane = frame + f.plane_offset(1);
    const std::uint8_t* vplane = frame + f.plane_offset(2);
    const int sy = f.chroma_shift_y();
    // Output row y starts at y * max_w, so max_w must be at least the frame width; columns past
    // the width are left untouched.
    for (int y = row_begin; y < row_end; ++y) {
        const std::uint8_t* yrow = yplane + std::size_t(y) * ystride;
        PIXEL_YC* out = dst + std::size_t(y) * std::size_t(max_w);
        if (f.chroma == ChromaLayout::mono) {
            mono_row_to_yc<S>(yrow, out, f.width, luma);
            continue;
        }
        // Vertical subsampling shares one chroma row among 1 << sy luma rows; at 4:2:0, luma rows
        // 6 and 7 both read chroma row 3.
        const std::uint8_t* urow = uplane + std::size_t(y >> sy) * cstride;
        const std::uint8_t* vrow = vplane + std::size_t(y >> sy) * cstride;
        if (f.chroma_shift_x())
            row_to_yc<S, 1>(yrow, urow, vrow, out, f.width, luma, chroma);
        else
            row_to_yc<S, 0>(yrow, urow, vrow, out, f.width, luma, chroma);
    }
}

template <class S, class T>
void from_yc(const PlanarFormat& f, const PIXEL_YC* src, int max_w, std::uint8_t* frame, int row_begin, int row_end,
             const T* back_luma, const T* back_chroma) {
    const std::size_t bps = std::size_t(f.bytes_per_sample());
    const std::size_t ystride = std::size_t(f.width) * bps;
    const int cw = f.plane_width(1);
    const std::size_t cstride = std::size_t(cw) * bps;
    std::uint8_t* uplane = frame + f.plane_offset(1);
    std::uint8_t* vplane = frame + f.plane_offset(2);
    const int sx = f.chroma_shift_x(), sy = f.chroma_shift_y();
    [[maybe_unused]] const bool vectors = vector_rows();
    [[maybe_unused]] const bool wide = f.bit_depth > 8;
    [[maybe_unused]] const YcBackScale luma_scale = back_scale(true, f.bit_depth);
    [[maybe_unused]] const YcBackScale chroma_scale = back_scale(false, f.bit_depth);
    for (int y = row_begin; y < row_end; ++y) {
        const PIXEL_YC* in = src + std::size_t(y) * std::size_t(max_w);
        std::uint8_t* yrow = frame + std::size_t(y) * ystride;
        int x = 0;
#if defined(__x86_64__) || defined(__i386__)
        // The vector kernel returns how many samples it wrote, and the table loop finishes the row
        // from there. Without AVX2, x stays 0 and the tables convert the whole row.
        if (vectors) x = yc_to_samples_row_avx2(in, f.width, 1, 0, luma_scale, wide, yrow);
#endif
        for (; x < f.width; ++x) S::put(yrow, x, back_luma[index16(in[x].y)]);
        // Chroma is written only from the first luma row of each subsampled group (even rows at
        // 4:2:0), so each chroma row is written once, by whichever slice holds that row.
        if (f.chroma == ChromaLayout::mono || (y & ((1 << sy) - 1)) != 0) continue;
        std::uint8_t* urow = uplane + std::size_t(y >> sy) * cstride;
        std::uint8_t* vrow = vplane + std::size_t(y >> sy) * cstride;
        int first = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (vectors) {
            // The Cb call's result sets where the table loop resumes for both the Cb and the Cr
            // plane.
            first = yc_to_samples_row_avx2(in, f.width, 1 << sx, 1, chroma_scale, wide, urow);
            yc_to_samples_row_avx2(in, f.width, 1 << sx, 2, chroma_scale, wide, vrow);
        }
#endif
        for (int cx = first; cx < cw; ++cx) {
            // Each chroma sample takes the Cb and Cr of the first pixel of its group, without
            // averaging; at 4:2:2, cx 3 reads pixel 6.
            const PIXEL_YC& p = in[cx << sx];
            S::put(urow, cx, back_chroma[index16(p.cb)]);
            S::put(vrow, cx, back_chroma[index16(p.cr)]);
        }
    }
}

template <class S>
void plane_to_yc(const std::uint8_t* plane, std::ptrdiff_t stride, int width, std::int16_t* out,
                 std::ptrdiff_t out_stride, int rows, const std::int16_t* table, bool luma, int bit_depth) {
    [[maybe_unused]] const bool vectors = vector_rows();
    [[maybe_unused]] const float offset = forward_offset(luma, bit_depth);
    [[maybe_unused]] const float factor = forward_factor(luma, bit_depth);
    // Works on a single plane with explicit input and output strides: the vector kernel first,
    // then the table for the rest of each row, as in from_yc.
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* row = plane + std::ptrdiff_t(y) * stride;
        std::int16_t* o = out + std::ptrdiff_t(y) * out_stride;
        int x = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (vectors) x = samples_to_yc_row_avx2(row, width, bit_depth > 8, offset, factor, o);
#endif
        for (; x < width; ++x) o[x] = table[S::get(row, x)];
    }
}

// Only clamps the bounds; an empty or inverted range makes the row loops run zero times.
void clamp_rows(const PlanarFormat& f, int& row_begin, int& row_end) {
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, f.height);
}

}  // namespace

std::int16_t luma_to_yc(int code, int bit_depth) {
    int scale = 1 << (bit_depth - 8);
    // At 8 bits, code 235 gives 219 * 4096 / 219 = 4096 and code 16 gives 0; at 10 bits, code 940
    // gives 4096.
    return std::int16_t(round_div(std::int64_t(code - 16 * scale) * 4096, 219 * scale));
}

std::int16_t chroma_to_yc(int code, int bit_depth) {
    int scale = 1 << (bit_depth - 8);
    // At 8 bits, chroma 128 maps to 0, 240 to 2048 and 16 to -2048.
    return std::int16_t(round_div(std::int64_t(code - 128 * scale) * 4096, 224 * scale));
}

int yc_to_luma(int y, int bit_depth) {
    int scale = 1 << (bit_depth - 8);
    // This inverts luma_to_yc and clamps to the sample range. 4096 at 8 bits gives 16 + 219 = 235,
    // and values far outside the nominal range clamp to 0 or 255.
    return std::clamp(16 * scale + round_div(std::int64_t(y) * 219 * scale, 4096), 0, sample_max(bit_depth));
}

int yc_to_chroma(int c, int bit_depth) {
    int scale = 1 << (bit_depth - 8);
    return std::clamp(128 * scale + round_div(std::int64_t(c) * 224 * scale, 4096), 0, sample_max(bit_depth));
}

void planes_to_yc(const PlanarFormat& format, const std::uint8_t* frame, PIXEL_YC* dst, int max_w, int row_begin,
                  int row_end) {
    // Rows are clamped first. A depth above 8 bits then selects the 10-bit tables and two-byte
    // samples.
    clamp_rows(format, row_begin, row_end);
    const ConversionTables& t = tables();
    if (format.bit_depth > 8)
        to_yc<Samples10>(format, frame, dst, max_w, row_begin, row_end, t.luma10, t.chroma10);
    else
        to_yc<Samples8>(format, frame, dst, max_w, row_begin, row_end, t.luma8, t.chroma8);
}

void yc_to_planes(const PlanarFormat& format, const PIXEL_YC* src, int max_w, std::uint8_t* frame, int row_begin,
                  int row_end) {
    clamp_rows(format, row_begin, row_end);
    const ConversionTables& t = tables();
    if (format.bit_depth > 8)
        from_yc<Samples10>(format, src, max_w, frame, row_begin, row_end, t.back_luma10, t.back_chroma10);
    else
        from_yc<Samples8>(format, src, max_w, frame, row_begin, row_end, t.back_luma8, t.back_chroma8);
}

void samples_to_yc_plane(const PlanarFormat& format, int plane, const std::uint8_t* frame, std::int16_t* out,
                         int row_begin, int row_end) {
    // An invalid plane index or an empty range writes nothing. Rows are clamped to the plane's own
    // height, so chroma rows count at the subsampled height.
    if (plane < 0 || plane >= format.plane_count()) return;
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, format.plane_height(plane));
    if (row_begin >= row_end) return;
    const int width = format.plane_width(plane);
    const std::ptrdiff_t stride = std::ptrdiff_t(width) * format.bytes_per_sample();
    const std::uint8_t* samples = frame + format.plane_offset(plane);
    // Plane 0 is converted as luma and every other plane as chroma. The output uses the plane
    // width as its stride, and each row keeps its source row index, so row_begin also offsets out.
    sample_rows_to_yc(samples + row_begin * stride, stride, width, row_end - row_begin, plane == 0, format.bit_depth,
                      out + std::ptrdiff_t(row_begin) * width, width);
}

void sample_rows_to_yc(const std::uint8_t* in, std::ptrdiff_t in_stride, int width, int rows, bool luma, int bit_depth,
                       std::int16_t* out, std::ptrdiff_t out_stride) {
    const ConversionTables& t = tables();
    // The luma flag selects both the table and the vector kernel's offset and factor, so the
    // vector and table paths use the same conversion.
    if (bit_depth > 8)
        plane_to_yc<Samples10>(in, in_stride, width, out, out_stride, rows, luma ? t.luma10 : t.chroma10, luma,
                               bit_depth);
    else
        plane_to_yc<Samples8>(in, in_stride, width, out, out_stride, rows, luma ? t.luma8 : t.chroma8, luma, bit_depth);
}
