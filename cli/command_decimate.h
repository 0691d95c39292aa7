// varnelo decimate: a save of the video through the filter, as the editor
// saves it; the kept frames go at 4/5 of the frame rate to the output, a Y4M
// file or an encoded file with the source's sound (media/video_output.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/command_session.h"
#include "media/video_output.h"
#include "media/y4m_header.h"

struct DecimateOptions : SessionOptions {
    std::string output;
    std::string log;          // empty: no log
    std::string measure_log;  // pair log (--log-measures); empty: none
    std::optional<FrameRange> range;
    bool tuned = false;     // run tune first and decimate with its choice
    OutputChoices choices;  // encoder, streams and timecodes of the output
};

// Throws UsageError.
DecimateOptions parse_decimate_args(int argc, char** argv, int first);
std::string decimate_help();

struct DecimateResult {
    int first = 0, last = -1;  // the saved range
    int frames_in = 0;
    int frames_out = 0;
    double seconds = 0;     // the save alone
    std::vector<int> kept;  // edit frames written
    Y4mHeader output_header;

    // Frames in per second of the save; 0 when it took no measurable time.
    double frames_per_second() const { return seconds > 0 ? frames_in / seconds : 0.0; }
};

// Saves the range (all frames by default) of a prepared session into
// `output`, with the decision log when `log` is not empty.  Nothing is left
// at `output`, `log` or the timecode file unless the whole save succeeded.
// Throws MediaError and UsageError (also for choices the output cannot
// honour).
DecimateResult decimate(FilterSession& session, const std::optional<FrameRange>& range, const std::string& output,
                        const std::string& log, bool progress, const OutputChoices& choices = {});

// "300 frames in, 240 frames out, 123.4 frames per second".
std::string decimate_summary(const DecimateResult& result);

int run_decimate_command(int argc, char** argv, int first);
