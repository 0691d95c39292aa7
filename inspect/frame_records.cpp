/*
 * Builds one frame's FrameRecord from the filter's metric and decision caches and from the editor
 * host, as they stand at the call.
 */
#include "inspect/frame_records.h"

#include <cmath>

#include "compare/metric_cache.h"
#include "decide/decision_cache.h"

namespace {

// Returns a pointer to the cached value, or null when the key is absent. A missing entry leaves
// the record's default.
template <class Map>
const typename Map::mapped_type* find(const Map& map, int key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

FrameRecord record_of(int frame, int saveno, bool keep, const EditorHost& host) {
    FrameRecord r;
    r.decided = true;
    r.keep = keep;
    const double* mse = find(MetricCache.mse, frame);
    const double* ssim = find(MetricCache.ssim, frame);
    if (mse && ssim) {
        r.has_measures = true;
        // For example, an MSE of 100 gives 20 dB. An MSE of zero has no logarithm and gets -999.
        r.mse_db = *mse > 0 ? static_cast<float>(10.0 * std::log10(*mse)) : -999.0f;
        r.ssim = static_cast<float>(*ssim);
    }
    if (const unsigned char* change = find(DecisionCache.change_flags, frame))
        r.change = static_cast<std::int8_t>(*change);
    // Group and panic marks are keyed by the position in the save, not by the frame number.
    const bool* drop = find(DecisionCache.group_marks, saveno);
    r.group_drop = drop && *drop;
    const char* panic = find(DecisionCache.panic_marks, saveno);
    r.panic = panic && *panic == 'x';
    r.user_mark = (host.edit_flag(frame) & EDIT_FRAME_DEL_FRAME) != 0;
    r.match = host.auto_match(frame);
    return r;
}
