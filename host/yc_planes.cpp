/*
 * Interleaves rows row_begin to row_end of Y, Cb and Cr planes into PIXEL_YC rows of dst with the
 * selected row kernel; chroma is passed as null unless both chroma planes exist.
 */
#include "host/yc_planes.h"

#include <algorithm>

#include "host/planar_kernels.h"

void interleave_planes(const YcPlanes& src, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end) {
    row_begin = std::max(row_begin, 0);
    row_end = std::min(row_end, src.h);
    const PlanarKernels k = planar_kernels();
    const bool chroma = src.cb && src.cr;
    for (int row = row_begin; row < row_end; ++row)
        k.interleave_row(src.y_row(row), chroma ? src.cb_row(row) : nullptr, chroma ? src.cr_row(row) : nullptr,
                         src.shift_x, dst + static_cast<std::ptrdiff_t>(row) * dst_stride, src.w);
}
