// judge_frame: does frame n + 1 bring a new picture or repeat frame n?
// Decided from the pair's MSE and SSIM against the track levels; pairs in the
// band between the two MSE levels that the SSIM does not settle go to the
// block shift test.  Marks for the tuning overlay are written on the way.
#include "decide/change_flags.h"

#include <algorithm>
#include <cmath>

#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/block_shift_memo.h"
#include "decide/decision_cache.h"

namespace {

// Thresholds of one judgement, read from the track bars.
struct ChangeLevels {
    double mse_repeat;   // MSE below this: a repeat
    double mse_change;   // MSE at or above this: a change
    double ssim_change;  // SSIM below this: a change
    int divisions;       // block grid of the shift test per side; 0 = no test
};

ChangeLevels read_levels() {
    ChangeLevels l;
    l.mse_repeat = std::pow(10.0, get_track(mse_same) / 10.0);
    l.mse_change = std::pow(10.0, get_track(mse_diff) / 10.0);
    l.ssim_change = get_track(ssim_diff) / 100.0;
    // The editor keeps the track inside its range, but the value is an int it
    // may write freely: take the nearest grid we can run.
    l.divisions = std::clamp(get_track(small_motion), 0, 9);
    return l;
}

char mse_mark(double mse, const ChangeLevels& l) {
    if (mse < l.mse_repeat) return '=';
    if (mse < l.mse_change) return '?';
    return '|';
}

}  // namespace

void judge_frame(int i, int n, int s, FILTER* fp, void* editp) {
    const bool measured = MetricCache.mse.count(n) && MetricCache.ssim.count(n);
    if (measured && DecisionCache.change_flags.count(n)) return;

    MetricCache.ensure_metrics(n, fp, editp);
    const double mse = MetricCache.mse.at(n);
    const double ssim = MetricCache.ssim.at(n);
    const ChangeLevels l = read_levels();

    DecisionCache.mse_marks[s] = mse_mark(mse, l);
    DecisionCache.ssim_marks[s] = ssim < l.ssim_change ? '|' : '=';

    unsigned char flag;
    if (mse < l.mse_repeat) {
        flag = 0;
    } else if (mse >= l.mse_change) {
        flag = 1;
    } else if (ssim < l.ssim_change) {
        flag = 1;
    } else if (l.divisions == 0) {
        flag = 0;
    } else {
        const bool moved = small_motion_outcome(n, l.divisions, fp, editp);
        DecisionCache.motion_marks[s] = moved ? '*' : '=';
        flag = moved ? 1 : 0;
    }
    DecisionCache.change_flags[n] = flag;

    // Only the group being decided gets its entries; the next group's come
    // with its own analysis.
    if (i >= 0 && i <= 4) DecisionCache.group_marks[s] = false;
}
