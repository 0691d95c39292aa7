// The frame source: every picture the filter looks at comes from here.
#include "plugin/frame_source.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/frame_geometry.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace {

// "自動" in Shift-JIS.
const char predeint_name[] = "\x8E\xA9\x93\xAE";

bool usable(const FILTER* f) { return f && f->func_proc; }

// Copies the source picture of frame n, or black when the editor has none.
void copy_source(PIXEL_YC* dst, long long pixels, void* editp, int n, FILTER* fp) {
    if (!dst || pixels <= 0) return;
    const void* src = nullptr;
    if (fp && fp->exfunc && fp->exfunc->get_ycp_source_cache) src = fp->exfunc->get_ycp_source_cache(editp, n, 0);
    if (src)
        std::memcpy(dst, src, static_cast<std::size_t>(pixels) * sizeof(PIXEL_YC));
    else
        std::memset(dst, 0, static_cast<std::size_t>(pixels) * sizeof(PIXEL_YC));
}

long long buffer_pixels(int max_w, int max_h) {
    if (max_w <= 0 || max_h <= 0) return 0;
    return std::min(static_cast<long long>(max_w) * max_h, MAX_IMAGE_PIXELS);
}

// Black when asked to be zeroed, else not initialised.
PIXEL_YC* new_image(long long pixels, bool zeroed, const FrameGeometry& g) {
    try {
        if (failing_image_allocations > 0) {
            --failing_image_allocations;
            throw std::bad_alloc();
        }
        return zeroed ? new PIXEL_YC[pixels]() : new PIXEL_YC[pixels];
    } catch (const std::bad_alloc&) {
        throw FrameImageShortage(g.max_w, g.max_h);
    }
}

}  // namespace

FILTER* find_predeint_filter(FILTER* fp) {
    if (!fp || !fp->exfunc || !fp->exfunc->get_filterp) return nullptr;
    for (int i = 0;; ++i) {
        FILTER* f = fp->exfunc->get_filterp(i);
        if (!f) {
            show_message("pfil is zero", "get_predeint()");
            return nullptr;
        }
        if (f->name && std::strcmp(f->name, predeint_name) == 0) return f;
    }
}

namespace {

// The editor's "自動" when pre_deinterlace is on and the editor has one;
// searches the editor's list the first time the check box is found on.
FILTER* predeint_filter_in_use(FILTER* fp) {
    if (get_check(pre_deinterlace) && !predeint_searched) {
        predeint_filter = find_predeint_filter(fp);
        predeint_searched = true;
    }
    return get_check(pre_deinterlace) && usable(predeint_filter) ? predeint_filter : nullptr;
}

}  // namespace

BOOL get_predeint(FILTER* fp, FILTER_PROC_INFO* fpip) {
    if (FILTER* filter = predeint_filter_in_use(fp)) return filter->func_proc(fp, fpip);
    copy_source(fpip->ycp_edit, buffer_pixels(fpip->max_w, fpip->max_h), fpip->editp, fpip->frame, fp);
    return TRUE;
}

PIXEL_YC* fetch_frame(int n, FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx) {
    return fetch_frame(n, fp, editp, ctx, frame_geometry(fp, editp, ctx));
}

PIXEL_YC* fetch_frame(int n, FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx, const FrameGeometry& g) {
    const bool record_empty = ctx.max_w == 0 || ctx.max_h == 0;
    // With the check box on, get_predeint makes the picture.  Before any
    // func_proc the layout of the editor's source buffer is unknown: then only
    // "自動" can make it, a copy would guess.
    const bool by_predeint = get_check(pre_deinterlace) && (!record_empty || predeint_filter_in_use(fp));
    if (record_empty && !by_predeint) throw PictureUnavailable();
    const long long pixels = std::max(buffer_pixels(g.max_w, g.max_h), 1LL);
    // Without a record "自動" fills the picture only: start from black.
    std::unique_ptr<PIXEL_YC[]> image(new_image(pixels, record_empty, g));
    if (by_predeint) {
        FILTER_PROC_INFO copy = ctx;
        copy.ycp_edit = image.get();
        copy.frame = n;
        copy.max_w = g.max_w;
        copy.max_h = g.max_h;
        // The picture as it fits the buffer; before any func_proc the size
        // from get_frame_size.
        copy.w = g.w;
        copy.h = g.h;
        if (!copy.editp) copy.editp = editp;
        get_predeint(fp, &copy);
    } else {
        copy_source(image.get(), buffer_pixels(g.max_w, g.max_h), ctx.editp, n, fp);
    }
    return image.release();
}
