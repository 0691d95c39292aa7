// Files of drop marks (--drop-marks FILE, tune --marks-out FILE): frames and
// ranges as --drop-mark takes them, one per line or comma-separated, with
// '#' starting a comment, so that marks corrected by hand can be kept.
#pragma once

#include <string>
#include <vector>

#include "cli/command_options.h"

// One list for every line that names frames; each names the file and its
// line for messages.  Throws UsageError for an unreadable file or a wrong
// line ("--drop-marks 'marks.txt' line 3 ...").
std::vector<FrameList> read_drop_marks_file(const std::string& path);

// Writes `comment_lines` (each given '# ' in front) and then the frames, as
// ranges where they run on, a line for each run of up to 16 items.  Throws
// MediaError.
void write_drop_marks_file(const std::string& path, const std::vector<std::string>& comment_lines,
                           const std::vector<int>& frames);
