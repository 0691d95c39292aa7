// SSE2 kernels of compare_frames: the kernels of compare/x86/metrics_lanes.h
// on 128-bit vectors, eight pixels at a time; the pixels past the last eight
// of a row go to the reference loop.
#if defined(__SSE2__)

#include "compare/metrics_kernels.h"
#include "compare/x86/luma_lanes_sse2.h"
#include "compare/x86/metrics_lanes.h"

std::int64_t diff_row_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead) {
    return diff_row_lanes<Lanes128, diff_row_ref>(a, b, n, ahead);
}

SsimSums ssim_window_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead) {
    return ssim_window_lanes<Lanes128>(a, b, line_w, ahead);
}

#endif
