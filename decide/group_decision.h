// analyse_group: which frame of a group of five is dropped.
#pragma once

#include "editor_api/host_types.h"

// Frames of a group, and the frame pairs the analysis of a group judges: its
// own and the next group's, so that it measures the frames from the group's
// first to GROUP_ANALYSIS_PAIRS after it.
constexpr int GROUP_FRAMES = 5;
constexpr int GROUP_ANALYSIS_PAIRS = 2 * GROUP_FRAMES;

// Drop position 0..4, -1 (no decision) or -2 (the editor reported no frame status).
int analyse_group(FILTER* fp, void* editp, int saveno, int frame);

// Whether the analysis finds no repeat in a group whose change flags are
// `own` and, for each position, `own` or the next group's flag (`both`):
// such a group is left to the fallback (or the user's drop mark).
bool group_without_repeat(const unsigned char own[5], const unsigned char both[5]);
// The same for the group whose first edit frame is `base`, by the change
// flags recorded for its frames and the next group's; false while any is
// missing.
bool recorded_group_without_repeat(int base);
