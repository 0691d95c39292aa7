#include "plugin/filter_state.h"

namespace {

FilterState state;

}  // namespace

FilterState& filter_state() { return state; }

// The process-wide names bound to the members of the one instance.  Binding a
// reference to a member of a static object is constant initialisation: every
// name is usable before any constructor of the program runs.
ProcContextState& ProcContext = state.proc_context;
FrameCacheState& FrameCache = state.frame_cache;
MetricCacheState& MetricCache = state.metric_cache;
DecisionCacheState& DecisionCache = state.decision_cache;
BlockShiftMemoState& BlockShiftMemo = state.block_shift_memo;
FILTER*& predeint_filter = state.frame_source.predeint_filter;
bool& predeint_searched = state.frame_source.predeint_searched;
int& failing_image_allocations = state.frame_source.failing_image_allocations;
int& known_frame_n = state.callbacks.known_frame_n;
bool& image_shortage_reported = state.callbacks.image_shortage_reported;
