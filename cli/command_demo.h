// varnelo demo: the built-in default run.  Writes the synthetic telecined
// clip of demo_clip.h, decimates it through the filter, draws a preview of
// the group at the cut, and reports the result against the clip's truth.
#pragma once

#include <string>

#include "cli/overwrite_policy.h"

struct DemoOptions {
    std::string dir = "out/demo";
    OverwritePolicy overwrite = OverwritePolicy::ask;
    bool help = false;
    bool quiet = false;    // -q: nothing but errors
    bool verbose = false;  // -v
};

// Throws UsageError.
DemoOptions parse_demo_args(int argc, char** argv, int first);
std::string demo_help();

int run_demo_command(int argc, char** argv, int first);
