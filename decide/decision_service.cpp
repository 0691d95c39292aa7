// decide_frame: keep (1) or drop (0) for one frame, from its group's record.
// A group is analysed the first time one of its frames is asked about; a group
// the analysis left without a drop falls back to the panic rule.
#include "decide/decision_service.h"

#include <map>
#include <stdexcept>

#include "compare/frame_image_errors.h"
#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "decide/group_decision.h"

namespace {

constexpr int NO_DECISION = -1;
constexpr int NO_STATUS = -2;

// How far ahead of the asked frame a pair is measured on every call.
constexpr int LOOK_AHEAD = 8;

// The drop position recorded for the group, NO_DECISION when none is true;
// *analysed is false when one of the keys before the stop is missing.
int recorded_drop(int start, bool* analysed) {
    *analysed = true;
    for (int k = 0; k < 5; ++k) {
        const auto it = DecisionCache.group_marks.find(start + k);
        if (it == DecisionCache.group_marks.end()) {
            *analysed = false;
            continue;
        }
        if (it->second) return k;
    }
    return NO_DECISION;
}

// Position j - start of the first j of the group whose predecessor five save
// indices back is marked in marks as is_drop tells; NO_DECISION for none.
// Marks the found j with 'x' in panic_marks.
template <typename Value, typename IsDrop>
int carry_over(const std::map<int, Value>& marks, int start, IsDrop is_drop) {
    for (int j = start; j < start + 5; ++j) {
        try {
            if (!is_drop(marks.at(j - 5))) continue;
        } catch (const std::out_of_range&) {
            continue;
        }
        DecisionCache.panic_marks[j] = 'x';
        return j - start;
    }
    return NO_DECISION;
}

// The group's frame that differs least from the frame after it; the earliest
// on equal values.  A pair without a measure is passed over.
int least_different(int f0, int start) {
    int best = NO_DECISION;
    double best_mse = 0.0;
    for (int p = 0; p < 5; ++p) {
        const auto it = MetricCache.mse.find(f0 + p);
        if (it == MetricCache.mse.end()) continue;
        if (best == NO_DECISION || it->second < best_mse) {
            best = p;
            best_mse = it->second;
        }
    }
    if (best != NO_DECISION) DecisionCache.panic_marks[start + best] = 'x';
    return best;
}

// Drop position for a group the analysis could not decide.
int panic_position(int start, int f0) {
    int r = NO_DECISION;
    if (get_check(keep_cycle_on_panic)) {
        r = carry_over(DecisionCache.group_marks, start, [](bool drop) { return drop; });
        if (r == NO_DECISION) r = carry_over(DecisionCache.panic_marks, start, [](char mark) { return mark == 'x'; });
    }
    if (r == NO_DECISION) r = least_different(f0, start);
    return r;
}

}  // namespace

namespace {

int decide_measured_frame(FILTER* fp, void* editp, int saveno, int frame, bool for_save) {
    const int pos = group_pos(saveno);
    const int start = group_start(saveno);
    MetricCache.ensure_metrics(frame + LOOK_AHEAD, fp, editp);

    bool analysed;
    int k = recorded_drop(start, &analysed);
    if (!analysed) k = analyse_group(fp, editp, saveno, frame);

    if (k == NO_STATUS) return 1;
    if (k == NO_DECISION) {
        const int r = panic_position(start, frame - pos);
        if (!for_save || r == NO_DECISION) return 1;
        k = r;
    }
    return saveno == start + k ? 0 : 1;
}

}  // namespace

int decide_frame(FILTER* fp, void* editp, int saveno, int frame, bool for_save) {
    try {
        return decide_measured_frame(fp, editp, saveno, frame, for_save);
    } catch (const PictureUnavailable&) {
        // Nothing was measured or recorded: the frame is kept, and its group
        // is judged at a later question, once its pictures can be made.
        return 1;
    }
}
