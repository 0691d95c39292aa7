/*
 * Picks the film's video stream by picture area and uses the file's program lists to tell which
 * other streams go with it.
 */
#include "media/program_streams.h"

#include <cstdint>

namespace {

bool is_cover_picture(const AVStream* s) { return (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

std::int64_t picture_area(const AVStream* s) {
    return static_cast<std::int64_t>(s->codecpar->width) * static_cast<std::int64_t>(s->codecpar->height);
}

bool program_holds(const AVProgram* program, int s) {
    for (unsigned i = 0; i < program->nb_stream_indexes; ++i)
        if (static_cast<int>(program->stream_index[i]) == s) return true;
    return false;
}

}  // namespace

int choose_video_stream(const AVFormatContext* format) {
    const int best = av_find_best_stream(const_cast<AVFormatContext*>(format), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int chosen = -1;
    std::int64_t largest = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || is_cover_picture(s)) continue;
        const std::int64_t area = picture_area(s);
        // Strict growth keeps the first of equal areas unless the libraries' best is among them:
        // two 1920x1080 streams with best = 1 give 1.
        if (area > largest || (area == largest && static_cast<int>(i) == best)) {
            chosen = static_cast<int>(i);
            largest = area;
        }
    }
    // When there is no video besides cover pictures, this returns the libraries' choice: a cover
    // picture or their negative error.
    return chosen >= 0 ? chosen : best;
}

bool plays_with_video(const AVFormatContext* format, int video, int s) {
    bool video_in_a_program = false;
    for (unsigned p = 0; p < format->nb_programs; ++p) {
        const AVProgram* program = format->programs[p];
        if (!program_holds(program, video)) continue;
        if (program_holds(program, s)) return true;
        video_in_a_program = true;
    }
    // If the video is in programs and none of them hold `s`, this is false; if the video is in no
    // program, it is true.
    return !video_in_a_program;
}
