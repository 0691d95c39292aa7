// What the review page asks the server for, as JSON: the state of the whole
// recording (its groups' kinds, the suspects, the edits with their sources,
// the settings) and one group with its neighbours.  Edits the page sends are
// read here too.
#pragma once

#include <string>

#include "inspect/review_session.h"

// Groups without a repeat in a row that the timeline shows as video.
struct ViewOptions {
    int min_video_groups = 4;
};

std::string state_json(const ReviewSession& r, const ViewOptions& options);
// Group g (0 <= g < group_count(), else UsageError): its five frames and
// one each side, each with its records and the pair measures.
std::string group_json(const ReviewSession& r, int g);

// The edits after applying the page's request (a JSON object: "op" drop,
// force, match or set).  Throws UsageError for a malformed or wrong one.
ReviewEdits edited(const ReviewSession& r, const std::string& request_body);
