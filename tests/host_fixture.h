// Shared set-up for tests that drive the plug-in through TestHost.
#pragma once

#include <vector>

#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "platform/kernel_isa.h"
#include "platform/platform.h"
#include "plugin/callbacks.h"
#include "plugin/export.h"
#include "plugin/filter_state.h"
#include "plugin/filter_table.h"
#include "plugin/frame_source.h"
#include "tests/test_host.h"

// The plug-in's state as it is at load, and no message shown yet.
inline void reset_plugin_state() {
    filter_state() = FilterState{};
    forget_shown_messages();
    reset_kernel_isa();
}

// A w x h picture whose luma is seed + x + 3 y (cb = x, cr = y): every frame
// and every pixel tells where it came from.
inline std::vector<PIXEL_YC> numbered_picture(int w, int h, int seed) {
    std::vector<PIXEL_YC> p(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<std::size_t>(y) * w + x] =
                PIXEL_YC{static_cast<std::int16_t>(seed + x + 3 * y), static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y)};
    return p;
}

// Frames 0 .. count-1, frame i numbered with seed 1000 i.
inline void add_numbered_frames(InMemoryVideo& video, int count) {
    for (int i = 0; i < count; ++i) video.add_frame(numbered_picture(video.width(), video.height(), 1000 * i));
}

// The luma seed of an image made from numbered_picture (its pixel (0, 0)).
inline int seed_of(const PIXEL_YC* image) { return image[0].y; }
