// Planes made into the editor's interleaved pixels, by a plain row kernel or
// an AVX2 one giving the same bytes, as platform/kernel_isa.h chooses.
#pragma once

#include <cstdint>

#include "media/yc_planes.h"
#include "platform/kernel_isa.h"

// Writes luma rows [row_begin, row_end) of `src` as PIXEL_YC into dst (row
// stride dst_stride pixels, w pixels per row), each chroma value repeated
// over the luma samples it covers.
void interleave_planes(const YcPlanes& src, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end);

// out[x] = {y[x], cb[x >> shift_x], cr[x >> shift_x]} for x < w; null
// chroma rows give chroma 0.
typedef void (*InterleaveRowFn)(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, int shift_x,
                                PIXEL_YC* out, int w);
void interleave_row_ref(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, int shift_x,
                        PIXEL_YC* out, int w);
#if defined(__i386__) || defined(__x86_64__)
void interleave_row_avx2(const std::int16_t* y, const std::int16_t* cb, const std::int16_t* cr, int shift_x,
                         PIXEL_YC* out, int w);
#endif
// The kernel of one instruction set (the plain one below AVX2).
InterleaveRowFn interleave_row_kernel(KernelIsa isa);
