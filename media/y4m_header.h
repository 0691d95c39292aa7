// The stream header of a YUV4MPEG2 file: "YUV4MPEG2" and space-separated
// tags up to the first line feed.  The tags we do not interpret are kept so
// that a file written from this header carries them on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/planar_format.h"

struct Y4mHeader {
    PlanarFormat format;                  // from W, H and C
    std::string colour_tag;               // value of C as given ("420jpeg", "420p10"); empty when absent
    bool has_frame_rate = false;          // F present
    std::int64_t fps_num = 0;             // F numerator
    std::int64_t fps_den = 0;             // F denominator
    std::string interlace;                // value of I ("p", "t", "b", "m", "?"); empty when absent
    std::string aspect;                   // value of A ("1:1", "0:0"); empty when absent
    std::vector<std::string> extra_tags;  // X... and unknown tags, whole and in their order

    // F as a number; 0 when the header gives no usable rate.
    double frames_per_second() const {
        if (!has_frame_rate || fps_num <= 0 || fps_den <= 0) return 0;
        return static_cast<double>(fps_num) / static_cast<double>(fps_den);
    }
};

// Largest width and height we accept, against absurd or hostile headers.
constexpr int Y4M_MAX_DIMENSION = 16384;

// Parses the header line (without its line feed).  `name` is the file name
// used in the MediaError message when the line is not a header we can read.
Y4mHeader parse_y4m_header(const std::string& line, const std::string& name);

// The header line, line feed included, in the order W H F I A C and then the
// kept tags.
std::string format_y4m_header(const Y4mHeader& header);

// Multiplies the frame rate by num/den and reduces the fraction (30000:1001
// times 4/5 is 24000:1001).  A header without F, or with 0:0, is left alone.
// Throws MediaError naming `name` (the file whose rate it is) when the result
// does not fit the tag's 32-bit fields.
void scale_frame_rate(Y4mHeader& header, int num, int den, const std::string& name);

// A progressive 8-bit 4:2:0 header with square pixels at fps_num:fps_den,
// the layout of the clips this program makes itself.
Y4mHeader progressive_420_header(int width, int height, std::int64_t fps_num, std::int64_t fps_den);
