// The hot loops of compare_frames: a plain reference version of each and the
// vector versions beside it (compare/x86/), all giving identical integer sums.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor_api/host_types.h"
#include "platform/kernel_isa.h"

// Samples per side of the SSIM window: the top-left 63 x 63 pixels of a 64 x 64 block.
constexpr int SSIM_WINDOW = 63;

// Integer sums of the luma samples of one SSIM window.
struct SsimSums {
    std::int64_t sa, sb;    // sums of a and of b
    std::int64_t saa, sbb;  // sums of squares
    std::int64_t sab;       // sum of products
};

// Sum of (a - b)^2 over the luma of n pixels (n >= 0) of one row.  The vector
// kernels also ask for the pixels ahead pixels further on (the next row, read
// next; 0 = nothing) while they work: rows of a region are runs with gaps
// between them, which the processor does not foresee well by itself.
typedef std::int64_t (*DiffRowFn)(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead);

// The sums of the window whose top-left pixel a and b point at.  The vector
// kernels also ask for the window ahead pixels further on (the one measured
// next; 0 = none) while they work.
typedef SsimSums (*SsimWindowFn)(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead);

struct MetricKernels {
    DiffRowFn diff_row;
    SsimWindowFn ssim_window;
};

std::int64_t diff_row_ref(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead = 0);
SsimSums ssim_window_ref(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead = 0);

#if defined(__SSE2__)
std::int64_t diff_row_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead = 0);
SsimSums ssim_window_sse2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead = 0);
std::int64_t diff_row_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t ahead = 0);
SsimSums ssim_window_avx2(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t ahead = 0);
#endif

// The kernels of one instruction set (the reference ones where it has none).
MetricKernels metric_kernels(KernelIsa isa);

// SSIM of one window from its sums, in the order of operations that makes
// results reproducible.
double ssim_from_sums(const SsimSums& s);

// Bodies of the two parallel regions of compare_frames: the calling worker's
// static share of the rows, or of the block rows.
struct DiffJob;
struct SsimJob;
void diff_pass(DiffJob* job);
void ssim_pass(SsimJob* job);
