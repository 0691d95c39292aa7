// Picture and buffer size of the frames we work on, made safe to index with:
// 0 <= w <= max_w and 0 <= h <= max_h whatever the editor reported.
#pragma once

#include "core/picture_limit.h"
#include "editor_api/host_types.h"

struct FrameGeometry {
    int w, h;          // picture
    int max_w, max_h;  // buffer; max_w is the row stride
};

// From the record of the latest func_proc; before any func_proc (an empty
// record) from get_frame_size, which then gives the buffer size too.
FrameGeometry frame_geometry(FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx);
