// The edits file (--edits FILE; --drop-marks FILE is another name for it):
// what a user corrected in the filter's result, as text to write by hand
// and to diff.  One edit a line, '#' starting a comment:
//
//   12,40-44            drop marks, as --drop-mark takes them (the lines of
//   drop 1234           files of drop marks stay valid as they are)
//   film 5000-5400      a stretch made film for --vfr's schedule
//   video 12000-12900   a stretch made video for --vfr's schedule
//   match 1234 p        the field match of a frame: c, p, n or rebuild
//   set mse_same=-48    a setting, as --set takes it; --set wins over it
//
// A file is read whole, once (standard input and pipes too), up to
// EDITS_FILE_MAX_BYTES.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/command_options.h"

constexpr std::size_t EDITS_FILE_MAX_BYTES = 16 << 20;

struct EditsFile {
    std::vector<FrameList> drop_marks;
    std::vector<SettingChange> settings;
    std::vector<ForcedSpan> forced_spans;
    std::vector<MatchChoice> match_choices;
};

// Parses the text of a file; `where` names it for messages ("--edits
// 'a.txt'").  Throws UsageError "WHERE line N ...: what is wrong".
EditsFile parse_edits_text(const std::string& text, const std::string& where);
// Reads `path`, given with `option` (--edits or --drop-marks).  Throws
// UsageError for a file that cannot be read, is too large or has a bad line.
EditsFile read_edits_file(const std::string& path, const std::string& option);
// The options' share: drop marks, forced spans and matches added, settings
// put after those of earlier files and before those of --set.
void add_edits(EditsFile edits, SessionOptions& o);
// Reads every edits file named in o (once: a pipe works) and adds its edits.
void read_edits_files(SessionOptions& o);

// The file's text for these edits, `comment_lines` first (each given '# ').
std::string edits_text(const EditsFile& edits, const std::vector<std::string>& comment_lines);
// "film 10-20", "match 7 rebuild", "set mse_same=-48": one line, no newline.
std::string forced_span_line(const ForcedSpan& span);
std::string match_choice_line(const MatchChoice& choice);
std::string setting_line(const SettingChange& change);
