/*
 * Chooses between a Y4M writer and an encoded container by the output's name, and refuses choices
 * that the Y4M path cannot honour. Either output is wrapped in a TimecodedOutput when a timecode
 * file is asked for. For the encoded output, the timecodes' timing comes from the output itself;
 * for Y4M it comes from reading the source again.
 */
#include "output/video_output.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "media/libav.h"
#include "output/encoded_video_output.h"
#include "output/timecoded_output.h"
#include "output/y4m_video_output.h"

namespace {

bool ends_with_y4m(const std::string& path) {
    static const std::string ending = ".y4m";
    if (path.size() < ending.size()) return false;
    // Each character of the path is lowercased before the comparison, so "Film.Y4M" matches
    // ".y4m".
    return std::equal(ending.begin(), ending.end(), path.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

// A pipe, a device or a descriptor of the process that no container is named
// after, such as /dev/null or /dev/stdout.
bool is_unnamed_stream(const std::string& path) {
    // A name that libavformat recognizes as a container, such as out.mkv, is never treated as a
    // stream, even under /dev/.
    if (av_guess_format(nullptr, path.c_str(), nullptr)) return false;
    if (path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0) return true;
    struct stat st;
    // An existing fifo, device or socket counts as a stream; a path that does not exist yet does
    // not.
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void refuse_encoder_choices(const std::string& path, const OutputChoices& choices) {
    if (!choices.encoder.is_default())
        throw OutputChoiceError(path +
                                ": a Y4M output is not encoded (--codec, --crf, --preset and --encoder-opt are "
                                "for .mkv, .mp4 and the like)");
    if (!choices.streams.audio_tracks.empty())
        throw OutputChoiceError(path +
                                ": a Y4M output carries no audio (--audio-track is for .mkv, .mp4 and the like)");
}

// The timing of a Y4M output, for its timecodes: the source's start read
// from the input when libavformat reads it, else zero.
OutputTiming y4m_timing(const VideoOutputSettings& settings) {
    std::unique_ptr<SourceContainer> source;
    if (!settings.source_path.empty()) {
        try {
            source = std::make_unique<SourceContainer>(settings.source_path, settings.source_name);
        } catch (const MediaError&) {
            // Our Y4M reader takes files libavformat may not: their times start at zero.
            take_av_error_message();
        }
    }
    // With no source, the timing comes from the settings alone.
    return output_timing(settings, source.get());
}

}  // namespace

bool is_y4m_output(const std::string& path) { return path == "-" || ends_with_y4m(path) || is_unnamed_stream(path); }

std::unique_ptr<VideoOutput> open_video_output(const std::string& path, const VideoOutputSettings& settings) {
    std::unique_ptr<VideoOutput> output;
    OutputTiming timing;
    if (is_y4m_output(path)) {
        refuse_encoder_choices(path, settings.choices);
        // Y4M has one fixed rate, so variable-rate frame times can only be kept through a timecode
        // file.
        if (settings.variable_rate && settings.choices.timecodes.empty())
            throw OutputChoiceError(path +
                                    ": a Y4M file cannot carry the frame times of --vfr (add --timecodes FILE, or "
                                    "write .mkv or .mp4)");
        // The timing is only needed for the timecodes, so the source is read again only when they
        // are asked for.
        if (!settings.choices.timecodes.empty()) timing = y4m_timing(settings);
        output = std::make_unique<Y4mVideoOutput>(path, settings.header);
    } else {
        auto encoded = std::make_unique<EncodedVideoOutput>(path, settings);
        timing = encoded->timing();
        output = std::move(encoded);
    }
    // Without a timecode file, the output goes back unwrapped.
    if (settings.choices.timecodes.empty()) return output;
    return std::make_unique<TimecodedOutput>(std::move(output), settings.choices.timecodes,
                                             settings.choices.timecodes_format, timing);
}
