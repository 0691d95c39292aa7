// Where the save of a range starts: some groups of five before the range's
// first frame, on the same grid of groups.  The filter carries the film's
// cadence from group to group (in a group that shows several repeats, a
// still or a held drawing, it drops the frame its memory of the groups
// before points at); a save that started at the range would start with no
// memory, and a range that starts in a still stretch would lose film
// pictures the save of the whole video keeps.  The frames read before the
// range are measured and decided, never written nor logged.
#pragma once

#include <algorithm>

constexpr int LEAD_IN_GROUPS = 12;

// The first frame of the save of a range that starts at `first`.
inline int lead_in_start(int first) { return first - 5 * std::min(LEAD_IN_GROUPS, std::max(first, 0) / 5); }
