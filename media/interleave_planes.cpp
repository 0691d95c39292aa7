/*
 * Turns planar luma and chroma rows into interleaved PIXEL_YC, using the row kernel chosen for the
 * running processor on each call.
 */
#include "media/interleave_planes.h"

#include <algorithm>
#include <cstddef>

#include "platform/kernel_isa.h"

void interleave_row_ref(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, int shift_x,
                        PIXEL_YC* out, int w) {
    // Chroma needs both planes; without either, every pixel gets chroma 0.
    if (!cb || !cr) {
        for (int x = 0; x < w; ++x) out[x] = PIXEL_YC{y[x], 0, 0};
        return;
    }
    // With shift_x 1, pixel 5 reads cb[2].
    for (int x = 0; x < w; ++x) out[x] = PIXEL_YC{y[x], cb[x >> shift_x], cr[x >> shift_x]};
}

InterleaveRowFn interleave_row_kernel(KernelIsa isa) {
#if defined(__i386__) || defined(__x86_64__)
    // Only x86 builds contain the AVX2 kernel; every other case uses the plain one.
    if (isa == KernelIsa::avx2) return interleave_row_avx2;
#endif
    (void)isa;
    return interleave_row_ref;
}

void interleave_planes(const YcPlanes& src, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end) {
    // The rows are clamped to [0, h), so a range outside the picture writes nothing.
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, src.h);
    const InterleaveRowFn interleave_row = interleave_row_kernel(active_kernel_isa());
    const bool chroma = src.cb && src.cr;
    for (int row = row_begin; row < row_end; ++row)
        interleave_row(src.y_row(row), chroma ? src.cb_row(row) : nullptr, chroma ? src.cr_row(row) : nullptr,
                       src.shift_x, dst + static_cast<std::ptrdiff_t>(row) * dst_stride, src.w);
}
