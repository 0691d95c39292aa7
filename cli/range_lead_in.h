// Where the save of a range starts: some groups of five before the range's
// first frame, on the grid of groups of the save of the whole video (groups
// from frame 0).  The filter carries the film's cadence from group to group
// (in a group that shows several repeats, a still or a held drawing, it
// drops the frame its memory of the groups before points at), and what it
// drops in such a group depends on where the group's edges fall: a save
// that started at the range would start with no memory, and one whose
// groups lay elsewhere than the whole save's would follow another cadence
// through a still stretch.  The frames read before the range are measured
// and decided, never written nor logged; a range that starts inside a
// group begins with the rest of that group.
#pragma once

#include <algorithm>

constexpr int LEAD_IN_GROUPS = 12;

// The first frame of the save of a range that starts at `first`: on the
// whole save's grid, LEAD_IN_GROUPS groups before the group holding it
// (frame 0 at the most).
inline int lead_in_start(int first) { return std::max(first / 5 - LEAD_IN_GROUPS, 0) * 5; }
