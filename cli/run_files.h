// The files one run names, gathered with their roles, and the checks made
// on them before anything is read: outputs apart from inputs and from each
// other, and the overwrite rule.
#pragma once

#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/output_clash.h"
#include "cli/overwrite_policy.h"

// The recording and every --drop-marks file, as inputs.
std::vector<NamedFile> session_inputs(const SessionOptions& o);

// check_files_apart(), then confirm_overwrites().  Throws UsageError,
// MediaError or Interrupted.
void guard_run_files(const std::string& command, const std::vector<NamedFile>& files, OverwritePolicy policy);
