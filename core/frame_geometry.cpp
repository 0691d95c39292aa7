/*
 * Derives picture and buffer size from the latest record or the editor's frame size, clamped to a
 * range safe to index.
 */
#include "core/frame_geometry.h"

#include <algorithm>

namespace {

void query_frame_size(FILTER* fp, void* editp, int* w, int* h) {
    *w = 0;
    *h = 0;
    // Both stay 0 when the host offers no callback.
    if (fp && fp->exfunc && fp->exfunc->get_frame_size) fp->exfunc->get_frame_size(editp, w, h);
}

}  // namespace

FrameGeometry frame_geometry(FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx) {
    FrameGeometry g{ctx.w, ctx.h, ctx.max_w, ctx.max_h};
    if (ctx.max_w == 0 || ctx.max_h == 0) {
        query_frame_size(fp, editp, &g.w, &g.h);
        g.max_w = g.w;
        g.max_h = g.h;
    }
    g.max_w = std::max(g.max_w, 0);
    g.max_h = std::max(g.max_h, 0);
    // An oversized buffer becomes 0 x 0, so w and h clamp to 0 too.
    if (static_cast<long long>(g.max_w) * g.max_h > MAX_IMAGE_PIXELS) g.max_w = g.max_h = 0;
    g.w = std::clamp(g.w, 0, g.max_w);
    g.h = std::clamp(g.h, 0, g.max_h);
    return g;
}
