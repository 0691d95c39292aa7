// varnelo inspect: the filter decides the whole recording, then a page in
// the user's browser shows what it decided and takes the user's edits,
// which it saves to the edits file that decimate, preview and tune read.
#pragma once

#include <string>

#include "cli/command_options.h"

struct InspectOptions : SessionOptions {
    std::string edits_path;  // the file read at the start, when it exists, and saved to
    int port = 0;            // 0: a free one
    bool open_browser = false;
};

InspectOptions parse_inspect_args(int argc, char** argv, int first);
std::string inspect_help();
int run_inspect_command(int argc, char** argv, int first);
