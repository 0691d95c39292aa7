/*
 * Converts between full-range 0..255 RGB and PIXEL_YC using BT.601 weights scaled by 4096/255,
 * rounding each channel to the nearest value. Only the way back clamps, to 0..255. yc_image_to_rgb
 * walks a strided picture row by row and packs w x 3 bytes per row.
 */
#include "media/yc_rgb.h"

#include <algorithm>
#include <cmath>

namespace {

// White (255, 255, 255) gives y = 255 x 4096 / 255 = 4096, with cb and cr 0.
constexpr double YC_PER_RGB = 4096.0 / 255.0;

// lround rounds half away from zero. Because the inputs are clamped first, results stay within
// -2048..4096, which fits int16.
std::int16_t to_yc_value(double v) { return static_cast<std::int16_t>(std::lround(v * YC_PER_RGB)); }

std::uint8_t to_rgb_value(double v) {
    // Values such as y + 1.402 x cr can go past either end of 0..255, so they are clamped.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v / YC_PER_RGB), 0L, 255L));
}

}  // namespace

PIXEL_YC rgb_to_yc(int r, int g, int b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return PIXEL_YC{to_yc_value(0.299 * r + 0.587 * g + 0.114 * b), to_yc_value(-0.168736 * r - 0.331264 * g + 0.5 * b),
                    to_yc_value(0.5 * r - 0.418688 * g - 0.081312 * b)};
}

void yc_to_rgb(const PIXEL_YC& p, std::uint8_t rgb[3]) {
    double y = p.y, cb = p.cb, cr = p.cr;
    rgb[0] = to_rgb_value(y + 1.402 * cr);
    rgb[1] = to_rgb_value(y - 0.344136 * cb - 0.714136 * cr);
    rgb[2] = to_rgb_value(y + 1.772 * cb);
}

std::vector<std::uint8_t> yc_image_to_rgb(const PIXEL_YC* ycp, int max_w, int w, int h) {
    // A negative w or h gives an empty vector.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)) *
                                  3);
    std::uint8_t* out = rgb.data();
    for (int y = 0; y < h; ++y) {
        const PIXEL_YC* row = ycp + static_cast<std::size_t>(y) * static_cast<std::size_t>(max_w);
        for (int x = 0; x < w; ++x, out += 3) yc_to_rgb(row[x], out);
    }
    return rgb;
}
