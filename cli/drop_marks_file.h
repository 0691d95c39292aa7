// Files of drop marks (--drop-marks FILE, tune --marks-out FILE): frames and
// ranges as --drop-mark takes them, one per line or comma-separated, with
// '#' starting a comment, so that marks corrected by hand can be kept.
#pragma once

#include <string>
#include <vector>

#include "cli/command_options.h"

// One list for every line that names frames; each names the file and its
// line for messages.  "-" reads standard input.  A file is read once, as it
// comes (a pipe works), up to 16 MiB.  Throws UsageError for an unreadable
// or longer file or a wrong line ("--drop-marks 'marks.txt' line 3 ..."),
// which shows bytes that are not printable ASCII as \xNN; Interrupted when an
// interrupt comes while it waits (a named pipe without a writer).
std::vector<FrameList> read_drop_marks_file(const std::string& path);

// The whole text of a marks or edits file ("-": standard input), read once
// as it comes (a pipe works), up to 16 MiB; `where` names it in messages.
// Throws UsageError for an unreadable or longer file; Interrupted when an
// interrupt comes while it waits (a named pipe without a writer).
std::string read_marks_text(const std::string& path, const std::string& where);

// Writes `comment_lines` (each given '# ' in front) and then the frames, as
// ranges where they run on, a line for each run of up to 16 items.  Throws
// MediaError.
void write_drop_marks_file(const std::string& path, const std::vector<std::string>& comment_lines,
                           const std::vector<int>& frames);
