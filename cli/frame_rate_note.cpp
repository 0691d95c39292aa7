/*
 * Builds a warning when a video's frame rate is not near 29.97 or 30, since the filter drops one
 * frame in five regardless. It gives an empty string when the rate is close or unknown.
 */
#include "cli/frame_rate_note.h"

#include <cmath>
#include <cstdio>

namespace {

// Rates this close to 30000/1001 or 30 are telecined video.
constexpr double TELECINE_RATE_SLACK = 0.05;

bool telecined_rate(double fps) {
    return std::fabs(fps - 30000.0 / 1001) < TELECINE_RATE_SLACK || std::fabs(fps - 30.0) < TELECINE_RATE_SLACK;
}

// 23.976, 25, 59.94: three decimals without trailing zeros.
std::string rate_text(double fps) {
    char text[32];
    // Trailing zeros are trimmed, then a bare point: "25.000" becomes "25." and then "25".
    std::snprintf(text, sizeof text, "%.3f", fps);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace

std::string frame_rate_note(const VideoTiming& timing, const std::string& name) {
    // A non-positive numerator or denominator means the rate is unknown, so no note is given.
    if (timing.frame_rate_num <= 0 || timing.frame_rate_den <= 0) return "";
    const double fps = static_cast<double>(timing.frame_rate_num) / static_cast<double>(timing.frame_rate_den);
    if (telecined_rate(fps)) return "";
    return name + ": " + rate_text(fps) +
           " frames per second, not the 29.97 of telecined video: one frame in five is dropped all the same, "
           "and pictures will be lost";
}
