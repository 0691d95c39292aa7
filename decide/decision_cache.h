// DecisionCache: every judgement of the decision engine, per frame, until
// cleared; the group numbering shared by the decision parts.
#pragma once

#include <map>

struct DecisionCacheState {
    std::map<int, unsigned char> change_flags;  // edit frame n: 1 = n + 1 is new, 0 = repeat
    std::map<int, char> mse_marks;              // save index: '=', '?' or '|'
    std::map<int, char> ssim_marks;             // save index: '|' or '='
    std::map<int, char> motion_marks;           // save index: '*' or '='
    std::map<int, bool> group_marks;            // save index: true = dropped by its group
    std::map<int, char> panic_marks;            // save index: 'x' = dropped by the panic rule
};
extern DecisionCacheState& DecisionCache;  // of the filter's state (plugin/filter_state.h)

// Division truncating toward zero: -7 gives pos -2, start -5; -3 gives -3, 0.
inline int group_pos(int saveno) { return saveno % 5; }
inline int group_start(int saveno) { return saveno - saveno % 5; }

void clear_decisions();  // empties the six maps
// Decisions, then the frame cache, then the measures with what was judged
// on them: the metric cache and the block shift memo.
void clear_all();
