// AVX2 kernels of compare_frames: the kernels of compare/x86/metrics_lanes.h
// on 256-bit vectors, sixteen pixels at a time; the pixels past the last
// sixteen of a row go to the SSE2 kernel.
#if defined(__SSE2__)

#include "compare/metrics_kernels.h"
#include "compare/x86/luma_lanes_avx2.h"
#include "compare/x86/metrics_lanes.h"

std::int64_t diff_row_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead) {
    return diff_row_lanes<Lanes256, diff_row_sse2>(a, b, n, ahead);
}

SsimSums ssim_window_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead) {
    return ssim_window_lanes<Lanes256>(a, b, line_w, ahead);
}

#endif
