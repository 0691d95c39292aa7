// The demo's synthetic telecined clip and its known truth.
//
// Film pictures of photo-like content (a textured picture with shapes and
// edges, and a fine film grain of its own in every picture) are telecined to
// 30000:1001 fps: in every group of five frames one frame repeats the picture
// before it, with a little noise of its own as real telecine leaves after
// field matching.  The clip is a slow horizontal pan, a still stretch, the pan
// again, then a cut to a second scene (a slow vertical pan with an object
// moving across it) whose repeats fall one position later in the group: the
// cut breaks the cadence.  Everything comes from fixed seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/y4m_header.h"

struct DemoClip {
    int width = 640;
    int height = 360;
    std::int64_t fps_num = 30000, fps_den = 1001;
    std::vector<int> picture;  // film picture shown by each frame
    int cut_frame = 0;         // first frame of the second scene
    int still_first = 0;       // first and last frame of the still stretch
    int still_last = 0;

    int frame_count() const { return static_cast<int>(picture.size()); }
    int picture_count() const { return picture.empty() ? 0 : picture.back() + 1; }
    // Frame n repeats the picture of frame n - 1.
    bool is_repeat(int n) const { return n > 0 && picture[n] == picture[n - 1]; }
    Y4mHeader header() const;
};

// The demo clip's layout (300 frames, 240 film pictures).
DemoClip demo_clip();

// Frame n as 4:2:0 8-bit samples (header().format.frame_bytes() bytes).
void render_demo_frame(const DemoClip& clip, int n, std::uint8_t* samples);

// Writes the clip as Y4M.  Throws MediaError.
void write_demo_clip(const DemoClip& clip, const std::string& path);

// The decimation against the truth.
struct DemoScore {
    int pictures = 0;  // film pictures in the clip
    int kept_frames = 0;
    int lost = 0;          // pictures of which no frame was kept
    int repeats_kept = 0;  // kept frames whose picture an earlier kept frame shows
};
DemoScore score_decimation(const DemoClip& clip, const std::vector<int>& kept_frames);
