// varnelo preview: what the editor shows while the user edits frame N with
// the judgement display on: the frame as the filter outputs it, with the
// table of its group's marks and decisions drawn on it, as PNG.
//
// The filter judges while the user steps through frames: each shown frame
// has the decisions for itself and the next three made, and each group's
// decision carries on the drop position of the group before it.  So, like a
// user who steps up to frame N, the preview shows the frames from the start
// of the group PREVIEW_LEAD_GROUPS groups before N's group up to N, in order,
// and writes the last one.
#pragma once

#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/command_session.h"

constexpr int PREVIEW_LEAD_GROUPS = 2;

struct PreviewOptions : SessionOptions {
    std::string output;
    int frame = -1;
    bool tuned = true;  // the settings decimate chooses by default; false: --plugin-defaults
};

// Throws UsageError.
PreviewOptions parse_preview_args(int argc, char** argv, int first);
std::string preview_help();

struct PreviewResult {
    int frame = 0;        // the frame written
    int first_shown = 0;  // the first frame shown before it
    std::string table;    // the text drawn on it
};

// First frame the preview of `frame` shows.
int preview_first_frame(int frame);

// Turns the judgement display on (unless it is on already), shows the frames
// from preview_first_frame(frame) to `frame` and writes the last picture as
// PNG.  Throws UsageError for a frame outside the video, MediaError.
PreviewResult preview(FilterSession& session, int frame, const std::string& png);

int run_preview_command(int argc, char** argv, int first);
