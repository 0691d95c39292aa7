/*
 * Runs the block shift test on one frame pair with a grid that starts at the picture's top-left
 * corner. The outcome can be kept per (frame, divisions) in BlockShiftMemo, so a repeated question
 * is answered without reading the frames.
 */
#include "decide/block_shift_memo.h"

#include <atomic>

#include "compare/frame_cache.h"
#include "core/frame_geometry.h"
#include "core/settings.h"
#include "decide/block_shift.h"

bool pair_shows_small_motion(int n, int divisions, FILTER* fp, void* editp) {
    FrameCache.get(n, fp, editp);
    FrameCache.get(n + 1, fp, editp);
    const PIXEL_YC* next = FrameCache.get(n + 1, fp, editp);
    const PIXEL_YC* current = FrameCache.get(n, fp, editp);
    const FrameGeometry g = frame_geometry(fp, editp, ProcContext.info);
    std::atomic<bool> moved{false};
    BlockShiftJob job;
    job.ycp_a = current;
    job.ycp_b = next;
    job.origin_x = 0;
    job.origin_y = 0;
    job.line_w = g.max_w;
    job.divisions = divisions;
    // Integer division drops the remainder: a width of 1920 with 9 divisions gives blocks of 213,
    // leaving the 3 rightmost columns unexamined.
    job.block_w = g.w / divisions;
    job.block_h = g.h / divisions;
    job.moved = &moved;
    return run_block_shift_test(&job);
}

bool small_motion_outcome(int n, int divisions, FILTER* fp, void* editp) {
    if (!BlockShiftMemo.enabled) return pair_shows_small_motion(n, divisions, fp, editp);
    const std::pair<int, int> key(n, divisions);
    const auto known = BlockShiftMemo.moved.find(key);
    if (known != BlockShiftMemo.moved.end()) return known->second;
    const bool moved = pair_shows_small_motion(n, divisions, fp, editp);
    // Both outcomes are stored, so a pair without motion is not measured again either.
    BlockShiftMemo.moved[key] = moved;
    return moved;
}
