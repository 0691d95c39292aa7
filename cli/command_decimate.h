// varnelo decimate: a save of the video through the filter, as the editor
// saves it; the kept frames go at 4/5 of the frame rate to the output, a Y4M
// file or an encoded file with the source's sound (output/video_output.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"
#include "cli/command_session.h"
#include "cli/hybrid_schedule.h"
#include "media/y4m_header.h"
#include "output/video_output.h"

// What --vfr writes of interlaced video (frames whose two fields are two
// moments): a picture per field at twice the source's rate (bob), or the
// field matcher's frame at the source's rate (match).
enum class InterlacedVideo { bob, match };

struct DecimateOptions : SessionOptions {
    std::string output;
    std::string log;          // empty: no log
    std::string measure_log;  // pair log (--log-measures); empty: none
    std::optional<FrameRange> range;
    bool tuned = true;       // run tune first and decimate with its choice; false: --plugin-defaults
    OutputChoices choices;   // encoder, streams and timecodes of the output
    int vfr_min_groups = 0;  // --vfr: groups without a repeat in a row that make video; 0: constant rate
    InterlacedVideo vfr_interlaced = InterlacedVideo::bob;
};

// Throws UsageError.
DecimateOptions parse_decimate_args(int argc, char** argv, int first);
std::string decimate_help();

struct DecimateResult {
    int first = 0, last = -1;  // the saved range
    int frames_in = 0;
    int frames_out = 0;
    double seconds = 0;     // the save alone
    std::vector<int> kept;  // edit frames written (a frame written as two field pictures twice)
    Y4mHeader output_header;
    // With --vfr: the stretches written at the source's rate, and the
    // frames of film and of video.
    std::vector<VideoStretch> video_stretches;
    // Of each stretch: "30p video", "60i video" (fields matched, at 30p) or
    // "60i video at 60p" (its interlaced frames a picture per field).
    std::vector<std::string> stretch_kinds;
    int film_frames_out = 0;
    int video_frames_out = 0;   // pictures of video, a field picture each
    int bobbed_frames_out = 0;  // frames of video written as two field pictures
    int video_frames_in = 0;
    std::vector<VideoStretch> runs_without_repeat;  // with or without --vfr

    // Frames in per second of the save; 0 when it took no measurable time.
    double frames_per_second() const { return seconds > 0 ? frames_in / seconds : 0.0; }
};

// Saves the range (all frames by default) of a prepared session into
// `output`, with the decision log when `log` is not empty.  With
// vfr_min_groups > 0, runs of at least that many groups without a repeat are
// written whole at the source's rate (cli/hybrid_schedule.h), their
// interlaced frames as `interlaced` says.  Nothing is
// left at `output`, `log` or the timecode file unless the whole save
// succeeded.  Throws MediaError and UsageError (also for choices the output
// cannot honour).
DecimateResult decimate(FilterSession& session, const std::optional<FrameRange>& range, const std::string& output,
                        const std::string& log, bool progress, const OutputChoices& choices = {},
                        int vfr_min_groups = 0, InterlacedVideo interlaced = InterlacedVideo::bob);

// "300 frames in, 240 frames out, 123.4 frames per second"; with video
// stretches a second line with the film and the video and the stretches.
std::string decimate_summary(const DecimateResult& result);
// Without --vfr: the note that stretches of video longer than a few seconds
// were decimated and --vfr would keep them; empty when there are none.
std::string video_stretch_note(const DecimateResult& result, const Y4mHeader& input_header);

int run_decimate_command(int argc, char** argv, int first);
