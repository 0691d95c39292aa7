// compare_frames: two parallel passes over the region, each worker summing its
// static share in locals and combining once.  The squared differences are
// summed as integers: every term ((a - b) / 4096)^2 is an integer times 2^-24,
// so the double total is exact (hence independent of the team size) while it
// stays below 2^53 such units.
#include "compare/metrics.h"

#include <omp.h>

#include <limits>

#include "compare/metrics_kernels.h"
#include "compare/static_share.h"

namespace {

// target = min(target, value), by compare-and-swap on the 64-bit double.
void atomic_min(double* target, double value) {
    double current;
    __atomic_load(target, &current, __ATOMIC_RELAXED);
    while (value < current &&
           !__atomic_compare_exchange(target, &current, &value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

// target += value, by compare-and-swap: the terms are exact, so the order of
// the workers does not change the total.
void atomic_add(double* target, double value) {
    double current;
    __atomic_load(target, &current, __ATOMIC_RELAXED);
    double sum = current + value;
    while (!__atomic_compare_exchange(target, &current, &sum, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        sum = current + value;
}

}  // namespace

void diff_pass(DiffJob* job) {
    const ItemShare rows = static_share(job->y1 - job->y0, omp_get_num_threads(), omp_get_thread_num());
    const DiffRowFn diff_row = metric_kernels(active_kernel_isa()).diff_row;
    const int w = job->x1 - job->x0;
    const int end = job->y0 + rows.end;
    std::int64_t sum = 0;
    for (int y = job->y0 + rows.begin; y < end; ++y) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * job->line_w + job->x0;
        sum += diff_row(job->ycp_a + at, job->ycp_b + at, w, y + 1 < end ? job->line_w : 0);
    }
    atomic_add(&job->sum_sq_diff, static_cast<double>(sum) / 16777216.0);
}

void ssim_pass(SsimJob* job) {
    const ItemShare block_rows = static_share(job->blocks_y, omp_get_num_threads(), omp_get_thread_num());
    const SsimWindowFn ssim_window = metric_kernels(active_kernel_isa()).ssim_window;
    double local = std::numeric_limits<double>::infinity();
    for (int j = block_rows.begin; j < block_rows.end; ++j) {
        const int top = job->y0 + job->offset_y + job->block * j;
        for (int i = 0; i < job->blocks_x; ++i) {
            const int left = job->x0 + job->offset_x + job->block * i;
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(top) * job->line_w + left;
            // The window measured next: right of this one, else the first of the next block row.
            std::ptrdiff_t ahead = job->block;
            if (i + 1 == job->blocks_x)
                ahead =
                    j + 1 < block_rows.end ? static_cast<std::ptrdiff_t>(job->block) * job->line_w - job->block * i : 0;
            const double s = ssim_from_sums(ssim_window(job->ycp_a + at, job->ycp_b + at, job->line_w, ahead));
            if (s < local) local = s;
        }
    }
    atomic_min(&job->min_ssim, local);
}

void compare_frames(double* mse, double* ssim, const PIXEL_YC* ycp_a, const PIXEL_YC* ycp_b, int x0, int y0, int x1,
                    int y1, int line_w) {
    const int w = x1 - x0, h = y1 - y0;
    DiffJob diff = {0.0, ycp_a, ycp_b, x0, y0, x1, y1, line_w};
#pragma omp parallel
    diff_pass(&diff);
    *mse = diff.sum_sq_diff / w / h;

    const int block = 64;
    SsimJob sj = {1.0, 1, block, ycp_a, ycp_b, x0, y0, line_w, w / block, h / block, (w % block) / 2, (h % block) / 2};
#pragma omp parallel
    ssim_pass(&sj);
    *ssim = sj.min_ssim;
}
