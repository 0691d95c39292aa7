/*
 * Builds a Y4M header from a video read through libav: its layout, and a colour tag from bit
 * depth, chroma layout and siting. The frame rate is set only when both terms are positive and fit
 * in 32 bits. It also adds an interlace letter from the field order, the pixel aspect when both
 * terms are positive, and a full or limited colour range tag.
 */
#include "input/source_header.h"

#include <cstdint>
#include <string>

namespace {

std::string colour_tag(const PlanarFormat& f, AVChromaLocation location) {
    const std::string depth = f.bit_depth > 8 ? "p10" : "";
    switch (f.chroma) {
    case ChromaLayout::c420:
        if (f.bit_depth > 8) return "420p10";
        // Picks the 8-bit 4:2:0 tag by chroma siting: left gives 420mpeg2, top-left gives
        // 420paldv, and any other siting gives 420jpeg.
        return location == AVCHROMA_LOC_LEFT ? "420mpeg2" : location == AVCHROMA_LOC_TOPLEFT ? "420paldv" : "420jpeg";
    case ChromaLayout::c422: return "422" + depth;
    case ChromaLayout::c444: return "444" + depth;
    case ChromaLayout::mono: return f.bit_depth > 8 ? "mono10" : "mono";
    }
    return "420jpeg";
}

std::string interlace_tag(FieldOrder order) {
    switch (order) {
    case FieldOrder::top_first: return "t";
    case FieldOrder::bottom_first: return "b";
    case FieldOrder::progressive: return "p";
    // FieldOrder::unknown reaches this default and gives "?".
    default: return "?";
    }
}

}  // namespace

Y4mHeader y4m_header_of(LibavSourceVideo& video) {
    Y4mHeader h;
    h.format = video.layout();
    h.colour_tag = colour_tag(h.format, video.chroma_location());
    const VideoTiming& t = video.timing();
    if (t.frame_rate_num > 0 && t.frame_rate_den > 0 && t.frame_rate_num <= INT32_MAX &&
        t.frame_rate_den <= INT32_MAX) {
        h.has_frame_rate = true;
        h.fps_num = t.frame_rate_num;
        h.fps_den = t.frame_rate_den;
    }
    h.interlace = interlace_tag(video.field_order());
    if (video.aspect_num() > 0 && video.aspect_den() > 0)
        h.aspect = std::to_string(video.aspect_num()) + ":" + std::to_string(video.aspect_den());
    h.extra_tags.push_back(video.full_range() ? "XCOLORRANGE=FULL" : "XCOLORRANGE=LIMITED");
    return h;
}
