// The block shift test: does some block of the next frame match better when
// displaced by up to one pixel, in whole or half pixels?
#pragma once

#include <atomic>

#include "editor_api/host_types.h"

struct BlockShiftJob {
    const PIXEL_YC* ycp_a;     // frame n
    const PIXEL_YC* ycp_b;     // frame n + 1
    int origin_x;              // left edge of the block grid
    int origin_y;              // top edge of the block grid
    int line_w;                // row stride of both images in pixels
    int divisions;             // blocks per row and per column
    int block_w;               // block width in pixels
    int block_h;               // block height in pixels
    std::atomic<bool>* moved;  // shared result; only ever set to true
};

// Body of the parallel region: this thread's static share of the blocks.
void block_shift_test(const BlockShiftJob* job);

// Clears the job's flag, runs the test on the runtime's default team and
// returns the flag.
bool run_block_shift_test(BlockShiftJob* job);
