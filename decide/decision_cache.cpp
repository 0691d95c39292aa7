/*
 * clear_decisions empties the six judgement maps. clear_all also clears the frame, metric and
 * block shift caches, so no later judgement reads stale measures.
 */
#include "decide/decision_cache.h"

#include "compare/frame_cache.h"
#include "compare/metric_cache.h"
#include "decide/block_shift_memo.h"

void clear_decisions() {
    DecisionCache.change_flags.clear();
    DecisionCache.mse_marks.clear();
    DecisionCache.ssim_marks.clear();
    DecisionCache.motion_marks.clear();
    DecisionCache.group_marks.clear();
    DecisionCache.panic_marks.clear();
}

void clear_all() {
    clear_decisions();
    FrameCache.clear();
    MetricCache.clear();
    BlockShiftMemo.clear();
}
