/*
 * Maps FFmpeg pixel formats to planar layouts and back through one table, searched in order.
 */
#include "media/pixel_formats.h"

namespace {

// The first of each layout is the one frames of that layout are given.
constexpr ExactFormat EXACT_FORMATS[] = {
    {AV_PIX_FMT_YUV420P, ChromaLayout::c420, 8},      {AV_PIX_FMT_YUV422P, ChromaLayout::c422, 8},
    {AV_PIX_FMT_YUV444P, ChromaLayout::c444, 8},      {AV_PIX_FMT_GRAY8, ChromaLayout::mono, 8},
    {AV_PIX_FMT_YUV420P10LE, ChromaLayout::c420, 10}, {AV_PIX_FMT_YUV422P10LE, ChromaLayout::c422, 10},
    {AV_PIX_FMT_YUV444P10LE, ChromaLayout::c444, 10}, {AV_PIX_FMT_GRAY10LE, ChromaLayout::mono, 10},
    {AV_PIX_FMT_YUVJ420P, ChromaLayout::c420, 8},     {AV_PIX_FMT_YUVJ422P, ChromaLayout::c422, 8},
    {AV_PIX_FMT_YUVJ444P, ChromaLayout::c444, 8},
};

}  // namespace

// The full-range YUVJ formats are read as the matching 8-bit layouts.
const ExactFormat* exact_format(AVPixelFormat format) {
    for (const ExactFormat& e : EXACT_FORMATS)
        if (e.format == format) return &e;
    return nullptr;
}

AVPixelFormat pixel_format_of(const PlanarFormat& layout) {
    // The first match wins, so an 8-bit 4:2:0 layout gives AV_PIX_FMT_YUV420P, never its YUVJ
    // twin, and mono at 10 bits gives GRAY10LE.
    for (const ExactFormat& e : EXACT_FORMATS)
        if (e.chroma == layout.chroma && e.bit_depth == layout.bit_depth) return e.format;
    return AV_PIX_FMT_NONE;
}
