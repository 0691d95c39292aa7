/*
 * Makes a deterministic synthetic telecined clip and scores a decimation against its known map
 * from frames to film pictures. demo_clip builds only that map. render_demo_frame draws any frame
 * on demand, using two scene canvases built once on first use and kept in a function-local static.
 * write_demo_clip renders every frame into a Y4M file, and score_decimation counts lost pictures
 * and kept repeats. Every sample comes from hashes of fixed seeds, coordinates and picture or
 * frame numbers, so a frame always renders to the same bytes.
 */
#include "cli/demo_clip.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "cli/hash_mix.h"
#include "output/y4m_writer.h"

namespace {

// Layout.  Frames 0..CUT_FRAME-1: frame 5k + 3 repeats frame 5k + 2.  From
// CUT_FRAME on: frame 5k + 4 repeats frame 5k + 3.
constexpr int FRAME_COUNT = 300;
// Frame 177 is the first frame of scene B. Frames 0..176 hold 35 repeats, so scene B starts at
// picture 142.
constexpr int CUT_FRAME = 177;
// Picture 56 is the first still one; the pan resumes at picture 96 (see view_of).
constexpr int PAN_PICTURES = 56;    // pictures 0..55 pan
constexpr int STILL_PICTURES = 40;  // then 40 pictures hold still
constexpr int PAN_STEP = 2;         // pixels per picture, scene A (horizontal)
// Scene B is softer: its one-pixel steps fall between the two MSE levels and
// are told from repeats by the SSIM and the block shift test.
constexpr int SCENE_B_STEP = 1;  // pixels per picture, scene B (vertical)

// Each role has its own seed, so the two canvases, the grain and the noise come from separate hash
// streams.
constexpr std::uint32_t CANVAS_SEED_A = 0x5eed0001u;
constexpr std::uint32_t CANVAS_SEED_B = 0x5eed0002u;
constexpr std::uint32_t GRAIN_SEED = 0x9a1a0003u;
constexpr std::uint32_t NOISE_SEED = 0x7e1e0004u;

// Folds the three words into one through hash_mix. Callers pass the seed in a and the coordinates
// or lattice indices in b and c.
std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return hash_mix(a ^ hash_mix((b + 0x9e3779b9u) ^ hash_mix(c + 0x85ebca6bu)));
}

// -1, 0 or +1 (probabilities 1/8, 3/4, 1/8): noise of a quarter code squared.
int speck(std::uint32_t seed, int x, int y) {
    // Keeps the hash's low three bits: 0 gives -1, 1 gives +1, and the other six values give 0.
    const std::uint32_t r = hash3(seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 7u;
    return r == 0 ? -1 : r == 1 ? 1 : 0;
}

// Smooth value noise in [0, 1): random values on a lattice of `cell` pixels.
double value_noise(std::uint32_t seed, double x, double y, double cell) {
    // Interpolates between the four lattice corners around (x, y), using smoothstep weights.
    // Example: cell 128 and x = 64 give tx = 0.5 and sx = 0.5·0.5·(3 − 1) = 0.5. floor keeps the
    // lattice cell correct for negative coordinates.
    const double fx = x / cell, fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    auto lattice = [&](int i, int j) {
        // The top 24 bits of the hash are divided by 2^24, which gives a value in [0, 1).
        return (hash3(seed, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)) >> 8) / 16777216.0;
    };
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * sx;
    const double bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

// A deterministic sequence for placing shapes.
struct Sequence {
    std::uint32_t state;
    // Advances state on each call, so the values come in a fixed order for a given starting state.
    double next() { return (hash_mix(state++) >> 8) / 16777216.0; }
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// A photo-like picture: fractal texture, shaded discs and lit rectangles with
// sharp edges, and smooth colour.
struct Canvas {
    int w = 0, h = 0;
    std::vector<std::uint8_t> y, cb, cr;  // full resolution

    // blur_passes 3 x 3 box blurs soften the luma (a background slightly out
    // of focus).
    Canvas(int width, int height, std::uint32_t seed, int blur_passes) : w(width), h(height) {
        // Luma is 120 plus six octaves of noise, from 128-pixel to 4-pixel cells, each adding up
        // to ±amp; the amps sum to 117. Chroma is 128 ± 18, varying over 160-pixel cells.
        std::vector<double> luma(static_cast<std::size_t>(w) * h), u(luma.size()), v(luma.size());
        static const double cells[] = {128, 64, 32, 16, 8, 4};
        static const double amps[] = {46, 30, 18, 11, 7, 5};
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) {
                double l = 120;
                for (int o = 0; o < 6; ++o) l += amps[o] * 2 * (value_noise(seed + o, px, py, cells[o]) - 0.5);
                const std::size_t i = static_cast<std::size_t>(py) * w + px;
                luma[i] = l;
                u[i] = 128 + 36 * (value_noise(seed + 17, px, py, 160) - 0.5);
                v[i] = 128 + 36 * (value_noise(seed + 29, px, py, 160) - 0.5);
            }
        // The draw order matters: rectangles are drawn before discs, so discs cover rectangles.
        // Each seed gives its own placement.
        Sequence s{seed * 7919u};
        for (int k = 0; k < 12; ++k) {  // rectangles: walls and windows
            const double x0 = s.range(0, w - 40), y0 = s.range(0, h - 40);
            const double x1 = x0 + s.range(24, 150), y1 = y0 + s.range(20, 110);
            const double level = s.range(40, 215), tint_u = s.range(-20, 20), tint_v = s.range(-20, 20);
            for (int py = std::max(0, int(y0)); py < std::min(h, int(y1)); ++py)
                for (int px = std::max(0, int(x0)); px < std::min(w, int(x1)); ++px) {
                    const std::size_t i = static_cast<std::size_t>(py) * w + px;
                    // A rectangle keeps 35% of the texture under its flat level, so walls still
                    // show some grain of the picture.
                    luma[i] = 0.35 * luma[i] + 0.65 * level;
                    u[i] += tint_u;
                    v[i] += tint_v;
                }
        }
        for (int k = 0; k < 16; ++k) {  // discs, lit from the upper left
            const double cx = s.range(0, w), cy = s.range(0, h), r = s.range(12, 70);
            const double level = s.range(35, 220), tint_u = s.range(-30, 30), tint_v = s.range(-30, 30);
            for (int py = std::max(0, int(cy - r - 2)); py < std::min(h, int(cy + r + 2)); ++py)
                for (int px = std::max(0, int(cx - r - 2)); px < std::min(w, int(cx + r + 2)); ++px) {
                    const double d = std::hypot(px - cx, py - cy);
                    // This gives an antialiased edge: full cover half a pixel inside the radius,
                    // none half a pixel outside. Example: r = 20 and d = 20 give cover 0.5. The
                    // loop bounds reach 2 pixels beyond the disc's box.
                    const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
                    if (cover <= 0) continue;
                    // (cx − px) + (cy − py) ranges over ±r·√2, so the shade spans about level ±
                    // 21: brighter toward the upper left.
                    const double shade = level + 30 * ((cx - px) + (cy - py)) / (2 * r);
                    const std::size_t i = static_cast<std::size_t>(py) * w + px;
                    luma[i] += cover * (shade - luma[i]);
                    u[i] += cover * tint_u;
                    v[i] += cover * tint_v;
                }
        }
        // Each pass averages only the neighbours inside the picture, so a corner averages 4
        // samples and an edge 6.
        for (int pass = 0; pass < blur_passes; ++pass) {
            std::vector<double> t(luma.size());
            for (int py = 0; py < h; ++py)
                for (int px = 0; px < w; ++px) {
                    double sum = 0;
                    int n = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int qx = px + dx, qy = py + dy;
                            if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                            sum += luma[static_cast<std::size_t>(qy) * w + qx];
                            ++n;
                        }
                    t[static_cast<std::size_t>(py) * w + px] = sum / n;
                }
            luma.swap(t);
        }
        auto code = [](double value, int lo, int hi) {
            return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(value)), lo, hi));
        };
        y.resize(luma.size());
        cb.resize(luma.size());
        cr.resize(luma.size());
        for (std::size_t i = 0; i < luma.size(); ++i) {
            // Luma is kept to 17..234 here; render_demo_frame adds grain and noise of up to ±2 and
            // then clamps to 16..235.
            y[i] = code(luma[i], 17, 234);  // room for grain and noise
            cb[i] = code(u[i], 16, 240);
            cr[i] = code(v[i], 16, 240);
        }
    }
};

// Where a film picture shows its scene.
struct PictureView {
    int scene;   // 0 or 1
    int ox, oy;  // top left corner in the scene's canvas
    int index;   // picture number within the scene
};

struct DemoScenes {
    Canvas a, b;
    int first_b_picture;
};

const DemoScenes& scenes(const DemoClip& clip) {
    // Built once, from the sizes of the first clip passed to this function; later calls reuse
    // these canvases whatever clip they pass. Canvas A is 256 pixels wider for the horizontal pan.
    // Canvas B is 110 rows taller for the vertical pan and gets one blur pass, so it is softer.
    static const DemoScenes s{Canvas(clip.width + 2 * 120 + 16, clip.height, CANVAS_SEED_A, 0),
                              Canvas(clip.width, clip.height + 110, CANVAS_SEED_B, 1), clip.picture[CUT_FRAME]};
    return s;
}

// Maps a picture number to where its scene's canvas is read. In scene A, pictures 56..95 hold x =
// 112. From picture 96 the pan goes on: x = (96 − 40)·2 + 2 = 114, one step past the still
// position. In scene B, the offset moves down one row per picture.
PictureView view_of(const DemoScenes& s, int picture) {
    if (picture >= s.first_b_picture) {
        const int q = picture - s.first_b_picture;
        return PictureView{1, 0, q * SCENE_B_STEP, q};
    }
    int x;
    if (picture < PAN_PICTURES)
        x = picture * PAN_STEP;
    else if (picture < PAN_PICTURES + STILL_PICTURES)
        x = PAN_PICTURES * PAN_STEP;
    else
        x = (picture - STILL_PICTURES) * PAN_STEP + PAN_STEP;
    return PictureView{0, x, 0, picture};
}

// Object of scene B: a lit ball crossing the frame, (x, y, radius).
void ball_of(int index, double& x, double& y, double& r) {
    // Per picture the ball moves 2 pixels right and 1.5 pixels up.
    x = 90 + 2.0 * index;
    y = 250 - 1.5 * index;
    r = 30;
}

}  // namespace

Y4mHeader DemoClip::header() const { return progressive_420_header(width, height, fps_num, fps_den); }

DemoClip demo_clip() {
    DemoClip clip;
    int picture = -1;
    for (int n = 0; n < FRAME_COUNT; ++n) {
        // Before the cut, frames 5k+3 repeat; after it, frames 5k+4 repeat. Frame 177 itself is
        // never a repeat, so picture 142 starts scene B.
        const bool repeat = n < CUT_FRAME ? n % 5 == 3 : n > CUT_FRAME && n % 5 == 4;
        if (!repeat) ++picture;
        clip.picture.push_back(picture);
    }
    clip.cut_frame = CUT_FRAME;
    // still_first is the first frame showing picture 56 (frame 70). still_last is the frame before
    // picture 96's first frame (120 − 1 = 119). If a picture were missing, std::find would return
    // end() and these would become frame_count() and frame_count() − 1.
    clip.still_first =
        static_cast<int>(std::find(clip.picture.begin(), clip.picture.end(), PAN_PICTURES) - clip.picture.begin());
    clip.still_last =
        static_cast<int>(std::find(clip.picture.begin(), clip.picture.end(), PAN_PICTURES + STILL_PICTURES) -
                         clip.picture.begin()) -
        1;
    return clip;
}

void render_demo_frame(const DemoClip& clip, int n, std::uint8_t* samples) {
    const DemoScenes& s = scenes(clip);
    const int picture = clip.picture.at(static_cast<std::size_t>(n));
    const PictureView view = view_of(s, picture);
    const Canvas& canvas = view.scene == 0 ? s.a : s.b;
    const int w = clip.width, h = clip.height;
    double bx = 0, by = 0, br = 0;
    if (view.scene == 1) ball_of(view.index, bx, by, br);

    std::uint8_t* y_plane = samples;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            double luma = canvas.y[static_cast<std::size_t>(py + view.oy) * canvas.w + px + view.ox];
            if (view.scene == 1) {
                const double d = std::hypot(px - bx, py - by);
                const double cover = std::clamp(br - d + 0.5, 0.0, 1.0);
                // The ball is shaded like the discs but with a fixed level of 200, and is drawn
                // over the scene's luma.
                if (cover > 0) luma += cover * (200 + 28 * ((bx - px) + (by - py)) / (2 * br) - luma);
            }
            // Film grain belongs to the picture, telecine noise to the frame.
            const int value = static_cast<int>(std::lround(luma)) + speck(GRAIN_SEED + picture, px, py) +
                              speck(NOISE_SEED + n, px, py);
            y_plane[static_cast<std::size_t>(py) * w + px] = static_cast<std::uint8_t>(std::clamp(value, 16, 235));
        }
    // Chroma planes are half size, rounded up. Each chroma sample takes the canvas value at the
    // even pixel; this is point sampling, not an average. px and py are clamped to the last column
    // and row for odd sizes.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::uint8_t* cb_plane = samples + static_cast<std::size_t>(w) * h;
    std::uint8_t* cr_plane = cb_plane + static_cast<std::size_t>(cw) * ch;
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            const int px = std::min(2 * cx, w - 1), py = std::min(2 * cy, h - 1);
            const std::size_t i = static_cast<std::size_t>(py + view.oy) * canvas.w + px + view.ox;
            std::uint8_t u = canvas.cb[i], v = canvas.cr[i];
            // Inside the ball's radius the chroma is set to fixed values, with a hard edge and no
            // cover.
            if (view.scene == 1 && std::hypot(px - bx, py - by) < br) {
                u = 96;
                v = 176;
            }
            cb_plane[static_cast<std::size_t>(cy) * cw + cx] = u;
            cr_plane[static_cast<std::size_t>(cy) * cw + cx] = v;
        }
}

void write_demo_clip(const DemoClip& clip, const std::string& path) {
    Y4mWriter writer(path, clip.header());
    // One buffer of the writer's frame size is reused for each frame in turn.
    std::vector<std::uint8_t> samples(writer.frame_bytes());
    for (int n = 0; n < clip.frame_count(); ++n) {
        render_demo_frame(clip, n, samples.data());
        writer.write_frame(samples.data());
    }
    writer.finish();
}

DemoScore score_decimation(const DemoClip& clip, const std::vector<int>& kept_frames) {
    DemoScore score;
    // Counts distinct picture values, which is 240 for demo_clip().
    score.pictures = static_cast<int>(std::set<int>(clip.picture.begin(), clip.picture.end()).size());
    std::set<int> kept_pictures;
    for (int n : kept_frames) {
        // Frame numbers outside the clip are skipped without being counted.
        if (n < 0 || n >= clip.frame_count()) continue;
        ++score.kept_frames;
        // A picture already kept counts as a repeat kept, and so does a frame listed twice.
        if (!kept_pictures.insert(clip.picture[static_cast<std::size_t>(n)]).second) ++score.repeats_kept;
    }
    score.lost = score.pictures - static_cast<int>(kept_pictures.size());
    return score;
}
