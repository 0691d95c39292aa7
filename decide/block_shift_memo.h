// BlockShiftMemo: the outcome of the block shift test per frame pair and
// grid, for a caller that judges the same measured pairs under many
// settings.  Off by default: the filter itself never uses it, and with it off
// judge_frame runs the test every time as before.
#pragma once

#include <map>
#include <utility>

#include "editor_api/host_types.h"

struct BlockShiftMemoState {
    bool enabled = false;                       // judge_frame looks up and stores outcomes only when set
    std::map<std::pair<int, int>, bool> moved;  // (edit frame n, divisions): the test saw motion

    // Outcomes belong to the pictures they were measured on: clear them
    // whenever the measures are cleared.
    void clear() { moved.clear(); }
};
extern BlockShiftMemoState& BlockShiftMemo;  // of the filter's state (plugin/filter_state.h)

// The block shift test on frames n and n + 1 with `divisions` blocks per side,
// as judge_frame runs it: frames got from the frame cache in the order n,
// n + 1, n + 1, n (frame n ends as the most recently used), the grid from the
// picture size.  Ignores the memo.
bool pair_shows_small_motion(int n, int divisions, FILTER* fp, void* editp);

// judge_frame's block shift step: with the memo enabled, a known outcome is
// returned without touching any frame and a new one is stored; disabled, the
// test runs.
bool small_motion_outcome(int n, int divisions, FILTER* fp, void* editp);
