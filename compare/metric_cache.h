// MetricCache: the measures of every frame pair (n, n + 1) compared since the
// last clear, and the comparison margins: 3 % of the picture on each side, for
// the picture size of the latest measurement.
#pragma once

#include <map>

#include "editor_api/host_types.h"

struct MetricCacheState {
    std::map<int, double> mse;   // key n: MSE of frames n and n + 1
    std::map<int, double> ssim;  // key n: smallest block SSIM of the same pair
    int margin_top = -1;         // rows left out at the top; -1 until first set
    int margin_bottom = -1;
    int margin_left = -1;
    int margin_right = -1;
    int margins_w = 0;  // picture size the margins were computed for
    int margins_h = 0;

    // Makes sure both maps hold key n, measuring the pair when they do not.
    void ensure_metrics(int n, FILTER* fp, void* editp);
    void clear();  // empties both maps; the margins stay
    // Margins for a w x h picture, computed again only when the size changed.
    void fit_margins(int w, int h);
};
extern MetricCacheState& MetricCache;  // of the filter's state (plugin/filter_state.h)
