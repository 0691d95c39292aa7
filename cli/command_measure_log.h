// The pair log of a save: one CSV line for every frame pair (n, n + 1) that
// the filter measured during the save, in frame order, also the pairs past
// the range that the filter looked at.
//
//   pair     edit frame n
//   mse      MSE of frames n and n + 1 (every digit: reads back exactly)
//   ssim     smallest block SSIM of the same pair (every digit)
//   motion   the block shift test's outcome where the filter ran it on the
//            pair: "*" moved, "=" not; empty where it did not run
//   change   the pair's change flag where the filter judged it (1 new
//            picture, 0 repeat); empty where it did not
#pragma once

#include <string>

constexpr char MEASURE_LOG_HEADER[] = "pair,mse,ssim,motion,change\n";

// Writes the pair log of the save that began at edit frame `first` (a range's
// save begins before it, cli/range_lead_in.h), from the filter's records as
// the save left them.  Throws MediaError.
void write_measure_log(const std::string& path, int first);
