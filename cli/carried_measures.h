// The filter's measures of frame pairs, taken before a save (by the tuner's
// pass over the same pictures) and handed back to it once the save's start
// has emptied them, so that the save does not measure every pair again.
//
// The filter keeps its measures over a change of its settings (func_update
// empties them only when the pictures would be made another way), so those
// held before the save are what the save would measure.  Where the save's
// pictures are watched (the pair change meter), a pair is handed back only
// when the meter has its change too: a pair the filter no longer fetches
// pictures for must not go missing from the meter.
#pragma once

#include <map>

#include "cli/pair_change.h"

struct CarriedMeasures {
    std::map<int, double> mse, ssim;  // by pair, as the filter's MetricCache
};

// The pairs from `first` on (the save's first frame: a pair before it the
// save would not have measured, and a decision at its start asks whether it
// was) that the filter has both measures of; with `watched`, only those whose
// change it knows.
CarriedMeasures measures_to_carry(int first, const PairChangeMeter* watched);

// Puts the measures back into the filter's cache, beside any it took since.
void hand_back_measures(const CarriedMeasures& carried);
