// When the output's frames are shown and which part of the source's other
// streams goes with them.
//
// The output's first frame lies on the source's clock at the time of the
// first saved frame shifted by settings.start_ticks (the film's time of its
// picture); each frame comes with its time from there, so that picture and
// sound stay together over the whole file.  Times count from the output's
// start, which is the source's start for a save of the whole source (the
// offsets between the streams are kept) and, for a save of a part, its first
// frame or its first picture, whichever comes first.
#pragma once

#include <cstdint>
#include <limits>

#include "input/source_container.h"
#include "output/video_output.h"

// Frame times handed to an output are ticks of OutputTiming::tick from the
// output's first frame: a twelfth of a source frame, so that source frames
// (12 ticks) and film frames at 4/5 of the rate (15 ticks) both fall on it.
constexpr int TICKS_PER_SOURCE_FRAME = 12;

struct OutputTiming {
    AVRational frame_rate{24000, 1001};  // of the output; nominal when the rate varies
    AVRational tick{1001, 360000};       // seconds per tick of the frame times
    bool variable_rate = false;          // frames at the film rate and at the source's
    // Source time (microseconds, AV_TIME_BASE) of the output's start.
    std::int64_t origin = 0;
    // The first output frame, microseconds from the output's start.
    std::int64_t video_start = 0;
    // The part of the source's other streams copied: packets that end after
    // copy_from and start before copy_until (microseconds from the output's
    // start).
    std::int64_t copy_from = std::numeric_limits<std::int64_t>::min();
    std::int64_t copy_until = std::numeric_limits<std::int64_t>::max();

    // Milliseconds from the output's start of a frame at `ticks`.
    double frame_milliseconds(std::int64_t ticks) const;
};

// The timing of an output of `settings`; `source` (null: none) gives the
// source's start and, without settings.source_clock, its video's clock.
OutputTiming output_timing(const VideoOutputSettings& settings, const SourceContainer* source);
