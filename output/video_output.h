// Where the kept frames of a save go, chosen by the output's name: "-" and
// ".y4m" get a Y4M file; any other name a container that libavformat writes
// (".mkv", ".mp4", ...), with the frames encoded through libavcodec and the
// source's audio and subtitle streams copied beside them.  The caller hands
// over planar frames of one layout and never learns which file it writes.
//
// Usage:
//     std::unique_ptr<VideoOutput> out = open_video_output(path, settings);
//     for (each kept frame) {
//         std::uint8_t* samples = out->take();  // settings.header.format
//         ... fill it ...
//         out->submit(time, duration);  // ticks of OutputTiming::tick
//     }
//     out->finish();  // complete, under its name
//
// The writing runs on threads of its own, a few frames behind.  An output
// destroyed before finish() has succeeded leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/media_error.h"
#include "media/y4m_header.h"

// A choice of the user that this output cannot honour: an unknown codec or
// encoder option, an audio track the input lacks, encoder settings for a Y4M
// file, a name that is no container.  The message is one line.
struct OutputChoiceError : MediaError {
    using MediaError::MediaError;
};

// The encoder and its settings (--codec, --crf, --preset, --encoder-opt).
// Empty strings leave the encoder's defaults.
struct EncoderChoice {
    std::string codec;  // libavcodec's encoder name; empty: libx264
    std::string crf;
    std::string preset;
    std::vector<std::pair<std::string, std::string>> options;  // in order; a later key wins

    bool is_default() const { return codec.empty() && crf.empty() && preset.empty() && options.empty(); }
};

// Which streams of the input go with the video.
struct StreamChoice {
    bool audio = true;              // false: no audio (--no-audio)
    std::vector<int> audio_tracks;  // only these audio streams, counted from 1 in the input's order; empty: all
    bool subtitles = true;
};

enum class TimecodeFormat { v1, v2 };

// The user's choices for the output, besides its name.
struct OutputChoices {
    EncoderChoice encoder;
    StreamChoice streams;
    std::string timecodes;  // timecode file of the output frames; empty: none
    TimecodeFormat timecodes_format = TimecodeFormat::v2;
};

// Where the source video's frames lie in time: the timestamp of its first
// frame in units of time_base.
struct SourceClock {
    AVRational time_base{1, 1};
    std::int64_t first_pts = 0;
};

struct VideoOutputSettings {
    Y4mHeader header;        // the frames handed over: layout, output frame rate, Y4M tags
    AVRational source_rate;  // frames per second of the source
    // The input file, read again with libavformat for the streams to copy,
    // its timing and what it says of its pictures (colours, aspect); empty:
    // none (the video alone, timed from zero).
    std::string source_path;
    std::string source_name;  // the input as the user gave it, for messages; empty: source_path
    // The source video's clock when the reader knows it; otherwise it is read
    // from the source's video stream.
    std::optional<SourceClock> source_clock;
    // The saved frames of the source, first and last included; a save of
    // part of the source takes the other streams for that part only.
    int first_frame = 0;
    int last_frame = -1;
    bool whole_source = true;
    // Frames come at the film rate and at the source's (their times say
    // which); false: every frame at header's rate.
    bool variable_rate = false;
    // Ticks (OutputTiming::tick) from the first saved frame to the first
    // output frame, less than a source frame either way: the film's time of
    // its picture.  Frame times count from the first output frame.
    std::int64_t start_ticks = 0;
    OutputChoices choices;
};

class VideoOutput {
public:
    virtual ~VideoOutput() = default;
    // A buffer for the next frame, header.format.frame_bytes() long, owned by
    // the caller until submit().  Waits while the writing is behind.  Throws
    // MediaError when the writing failed.
    virtual std::uint8_t* take() = 0;
    // Queues the buffer of the last take() as the next frame, shown `time`
    // ticks (OutputTiming::tick) after the first for `duration` ticks; times
    // only grow.
    virtual void submit(std::int64_t time, std::int64_t duration) = 0;
    // Writes what is left and completes the file under its name.
    // `while_waiting`, when given, is called on the caller's thread when the
    // wait begins and every tenth of a second of it; an exception from it
    // ends the wait and goes on (the output is then left unfinished).
    // Throws MediaError.
    virtual void finish(const std::function<void()>& while_waiting = {}) = 0;
    // Frames completely written or encoded so far; safe on any thread.
    virtual std::int64_t frames_done() const = 0;
    // Notes for the user about the output ("film.mp4: the mp4 container
    // cannot hold subtitle stream 3 (subrip): left out"), one line each.
    virtual std::vector<std::string> notes() const { return {}; }
};

// Opens the output `path` for frames of settings.header.  Throws
// OutputChoiceError for choices it cannot honour and MediaError for files it
// cannot read or write.
std::unique_ptr<VideoOutput> open_video_output(const std::string& path, const VideoOutputSettings& settings);

// Whether `path` gets a Y4M file.
bool is_y4m_output(const std::string& path);
