/*
 * Parses and formats the one-line YUV4MPEG2 stream header. Parsing splits the line at whitespace,
 * checks the magic word, then reads each tag by its first letter into a Y4mHeader, throwing a
 * MediaError that names the file on a bad value. W and H are required; tags with other letters are
 * kept whole in extra_tags. Formatting writes the fields back in a fixed order, so a parsed header
 * is reproduced with its tags possibly reordered. The remaining functions rescale the frame rate
 * or build a header for writing.
 */
#include "media/y4m_header.h"

#include <cstdint>
#include <numeric>
#include <sstream>

#include "media/media_error.h"

namespace {

constexpr const char* MAGIC = "YUV4MPEG2";

// A non-negative decimal that fits in 32 bits; false for anything else.
bool parse_count(const std::string& text, std::int64_t& value) {
    // Ten digits at most keeps v within int64 while digits accumulate, and empty text is refused
    // before the loop.
    if (text.empty() || text.size() > 10) return false;
    std::int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    // "4294967296" passes the length check but exceeds INT32_MAX, so it is refused here.
    if (v > INT32_MAX) return false;
    value = v;
    return true;
}

bool parse_ratio(const std::string& text, std::int64_t& num, std::int64_t& den) {
    // Only the first colon splits the text, so "30:1:1" fails because "1:1" is not a count.
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parse_count(text.substr(0, colon), num) && parse_count(text.substr(colon + 1), den);
}

bool parse_colour_tag(const std::string& tag, PlanarFormat& format) {
    struct Known {
        const char* tag;
        ChromaLayout chroma;
        int bit_depth;
    };
    // The tag must match an entry exactly, so "420" and "420p10" are distinct; an unlisted tag
    // such as "420p12" makes the caller throw.
    static const Known known[] = {
        {"420jpeg", ChromaLayout::c420, 8}, {"420paldv", ChromaLayout::c420, 8}, {"420mpeg2", ChromaLayout::c420, 8},
        {"420", ChromaLayout::c420, 8},     {"422", ChromaLayout::c422, 8},      {"444", ChromaLayout::c444, 8},
        {"mono", ChromaLayout::mono, 8},    {"420p10", ChromaLayout::c420, 10},  {"422p10", ChromaLayout::c422, 10},
        {"444p10", ChromaLayout::c444, 10}, {"mono10", ChromaLayout::mono, 10},
    };
    for (const Known& k : known) {
        if (tag == k.tag) {
            format.chroma = k.chroma;
            format.bit_depth = k.bit_depth;
            return true;
        }
    }
    return false;
}

std::vector<std::string> split_tags(const std::string& line) {
    std::vector<std::string> tags;
    // Reading with >> skips any run of whitespace, so doubled spaces or tabs produce no empty
    // tags.
    std::istringstream in(line);
    std::string tag;
    while (in >> tag) tags.push_back(tag);
    return tags;
}

int parse_dimension(const std::string& value, char letter, const std::string& name) {
    std::int64_t v = 0;
    // v < 1 rejects W0, and the message echoes the tag as written, for example 'W0'.
    if (!parse_count(value, v) || v < 1 || v > Y4M_MAX_DIMENSION)
        throw media_error(name, std::string("bad header: ") + (letter == 'W' ? "width" : "height") + " '" + letter +
                                    value + "' (1 to " + std::to_string(Y4M_MAX_DIMENSION) + " expected)");
    return int(v);
}

}  // namespace

Y4mHeader parse_y4m_header(const std::string& line, const std::string& name) {
    std::vector<std::string> tags = split_tags(line);
    // The first tag must be exactly YUV4MPEG2 and the line must also begin with it. A line with
    // leading whitespace, or whose first word is YUV4MPEG2X, is refused.
    if (tags.empty() || tags[0] != MAGIC || line.compare(0, 9, MAGIC) != 0)
        throw media_error(name, "not a YUV4MPEG2 file (no YUV4MPEG2 header)");
    Y4mHeader header;
    bool has_width = false, has_height = false;
    for (std::size_t i = 1; i < tags.size(); ++i) {
        const std::string& tag = tags[i];
        // Every tag from split_tags is non-empty, so tag[0] exists; value is the remainder and may
        // be empty.
        std::string value = tag.substr(1);
        switch (tag[0]) {
        case 'W':
            header.format.width = parse_dimension(value, 'W', name);
            has_width = true;
            break;
        case 'H':
            header.format.height = parse_dimension(value, 'H', name);
            has_height = true;
            break;
        case 'F':
            // F0:0 is accepted, but a zero on one side only, such as F30:0, is refused.
            // has_frame_rate is set even for 0:0, which frames_per_second reports as 0.
            if (!parse_ratio(value, header.fps_num, header.fps_den) || (header.fps_num == 0) != (header.fps_den == 0))
                throw media_error(name, "bad header: frame rate '" + tag + "'");
            header.has_frame_rate = true;
            break;
        case 'A': {
            std::int64_t num = 0, den = 0;
            // The aspect is validated as two counts but kept as the original text, so formatting
            // repeats it unchanged.
            if (!parse_ratio(value, num, den)) throw media_error(name, "bad header: aspect '" + tag + "'");
            header.aspect = value;
            break;
        }
        case 'I':
            if (value.size() != 1 || std::string("ptbm?").find(value[0]) == std::string::npos)
                throw media_error(name, "bad header: interlacing '" + tag + "'");
            header.interlace = value;
            break;
        case 'C':
            // The colour tag sets chroma and bit depth and is also kept verbatim, so 420paldv is
            // written back as 420paldv.
            if (!parse_colour_tag(value, header.format))
                throw media_error(name, "unsupported colour space '" + tag +
                                            "' (420jpeg, 420paldv, 420mpeg2, 420, 422, 444, mono, 420p10, "
                                            "422p10, 444p10, mono10 are read)");
            header.colour_tag = value;
            break;
        default: header.extra_tags.push_back(tag); break;
        }
    }
    // The check comes after every tag is read, so W and H may appear in any position.
    if (!has_width) throw media_error(name, "bad header: no width (W)");
    if (!has_height) throw media_error(name, "bad header: no height (H)");
    return header;
}

std::string format_y4m_header(const Y4mHeader& header) {
    // Fields are written as they stand, without validation; F is written even as 0:0 whenever
    // has_frame_rate is set.
    std::string line = MAGIC;
    line += " W" + std::to_string(header.format.width);
    line += " H" + std::to_string(header.format.height);
    if (header.has_frame_rate) line += " F" + std::to_string(header.fps_num) + ":" + std::to_string(header.fps_den);
    if (!header.interlace.empty()) line += " I" + header.interlace;
    if (!header.aspect.empty()) line += " A" + header.aspect;
    if (!header.colour_tag.empty()) line += " C" + header.colour_tag;
    for (const std::string& tag : header.extra_tags) line += " " + tag;
    line += '\n';
    return line;
}

void scale_frame_rate(Y4mHeader& header, int num, int den, const std::string& name) {
    // A missing F, a 0:0 rate or a non-positive factor leaves the rate unchanged, with no error.
    if (!header.has_frame_rate || header.fps_num == 0 || num <= 0 || den <= 0) return;
    // For fields from parse_y4m_header, which are at most INT32_MAX, each product with an int fits
    // in 64 bits.
    std::int64_t n = header.fps_num * num;
    std::int64_t d = header.fps_den * den;
    // For example, 24000:1001 times 5/2 gives 120000:2002; the gcd is 2, giving 60000:1001.
    std::int64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    // The range is checked after reducing, so a product past 32 bits that reduces back into range
    // is accepted.
    if (n > INT32_MAX || d > INT32_MAX)
        throw media_error(name, "frame rate " + std::to_string(header.fps_num) + ":" + std::to_string(header.fps_den) +
                                    " times " + std::to_string(num) + "/" + std::to_string(den) +
                                    " does not fit a Y4M header");
    header.fps_num = n;
    header.fps_den = d;
}

Y4mHeader progressive_420_header(int width, int height, std::int64_t fps_num, std::int64_t fps_den) {
    Y4mHeader h;
    h.format.width = width;
    h.format.height = height;
    h.format.chroma = ChromaLayout::c420;
    h.format.bit_depth = 8;
    // 420jpeg is the tag matching the chroma and depth set above. The rate is stored as given,
    // without reduction or range check.
    h.colour_tag = "420jpeg";
    h.has_frame_rate = true;
    h.fps_num = fps_num;
    h.fps_den = fps_den;
    h.interlace = "p";
    h.aspect = "1:1";
    return h;
}
