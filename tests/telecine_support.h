// Film and its 3:2 telecine for the field matcher's tests: film pictures of
// a moving textured scene in any planar layout, and telecined frames whose
// every plane row comes from the picture of its own line parity, as FFmpeg's
// telecine (pattern 23) makes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/hash_mix.h"
#include "media/y4m_header.h"
#include "media/yc_convert.h"
#include "output/y4m_writer.h"

// Pictures of the first and the second field of frame k of a 3:2 telecine:
// A A | B B | B C | C D | D D for every four pictures A B C D.
struct TelecineFields {
    int first, second;
};
inline TelecineFields telecine_fields(int k) {
    static const int FIRST[5] = {0, 1, 1, 2, 3};
    static const int SECOND[5] = {0, 1, 2, 3, 3};
    return TelecineFields{4 * (k / 5) + FIRST[k % 5], 4 * (k / 5) + SECOND[k % 5]};
}

// 8-bit code of film picture p at (x, y) of a plane: a blocky texture and a
// bright bar panning right at different speeds, smooth colour.
inline int film_code(int plane, int x, int y, int p) {
    if (plane == 0) {
        const int u = x + 3 * p;
        const int texture =
            static_cast<int>(hash_mix(static_cast<std::uint32_t>((u >> 2) * 7919 + (y >> 1) * 104729)) & 63);
        const int bar = ((x - 5 * p) % 64 + 64) % 64 < 8 ? 110 : 0;
        return 40 + texture + (y * 60) / 100 % 40 + bar;
    }
    return 128 + ((x + 2 * p) % 40) - 20 + (plane == 1 ? y % 7 : -(y % 5));
}

// The samples of a frame of `format` whose plane rows of parity 0 show
// picture `even` and rows of parity 1 picture `odd` (a picture: even = odd).
inline std::vector<std::uint8_t> woven_samples(const PlanarFormat& f, int even, int odd) {
    std::vector<std::uint8_t> samples(f.frame_bytes());
    for (int plane = 0; plane < f.plane_count(); ++plane) {
        const int sx = plane ? f.chroma_shift_x() : 0, sy = plane ? f.chroma_shift_y() : 0;
        for (int r = 0; r < f.plane_height(plane); ++r)
            for (int c = 0; c < f.plane_width(plane); ++c) {
                int code = film_code(plane, c << sx, r << sy, (r & 1) ? odd : even);
                const std::size_t at = f.plane_offset(plane) +
                                       (static_cast<std::size_t>(r) * f.plane_width(plane) + c) * f.bytes_per_sample();
                if (f.bit_depth > 8) {
                    code = code * 4 + ((c + r) & 3);
                    samples[at] = static_cast<std::uint8_t>(code);
                    samples[at + 1] = static_cast<std::uint8_t>(code >> 8);
                } else {
                    samples[at] = static_cast<std::uint8_t>(code);
                }
            }
    }
    return samples;
}

// Film picture p as the editor's pixels.
inline std::vector<PIXEL_YC> film_picture(const PlanarFormat& f, int p) {
    const std::vector<std::uint8_t> samples = woven_samples(f, p, p);
    std::vector<PIXEL_YC> picture(static_cast<std::size_t>(f.width) * f.height);
    planes_to_yc(f, samples.data(), picture.data(), f.width, 0, f.height);
    return picture;
}

// Frame k of the telecine of the film, the first field in time on rows of
// parity `first_parity` (0: top field first).
inline std::vector<std::uint8_t> telecine_samples(const PlanarFormat& f, int k, int first_parity) {
    const TelecineFields t = telecine_fields(k);
    return first_parity == 0 ? woven_samples(f, t.first, t.second) : woven_samples(f, t.second, t.first);
}

// A Y4M file of `frames` telecined frames; `interlace` is the I tag ("t",
// "b", "p") or empty for none.
inline void write_telecine(const std::string& path, int width, int height, const std::string& colour,
                           const std::string& interlace, int first_parity, int frames) {
    std::string line = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F30000:1001";
    if (!interlace.empty()) line += " I" + interlace;
    line += " A1:1 C" + colour;
    const Y4mHeader header = parse_y4m_header(line, path);
    Y4mWriter out(path, header);
    for (int k = 0; k < frames; ++k) out.write_frame(telecine_samples(header.format, k, first_parity).data());
    out.finish();
}
