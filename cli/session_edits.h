// The edits of an edits file that go beyond settings and drop marks, put
// into a session: the field matches the user chose, and the stretches made
// film or video, which --vfr's schedule reads through forced_group_facts.
#pragma once

#include <vector>

#include "cli/command_options.h"
#include "cli/command_session.h"
#include "cli/hybrid_schedule.h"

// prepare_session with o's settings and drop marks, then o's matches and
// forced spans, each checked against the video.  Throws UsageError for a
// frame outside it.
void prepare_session_with_edits(FilterSession& session, const SessionOptions& o);

// What the schedule is told of the group starting at `first`: the filter's
// facts, unless a forced span (the last one given) holds that frame.
GroupFacts forced_group_facts(GroupFacts facts, int first, const std::vector<ForcedSpan>& spans);
