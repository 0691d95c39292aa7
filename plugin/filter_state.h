// FilterState: everything the filter keeps between two host calls, in one
// object.  The DLL has one instance (filter_state()); the process-wide names
// the code reads (ProcContext, FrameCache, MetricCache, DecisionCache,
// BlockShiftMemo, the frame source's and the callbacks' flags) are its
// members; the afs status block is handed down from the callbacks.
// Assigning FilterState{} puts the filter back as it is at load.
#pragma once

#include "afs/afs_server.h"
#include "compare/frame_cache.h"
#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/block_shift_memo.h"
#include "decide/decision_cache.h"
#include "plugin/callbacks.h"
#include "plugin/frame_source.h"

struct FilterState {
    ProcContextState proc_context = {};
    FrameCacheState frame_cache{fetch_frame};  // images from the frame source
    MetricCacheState metric_cache;
    DecisionCacheState decision_cache;
    BlockShiftMemoState block_shift_memo;
    AfsServerState afs_server;
    FrameSourceFlags frame_source;
    CallbackFlags callbacks;
};

FilterState& filter_state();
