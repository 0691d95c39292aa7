#include "compare/metric_cache.h"

#include "compare/frame_cache.h"
#include "compare/metrics.h"
#include "core/frame_geometry.h"
#include "core/settings.h"

void MetricCacheState::ensure_metrics(int n, FILTER* fp, void* editp) {
    if (mse.count(n) && ssim.count(n)) return;
    FrameCache.get(n, fp, editp);
    FrameCache.get(n + 1, fp, editp);
    // Before any func_proc the size comes from get_frame_size, as the frames
    // did.
    const FrameGeometry g = frame_geometry(fp, editp, ProcContext.info);
    fit_margins(g.w, g.h);
    const PIXEL_YC* b = FrameCache.get(n + 1, fp, editp);
    const PIXEL_YC* a = FrameCache.get(n, fp, editp);
    const int x0 = margin_left, y0 = margin_top;
    const int x1 = g.w - margin_right, y1 = g.h - margin_bottom;
    double& pair_mse = mse[n];
    double& pair_ssim = ssim[n];
    if (margin_top < 0 || x1 <= x0 || y1 <= y0) {
        // Nothing of the picture is left to compare: no difference measured.
        pair_mse = 0.0;
        pair_ssim = 1.0;
        return;
    }
    compare_frames(&pair_mse, &pair_ssim, a, b, x0, y0, x1, y1, g.max_w);
}

void MetricCacheState::fit_margins(int w, int h) {
    // An empty picture leaves the margins as they are.
    if (w <= 0 || h <= 0) return;
    if (margin_top >= 0 && w == margins_w && h == margins_h) return;
    margin_top = margin_bottom = static_cast<int>(h * 0.03);
    margin_left = margin_right = static_cast<int>(w * 0.03);
    margins_w = w;
    margins_h = h;
}

void MetricCacheState::clear() {
    mse.clear();
    ssim.clear();
}
