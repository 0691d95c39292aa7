// Synthetic telecined clips with known truth for the tune tests: every video
// frame carries the number of the film frame it shows, so a decimation can
// be counted for the film frames it loses.
//
// A scene shows film frames telecined to video: in every five video frames
// counted from the scene's first one, the frame at `repeat_phase` shows the
// film frame of the frame before it.  Film frames show drawings of a smooth
// textured picture; a drawing is held for hold_min to hold_max film frames
// (chosen at random per drawing; 1 and 1: a new drawing on every film frame,
// 2 and 3: animation on twos and threes; 0 and 0: a still) and each new
// drawing is the picture moved by `pan` pixels per film frame since the scene
// began.  Film grain belongs to the film frame, so a repeat shows the grain of
// the frame it repeats while a held drawing gets new grain; video noise is
// new in every video frame, repeats included.  Standard deviations are in
// luma steps of the full scale 4096.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "cli/hash_mix.h"
#include "input/source_video.h"

struct TruthScene {
    int frames;        // video frames
    int repeat_phase;  // position of the repeat in every five frames of the scene; -1: no repeat (video)
    double pan;        // pixels per film frame (horizontal)
    int hold_min;      // film frames per drawing, at least
    int hold_max;      // and at most; 0 and 0 = one drawing for the whole scene
    double grain;      // per film frame
    double noise;      // per video frame
    unsigned seed;     // picture, holds and grain of the scene
};

struct TruthClip {
    InMemoryVideo video;
    std::vector<int> film;     // film frame shown by each video frame, unique over the clip
    std::vector<int> drawing;  // drawing shown by each video frame, unique over the clip

    TruthClip(int w, int h) : video(w, h) {}
    int frame_count() const { return static_cast<int>(film.size()); }
};

namespace truth_clip_detail {

// A uniform value in [0, 1) from a seed and two indices.
inline double unit(std::uint32_t seed, std::uint32_t a, std::uint32_t b) {
    return hash_mix(seed * 0x9e3779b9u ^ hash_mix(a * 0x85ebca6bu ^ hash_mix(b + 0x632be5abu))) / 4294967296.0;
}

// Luma of the scene's picture at a real position: a few sinusoids across the
// picture and finer ones for detail.
inline double picture_luma(unsigned seed, double x, double y) {
    double v = 2048;
    for (int k = 0; k < 6; ++k) {
        const double fx = 0.02 + 0.25 * unit(seed, k, 1), fy = 0.02 + 0.25 * unit(seed, k, 2);
        const double amp = k < 3 ? 380 : 160;
        v += amp * std::sin(fx * x + 6.283 * unit(seed, k, 3)) * std::cos(fy * y + 6.283 * unit(seed, k, 4));
    }
    return v;
}

// Roughly Gaussian values of standard deviation 1: the sum of four uniform ones.
inline double gaussian(std::uint32_t seed, std::uint32_t i) {
    double g = 0;
    for (std::uint32_t j = 0; j < 4; ++j) g += unit(seed, i, j);
    return (g - 2.0) * std::sqrt(3.0);
}

}  // namespace truth_clip_detail

inline void add_truth_scene(TruthClip& clip, const TruthScene& s) {
    using namespace truth_clip_detail;
    const int w = clip.video.width(), h = clip.video.height();
    const int first_film = clip.film.empty() ? 0 : clip.film.back() + 1;
    const int first_drawing = clip.drawing.empty() ? 0 : clip.drawing.back() + 1;
    int drawing = -1;
    int film = -1;
    int drawing_start = 0, drawing_end = 0;  // film frames of the drawing shown now
    for (int k = 0; k < s.frames; ++k) {
        if (k == 0 || k % 5 != s.repeat_phase) ++film;
        if (s.hold_max > 0 && film >= drawing_end) {
            drawing_start = film;
            const int span = s.hold_max - s.hold_min + 1;
            drawing_end = film + s.hold_min + static_cast<int>(unit(s.seed, film, 99) * span);
            ++drawing;
        }
        if (s.hold_max == 0) drawing = 0;
        const double offset = s.pan * drawing_start;
        const std::uint32_t grain_seed = static_cast<std::uint32_t>(first_film + film) * 104729u + s.seed;
        const std::uint32_t noise_seed = static_cast<std::uint32_t>(clip.frame_count()) * 7919u + s.seed + 1;
        std::vector<PIXEL_YC> p(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t i = static_cast<std::uint32_t>(y * w + x);
                const double luma = picture_luma(s.seed, x + offset, y) + s.grain * gaussian(grain_seed, i) +
                                    s.noise * gaussian(noise_seed, i);
                p[static_cast<std::size_t>(y) * w + x] =
                    PIXEL_YC{static_cast<std::int16_t>(std::lround(std::fmin(std::fmax(luma, 0.0), 4095.0))), 0, 0};
            }
        clip.video.add_frame(std::move(p));
        clip.film.push_back(first_film + film);
        clip.drawing.push_back(first_drawing + drawing);
    }
}

// Pictures (film frames, or drawings) of video frames first ..
// first + keep.size() - 1 of which no kept frame shows anything; shows[n] is
// the picture of video frame n.
inline int lost_pictures(const std::vector<int>& shows, int first, const std::vector<unsigned char>& keep) {
    const int last = first + static_cast<int>(keep.size()) - 1;
    std::vector<bool> shown(shows[last] + 1, false), present(shows[last] + 1, false);
    for (int i = 0; i < static_cast<int>(keep.size()); ++i) {
        present[shows[first + i]] = true;
        if (keep[i]) shown[shows[first + i]] = true;
    }
    int lost = 0;
    for (std::size_t f = 0; f < shown.size(); ++f) lost += present[f] && !shown[f];
    return lost;
}
