// How `varnelo tune` scores one setting's keep/drop answers on a clip, from
// the measures of its frame pairs alone (smaller is better).
//
// Frames are counted from the first frame of the range (index i is edit frame
// FIRST + i), groups of five from index 0.  Pair i joins frames i and i + 1;
// it is inside the range when both frames are, so a range of F frames has the
// pairs 0 .. F - 2 and the pair of the last frame with the frame after the
// range is not one of them.  Group g is complete when its five frames 5g ..
// 5g + 4 are inside the range; the run of pairs 5g .. 5g + 4 is complete when
// all five pairs are inside, i.e. when frame 5g + 5 is in the range too.
//
// - dB of a pair: 10 log10 of its MSE, floored at -90 (an MSE of 0 too).
// - gap: in every complete run, the pair of smallest MSE is a repeat sample
//   and the other four are change samples; gap = median dB of the change
//   samples - median dB of the repeat samples (the median of an even count is
//   the mean of the middle two; 0 without a complete run).  The typical cost
//   of one wrong drop.
// - changes: consecutive complete groups whose sets of dropped positions
//   differ.
// - margin: for every dropped frame m, c(m) - b(m), where c(m) is the smallest
//   dB among the pairs joining m to a kept neighbour inside the range (0 when
//   neither neighbour is kept), and b(m) the smallest dB of the pairs inside
//   the range that touch a frame of m's group (pairs 5g - 1 .. 5g + 4); a
//   group that no pair touches adds nothing.
// - objective = margin + gap x changes.
#pragma once

#include <vector>

// 10 log10(mse) floored at -90.
double pair_db(double mse);

// What the objective needs from the clip alone, worked out once.
struct ObjectiveBasis {
    int frames = 0;                   // F, frames in the range
    std::vector<double> db;           // dB of pairs 0 .. F - 2
    double gap = 0;                   // median change dB - median repeat dB
    std::vector<double> group_floor;  // b of every group (incomplete last one too); NaN when no pair touches it
};

// `db` holds the pairs inside a range of `frames` frames (frames - 1 values,
// none for fewer than two frames).
ObjectiveBasis objective_basis(std::vector<double> db, int frames);

struct TuneScore {
    double objective = 0;  // margin + gap x changes
    double margin = 0;
    int changes = 0;
    int dropped = 0;  // frames dropped in the range
};

// keep[i] != 0: frame i of the range is written.  keep has basis.frames entries.
TuneScore score_decisions(const ObjectiveBasis& basis, const std::vector<unsigned char>& keep);
