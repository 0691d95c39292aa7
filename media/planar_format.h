// The layout of one frame of planar video as Y4M stores it: a luma plane and,
// unless the video is monochrome, two chroma planes (Cb then Cr), each row
// after row without padding.  Samples are one byte at 8 bits and two bytes,
// little-endian, at 10 bits.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ChromaLayout { c420, c422, c444, mono };

struct PlanarFormat {
    int width = 0;   // luma samples per row
    int height = 0;  // luma rows
    ChromaLayout chroma = ChromaLayout::c420;
    int bit_depth = 8;  // 8 or 10

    int plane_count() const { return chroma == ChromaLayout::mono ? 1 : 3; }
    int bytes_per_sample() const { return bit_depth > 8 ? 2 : 1; }
    // Chroma subsampling as a shift of luma coordinates (0 or 1).
    int chroma_shift_x() const { return chroma == ChromaLayout::c420 || chroma == ChromaLayout::c422 ? 1 : 0; }
    int chroma_shift_y() const { return chroma == ChromaLayout::c420 ? 1 : 0; }
    int plane_width(int plane) const {
        return plane == 0 ? width : (width + (1 << chroma_shift_x()) - 1) >> chroma_shift_x();
    }
    int plane_height(int plane) const {
        return plane == 0 ? height : (height + (1 << chroma_shift_y()) - 1) >> chroma_shift_y();
    }
    std::size_t plane_bytes(int plane) const {
        return std::size_t(plane_width(plane)) * std::size_t(plane_height(plane)) * std::size_t(bytes_per_sample());
    }
    // Byte offset of a plane within the frame.
    std::size_t plane_offset(int plane) const {
        std::size_t offset = 0;
        for (int p = 0; p < plane; ++p) offset += plane_bytes(p);
        return offset;
    }
    std::size_t frame_bytes() const { return plane_offset(plane_count()); }
};
