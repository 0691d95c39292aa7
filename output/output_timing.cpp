/*
 * Works out where an output's frames fall on the source's clock and which span of the other
 * streams goes with them. output_timing settles the source rate first, because the tick, the first
 * saved frame's time and the part's length all derive from it. It then picks an origin and
 * measures the video's start and the copy window from that origin.
 */
#include "output/output_timing.h"

#include <algorithm>

namespace {

bool valid(AVRational r) { return r.num > 0 && r.den > 0; }

AVRational output_rate(const VideoOutputSettings& s, const SourceContainer* source) {
    if (s.header.has_frame_rate && s.header.fps_num > 0 && s.header.fps_den > 0)
        return av_make_q(static_cast<int>(s.header.fps_num), static_cast<int>(s.header.fps_den));
    // Without a header rate, the output plays at 4/5 of the source's rate, so 30000/1001 gives
    // 24000/1001.
    if (valid(s.source_rate)) return av_mul_q(s.source_rate, av_make_q(4, 5));
    if (source && source->video() && valid(source->video()->avg_frame_rate))
        return av_mul_q(source->video()->avg_frame_rate, av_make_q(4, 5));
    return av_make_q(24000, 1001);
}

// Microseconds of source time of the source video's first frame.
std::int64_t first_frame_time(const VideoOutputSettings& s, const SourceContainer* source) {
    if (s.source_clock) return av_rescale_q(s.source_clock->first_pts, s.source_clock->time_base, AV_TIME_BASE_Q);
    const AVStream* video = source ? source->video() : nullptr;
    if (video && video->start_time != AV_NOPTS_VALUE)
        return av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q);
    return 0;
}

// Microseconds that `frames` source frames last.
std::int64_t frames_time(std::int64_t frames, AVRational source_rate) {
    return av_rescale_q(frames, av_inv_q(source_rate), AV_TIME_BASE_Q);
}

}  // namespace

double OutputTiming::frame_milliseconds(std::int64_t ticks) const {
    // video_start is in microseconds. For example, 12 ticks of 1001/360000 s add 1000 * 12 * 1001
    // / 360000 ≈ 33.37 ms.
    return video_start / 1000.0 + 1000.0 * static_cast<double>(ticks) * tick.num / tick.den;
}

OutputTiming output_timing(const VideoOutputSettings& s, const SourceContainer* source) {
    OutputTiming t;
    t.frame_rate = output_rate(s, source);
    // Without a source rate, taking 5/4 of the output's rate undoes the 4/5 applied in
    // output_rate. A source at 30000/1001 then gives a tick of 1001/360000 s.
    const AVRational source_rate = valid(s.source_rate) ? s.source_rate : av_mul_q(t.frame_rate, av_make_q(5, 4));
    t.tick = av_inv_q(av_mul_q(source_rate, av_make_q(TICKS_PER_SOURCE_FRAME, 1)));
    t.variable_rate = s.variable_rate;
    // Frame 300 at 30000/1001 lies 300 * 1001 / 30000 s, or 10010000 µs, after the video's first
    // frame.
    const std::int64_t saved = first_frame_time(s, source) + frames_time(s.first_frame, source_rate);
    const std::int64_t start = saved + av_rescale_q(s.start_ticks, t.tick, AV_TIME_BASE_Q);
    if (s.whole_source) {
        const std::int64_t file_start = source ? source->start_time() : AV_NOPTS_VALUE;
        // An unknown file start makes the output start at its first frame.
        t.origin = file_start == AV_NOPTS_VALUE ? start : std::min(file_start, start);
        t.video_start = start - t.origin;
        return t;
    }
    // The other streams of the part from its first frame, or from its first
    // picture where that comes first.
    t.origin = std::min(saved, start);
    t.video_start = start - t.origin;
    t.copy_from = 0;
    // The part ends last_frame - first_frame + 1 source frames after the first saved frame.
    t.copy_until =
        saved - t.origin + frames_time(static_cast<std::int64_t>(s.last_frame) - s.first_frame + 1, source_rate);
    return t;
}
