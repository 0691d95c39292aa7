// What each group of the review is, for the timeline and the suspects: one
// letter a group.
//   f  film: the analysis found its repeat and drops it
//   v  video: in a run of groups without a repeat long enough for --vfr
//   i  60i video: video whose frames the field matcher mostly rebuilt
//   x  panic: no repeat, too short a run for video: the fallback drops
//   u  a drop mark of the stream's pulldown flags decides it
//   m  a drop mark of the edits decides it
//   F, V  made film or video by an edit
#pragma once

#include <string>
#include <vector>

#include "inspect/review_session.h"

// The drop position of group g (0..4), -1 for none.
int group_drop_position(const ReviewSession& r, int g);
// The letters of every group.
std::string group_kinds(const ReviewSession& r, int min_video_groups);

// A list of doubtful groups, in order.
struct SuspectList {
    std::string id;
    std::string title;
    std::vector<int> groups;
};
// Groups with several repeat candidates, where the drop changes phase,
// without a repeat inside film, with a frame the field matcher rebuilt,
// with a pair within 1 dB of an MSE level, and at the ends of video runs.
std::vector<SuspectList> suspect_lists(const ReviewSession& r, const std::string& kinds);
