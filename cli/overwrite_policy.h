// What a run does with an output file that exists already: -y replaces it,
// -n never does, and without either the command asks on a terminal and
// refuses elsewhere.
#pragma once

#include <string>

enum class OverwritePolicy { ask, always, never };

// Takes "-y"/"--overwrite" or "-n"/"--no-overwrite" into `policy`; false for
// any other option.  Throws UsageError when both are given.
bool take_overwrite_option(const std::string& name, OverwritePolicy& policy);

// The lines of --help for both options.
std::string overwrite_help();
