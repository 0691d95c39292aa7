// The text `varnelo tune` prints: the chosen setting as --set arguments and
// as the values to set in the editor, its figures beside those of the
// setting the filter held before (the defaults, with the user's --set), and
// the runners-up.
#pragma once

#include <string>

struct TuneResult;

// `name` is the input as the user gave it.
std::string tune_report(const TuneResult& r, const std::string& name);

// Groups of the range in which the two answers drop different frames.
int groups_dropping_differently(const TuneResult& r);

// One line on the settings a tune chose and why, for the summary of a run
// that tuned first: the values that differ from those the filter held (as
// --set arguments and as the settings window shows them), those kept out of
// the search, the objective beside the held setting's, and the drop marks
// that keep the cadence.
std::string tuned_settings_line(const TuneResult& r);
