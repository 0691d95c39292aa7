/*
 * Lists a session's input files and runs the checks on a run's files in order: that they are
 * apart, then the overwrite rule. The user is asked about replacing only after the files passed
 * the first check.
 */
#include "cli/run_files.h"

#include "cli/overwrite_check.h"

std::vector<NamedFile> session_inputs(const SessionOptions& o) {
    // The recording comes first and has no option name. The drop-marks files follow with their
    // option names.
    std::vector<NamedFile> files = {{"", o.input, FileRole::input}};
    for (const EditsFileName& file : o.edits_files) files.push_back({file.option, file.path, FileRole::input});
    return files;
}

void guard_run_files(const std::string& command, const std::vector<NamedFile>& files, OverwritePolicy policy) {
    check_files_apart(command, files);
    confirm_overwrites(command, files, policy);
}
