// varnelo tune: chooses the filter's settings for one clip from the clip
// alone (see tune_search.h), prints them with their figures and can plot the
// measures; decimate --tuned and the demo use the same steps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "media/y4m_header.h"
#include "tune/tune_search.h"

class FilterSession;

struct TuneCommandOptions : SessionOptions {
    std::optional<FrameRange> range;
    std::string plot;       // empty: no plot
    std::string marks_out;  // empty: no marks file
};

// Throws UsageError.
TuneCommandOptions parse_tune_args(int argc, char** argv, int first);
std::string tune_help();

// Tunes a prepared session (the user's settings and drop marks applied) on
// the range (all frames by default).  The grid's settings that `given` holds
// are pinned at the value the filter holds.  The filter holds the setting it
// held before when this returns; apply_tuned_setting gives it the choice.
// Throws UsageError (a bad range, pins that leave nothing to try) and
// MediaError.
TuneResult tune_session(FilterSession& session, const std::optional<FrameRange>& range,
                        const std::vector<SettingChange>& given, bool progress);
// Gives the filter the chosen setting and puts the proposed cadence marks on
// the host's frames.
void apply_tuned_setting(FilterSession& session, const TuneResult& r);
// Writes the proposed cadence marks as a drop marks file; throws MediaError.
void write_cadence_marks(const TuneResult& r, const std::string& input, const std::string& path);

// The report's lines on stretches of video: the runs of groups without a
// repeat that decimate --vfr keeps whole, with their frames and seconds.
std::string video_stretch_lines(const TuneResult& r, const Y4mHeader& header, const EditorHost& host);

int run_tune_command(int argc, char** argv, int first);
