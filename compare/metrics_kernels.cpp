/*
 * Plain reference loops for the comparison kernels, the choice of kernel set by instruction set,
 * and the conversion of one window's integer sums into an SSIM value.
 */
#include "compare/metrics_kernels.h"

// Widening to 64 bits before subtracting keeps every square exact; the prefetch distance is
// ignored.
std::int64_t diff_row_ref(const PIXEL_YC* a, const PIXEL_YC* b, int n, std::ptrdiff_t) {
    std::int64_t sum = 0;
    for (int x = 0; x < n; ++x) {
        const std::int64_t d = std::int64_t(a[x].y) - b[x].y;
        sum += d * d;
    }
    return sum;
}

// Rows of the window lie line_w pixels apart, and every sum stays an exact integer.
SsimSums ssim_window_ref(const PIXEL_YC* a, const PIXEL_YC* b, int line_w, std::ptrdiff_t) {
    SsimSums s = {0, 0, 0, 0, 0};
    for (int y = 0; y < SSIM_WINDOW; ++y) {
        const PIXEL_YC* ra = a + static_cast<std::ptrdiff_t>(y) * line_w;
        const PIXEL_YC* rb = b + static_cast<std::ptrdiff_t>(y) * line_w;
        for (int x = 0; x < SSIM_WINDOW; ++x) {
            const std::int64_t va = ra[x].y, vb = rb[x].y;
            s.sa += va;
            s.sb += vb;
            s.saa += va * va;
            s.sbb += vb * vb;
            s.sab += va * vb;
        }
    }
    return s;
}

MetricKernels metric_kernels(KernelIsa isa) {
#if defined(__SSE2__)
    if (isa == KernelIsa::avx2) return {diff_row_avx2, ssim_window_avx2};
    if (isa == KernelIsa::sse2) return {diff_row_sse2, ssim_window_sse2};
#else
    (void)isa;
#endif
    // Reached for any other isa, and for every isa when SSE2 is not compiled in.
    return {diff_row_ref, ssim_window_ref};
}

double ssim_from_sums(const SsimSums& s) {
    const double n = SSIM_WINDOW * SSIM_WINDOW;
    const double c1 = 0.0001;  // 0.01^2
    const double c2 = 0.0009;  // 0.03^2
    // Luma is scaled by 1/4096 and products by 1/4096^2; with every sample 4096, sa = 3969 * 4096
    // and mu_a = 1.0.
    const double mu_a = static_cast<double>(s.sa) / 4096.0 / n;
    const double mu_b = static_cast<double>(s.sb) / 4096.0 / n;
    const double e_aa = static_cast<double>(s.saa) / 16777216.0 / n;
    const double e_bb = static_cast<double>(s.sbb) / 16777216.0 / n;
    const double e_ab = static_cast<double>(s.sab) / 16777216.0 / n;
    const double var_a = e_aa - mu_a * mu_a;
    const double var_b = e_bb - mu_b * mu_b;
    const double cov_ab = e_ab - mu_a * mu_b;
    // The first factor takes the mean products, not the products of the means.
    return (2 * e_ab + c1) * (2 * cov_ab + c2) / (e_aa + e_bb + c1) / (var_a + var_b + c2);
}
