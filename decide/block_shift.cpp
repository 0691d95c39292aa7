/*
 * Splits a divisions x divisions block grid among the threads of an OpenMP team, and each thread
 * works out its blocks' 18 shift sums with the kernel for the active instruction set. A block that
 * shows motion sets the shared flag. run_block_shift_test clears the flag before the parallel
 * region and reads it after, so it returns whether any block of any thread moved.
 */
#include "decide/block_shift.h"

#include <omp.h>

#include <cstdint>

#include "compare/static_share.h"
#include "decide/block_shift_kernels.h"

void block_shift_test(const BlockShiftJob* job) {
    const int d = job->divisions;
    if (d <= 0) return;
    const ItemShare share = static_share(d * d, omp_get_num_threads(), omp_get_thread_num());
    const BlockShiftSumsFn block_sums = block_shift_kernel(active_kernel_isa());
    // Every block of the share is examined, also after the flag is set.
    for (int k = share.begin; k < share.end; ++k) {
        if (job->block_w < 3 || job->block_h < 3) continue;  // no pixel to visit
        // Block k sits at column k % d and row k / d: with d = 3, k = 5 is column 2, row 1.
        const int x0 = job->origin_x + (k % d) * job->block_w;
        const int y0 = job->origin_y + (k / d) * job->block_h;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * job->line_w + x0;
        std::int64_t sums[BLOCK_SHIFT_SUMS];
        block_sums(job->ycp_a + at, job->ycp_b + at, job->line_w, job->block_w, job->block_h, sums);
        if (block_shows_motion(sums, job->block_w, job->block_h)) job->moved->store(true, std::memory_order_relaxed);
    }
}

bool run_block_shift_test(BlockShiftJob* job) {
    job->moved->store(false, std::memory_order_relaxed);
#pragma omp parallel
    block_shift_test(job);
    return job->moved->load(std::memory_order_relaxed);
}
