// Planar video samples <-> the editor's PIXEL_YC pixels.
//
// Scale: y = (Y - 16) x 4096 / 219 and cb, cr = (C - 128) x 4096 / 224 for
// 8-bit samples; 10-bit samples use four times the codes ((Y - 64) x 4096 /
// 876, (C - 512) x 4096 / 896).  Both ways round half away from zero, and
// the way back clamps to the sample range, so every code survives the round
// trip unchanged.
//
// One PIXEL_YC per luma sample.  Subsampled chroma is repeated over the luma
// samples it covers (4:2:0: 2 x 2, 4:2:2: 2 x 1) and taken back from the top
// left one of them, so a frame that nothing changed converts back bit for
// bit.  Monochrome video gets chroma 0 and loses its chroma on the way back.
//
// Both directions work on a range of luma rows so that callers can split a
// frame between threads; ranges that do not overlap touch disjoint memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor_api/host_types.h"
#include "media/planar_format.h"

// One sample to the editor's scale and back (bit_depth 8 or 10).
std::int16_t luma_to_yc(int code, int bit_depth);
std::int16_t chroma_to_yc(int code, int bit_depth);
int yc_to_luma(int y, int bit_depth);
int yc_to_chroma(int c, int bit_depth);

// Fills luma rows [row_begin, row_end) of `dst` (stride max_w pixels) from
// the samples of `frame` (format.frame_bytes() bytes).
void planes_to_yc(const PlanarFormat& format, const std::uint8_t* frame, PIXEL_YC* dst, int max_w, int row_begin,
                  int row_end);

// Converts rows [row_begin, row_end) of plane `plane` (0 luma, 1 Cb, 2 Cr;
// rows of that plane) of `frame` to the editor's values, plane_width(plane)
// values per row, into `out` (the plane's first row).  Together with
// interleave_planes (host/yc_planes.h) the same pixels as planes_to_yc.
void samples_to_yc_plane(const PlanarFormat& format, int plane, const std::uint8_t* frame, std::int16_t* out,
                         int row_begin, int row_end);

// Converts `rows` rows of `width` samples of one plane (bytes at 8 bits,
// little-endian pairs at 10), `in_stride` bytes apart, to the editor's
// values, `out_stride` values apart: luma or chroma scale.  Strides may skip
// rows, as for the rows of one field.
void sample_rows_to_yc(const std::uint8_t* in, std::ptrdiff_t in_stride, int width, int rows, bool luma, int bit_depth,
                       std::int16_t* out, std::ptrdiff_t out_stride);

// Writes the samples of luma rows [row_begin, row_end) of `src` into
// `frame`, with the chroma rows whose top luma row lies in the range.
void yc_to_planes(const PlanarFormat& format, const PIXEL_YC* src, int max_w, std::uint8_t* frame, int row_begin,
                  int row_end);
