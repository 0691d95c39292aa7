// The overwrite rule: an output file that exists is replaced only when the
// user said so (-y), or answered yes on a terminal.
#pragma once

#include <string>
#include <vector>

#include "cli/output_clash.h"
#include "cli/overwrite_policy.h"

// The outputs among `files` that would replace an existing regular file
// (outputs written in place, standard output, pipes and devices, replace
// nothing), as named.
std::vector<std::string> existing_outputs(const std::vector<NamedFile>& files);

// Throws UsageError, naming the files, unless every existing output may be
// replaced: always with -y; never with -n; otherwise only when standard input
// is a terminal and the user answers yes to the one question for all of them
// (asked on standard error).  Throws Interrupted when an interrupt comes
// during the question.
void confirm_overwrites(const std::string& command, const std::vector<NamedFile>& files, OverwritePolicy policy);
