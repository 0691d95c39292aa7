// The timing of a video stream as its file gives it, for writers that keep
// the source's clock.
#pragma once

#include <cstdint>

struct VideoTiming {
    std::int64_t time_base_num = 0;  // the stream's time base (seconds per tick); 0/0 when unknown
    std::int64_t time_base_den = 0;
    bool has_first_timestamp = false;
    std::int64_t first_timestamp = 0;  // presentation time of frame 0, in ticks of the time base
    std::int64_t frame_rate_num = 0;   // frames per second of the frames as numbered; 0/0 when unknown
    std::int64_t frame_rate_den = 0;
};
