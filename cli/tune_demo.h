// The demo's tuned run: tune on the demo clip, a decimation with the choice,
// and the result against the clip's truth beside that of the defaults.
#pragma once

#include <string>

#include "cli/demo_clip.h"

class FilterSession;

// Tunes the session's whole clip, decimates it with the choice into `output`,
// plots the tune into `plot` and returns the lines to print.  The session
// keeps the tuned setting.  Throws MediaError.
std::string run_tuned_demo(FilterSession& session, const DemoClip& clip, const DemoScore& defaults,
                           const std::string& output, const std::string& plot);
