// Interlaced frames made into two pictures, one for each field, at twice the
// frame rate: FFmpeg's yadif in its mode of a picture per field (send_field), through
// libavfilter (loaded by the first call, media/libav_functions.cpp).
//
// The deinterlacer looks at the frames before and after the one it bobs
// (its temporal part); frames are handed in frame order for it, each once,
// and a frame whose neighbour was not the last one handed in starts the
// filter again from the frame before it.  Pictures are frames of planar
// samples as `PlanarFormat` lays them out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/libav.h"
#include "media/planar_format.h"

struct AVFilterGraph;
struct AVFilterContext;

class FieldBob {
public:
    // Frames of `format`; `top_first`: the top field is the earlier one.
    FieldBob(const PlanarFormat& format, bool top_first);
    ~FieldBob();
    FieldBob(const FieldBob&) = delete;
    FieldBob& operator=(const FieldBob&) = delete;

    // The samples of frame k of the video, or null where there is none
    // (before the first frame, after the last, or unreadable).
    using FrameSamples = std::function<const std::uint8_t*(int k)>;

    // Writes frame n's two pictures: `earlier` from the field first in time,
    // `later` from the other, each format.frame_bytes().  The frames n - 1
    // (when the filter starts again) and n + 1 are asked of `samples`.
    // Throws MediaError when the library cannot be loaded or fails.
    void bob(int n, const FrameSamples& samples, std::uint8_t* earlier, std::uint8_t* later);

private:
    void start();
    AVFrame* free_input();
    void feed(int k, const std::uint8_t* samples);
    void feed_end();
    // Takes the pictures made so far; those of frame n go to earlier and later.
    int take_pictures(int n, std::uint8_t* earlier, std::uint8_t* later);

    PlanarFormat format_;
    bool top_first_;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* picture_ = nullptr;   // the filter's output, reused
    std::vector<AvFrame> inputs_;  // frames handed in, reused once the filter lets them go
    int last_fed_ = -1;            // the last frame handed in; -1: none since the start
    bool ended_ = false;           // the filter was told the video ends
};
