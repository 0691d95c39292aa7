/*
 * Copies the filter's MSE and SSIM measures out of MetricCache before a save and back in
 * afterwards. A pair is carried only when it has both measures and, with a watched meter, only
 * when the meter knows its change. Map insert keeps any measure taken since.
 */
#include "cli/carried_measures.h"

#include "compare/metric_cache.h"

CarriedMeasures measures_to_carry(int first, const PairChangeMeter* watched) {
    CarriedMeasures carried;
    for (auto it = MetricCache.mse.lower_bound(first); it != MetricCache.mse.end(); ++it) {
        const auto& [pair, mse] = *it;
        const auto ssim = MetricCache.ssim.find(pair);
        if (ssim == MetricCache.ssim.end()) continue;
        if (watched && !watched->change(pair)) continue;
        carried.mse.emplace_hint(carried.mse.end(), pair, mse);
        carried.ssim.emplace_hint(carried.ssim.end(), pair, ssim->second);
    }
    return carried;
}

void hand_back_measures(const CarriedMeasures& carried) {
    MetricCache.mse.insert(carried.mse.begin(), carried.mse.end());
    MetricCache.ssim.insert(carried.ssim.begin(), carried.ssim.end());
}
