// A picture held as three planes of the editor's values, the form a planar
// video source converts its samples to before they become PIXEL_YC pixels.
// Sources that can hand out this form spare the host a conversion and a copy:
// it interleaves (or deinterlaces) straight into the buffer it fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor_api/host_types.h"

struct YcPlanes {
    int w = 0, h = 0;                  // picture, in luma samples
    int shift_x = 0, shift_y = 0;      // chroma subsampling as a shift of luma coordinates (0 or 1)
    const std::int16_t* y = nullptr;   // luma, h rows of w values
    std::ptrdiff_t y_stride = 0;       // values per luma row
    const std::int16_t* cb = nullptr;  // chroma rows; null for monochrome (chroma 0)
    const std::int16_t* cr = nullptr;
    std::ptrdiff_t c_stride = 0;  // values per chroma row

    const std::int16_t* y_row(int row) const { return y + row * y_stride; }
    const std::int16_t* cb_row(int row) const { return cb + (row >> shift_y) * c_stride; }
    const std::int16_t* cr_row(int row) const { return cr + (row >> shift_y) * c_stride; }
};
