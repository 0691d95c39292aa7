// The editor functions (EXFUNC) of EditorHost and its interlace remover
// "自動".  They work on the current host, tell a watching host of every call
// and never let an exception out to the plug-in.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "host/editor_host.h"
#include "media/interleave_planes.h"
#include "media/interrupt_check.h"
#include "media/parallel_rows.h"

namespace {

template <typename T, typename Body>
T guarded(T fallback, Body body) {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Black in the w x h picture of dst outside its top-left sw x sh part.
void fill_black(PIXEL_YC* dst, int stride, int w, int h, int sw, int sh) {
    const PIXEL_YC black{0, 0, 0};
    for (int y = 0; y < h; ++y) {
        PIXEL_YC* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        std::fill(row + (y < sh ? sw : 0), row + w, black);
    }
}

// fill_black() of a whole picture by the OpenMP team: a picture of
// 8192 x 8192 the plug-in has just allocated faults in 400 MB, which one
// thread takes a good part of a second for.  Throws nothing.
void fill_black_by_team(PIXEL_YC* dst, int stride, int w, int h) {
    const PIXEL_YC black{0, 0, 0};
#ifdef _OPENMP
#pragma omp parallel for schedule(static)
#endif
    for (int y = 0; y < h; ++y) {
        PIXEL_YC* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        std::fill(row, row + w, black);
    }
}

constexpr int TEXT_CHAR_W = 8;  // default text measure per byte
constexpr int TEXT_H = 16;

}  // namespace

bool EditorHost::valid_editp(void* editp) {
    if (editp == this) return true;
    on_foreign_editp();
    return false;
}

BOOL EditorHost::fn_is_saving(void* editp) {
    EditorHost* host = current();
    if (!host) return FALSE;
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        host->on_call(HostCall{HostFunction::is_saving});
        return host->valid_editp(editp) && host->saving_ ? TRUE : FALSE;
    });
}

int EditorHost::fn_get_frame_n(void* editp) {
    EditorHost* host = current();
    if (!host) return 0;
    return guarded<int>(0, [&] {
        host->on_call(HostCall{HostFunction::get_frame_n});
        return host->valid_editp(editp) ? host->video_->frame_count() : 0;
    });
}

BOOL EditorHost::fn_get_frame_size(void* editp, int* w, int* h) {
    EditorHost* host = current();
    if (!host) return FALSE;
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        host->on_call(HostCall{HostFunction::get_frame_size});
        if (!host->valid_editp(editp)) return FALSE;
        std::pair<int, int> size{host->geometry_.w, host->geometry_.h};
        if (host->reported_size_) size = *host->reported_size_;
        if (w) *w = size.first;
        if (h) *h = size.second;
        return TRUE;
    });
}

// Fails for frames outside the video, as the editor does.
BOOL EditorHost::fn_get_frame_status(void* editp, int n, FRAME_STATUS* fsp) {
    EditorHost* host = current();
    if (!host) return FALSE;
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        HostCall call{HostFunction::get_frame_status};
        call.frame = n;
        host->on_call(call);
        if (!host->valid_editp(editp) || !fsp || host->frame_status_fails_) return FALSE;
        if (n < 0 || n >= host->video_->frame_count()) return FALSE;
        std::memset(fsp, 0, sizeof *fsp);
        fsp->video = n;
        fsp->edit_flag = host->edit_flag(n);
        return TRUE;
    });
}

BOOL EditorHost::fn_filter_window_update(FILTER* fp) {
    EditorHost* host = current();
    if (!host) return FALSE;
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        HostCall call{HostFunction::filter_window_update};
        call.fp = fp;
        host->on_call(call);
        return TRUE;
    });
}

FILTER* EditorHost::fn_get_filterp(int filter_id) {
    EditorHost* host = current();
    if (!host) return nullptr;
    return guarded<FILTER*>(nullptr, [&]() -> FILTER* {
        HostCall call{HostFunction::get_filterp};
        call.frame = filter_id;
        host->on_call(call);
        if (filter_id < 0 || filter_id >= static_cast<int>(host->filters_.size())) return nullptr;
        return host->filters_[static_cast<std::size_t>(filter_id)];
    });
}

void* EditorHost::fn_get_ycp_source_cache(void* editp, int n, int /*ofs*/) {
    EditorHost* host = current();
    if (!host) return nullptr;
    return guarded<void*>(nullptr, [&]() -> void* {
        HostCall call{HostFunction::get_ycp_source_cache};
        call.frame = n;
        host->on_call(call);
        if (!host->valid_editp(editp)) return nullptr;
        return const_cast<PIXEL_YC*>(host->source_image(n));
    });
}

void EditorHost::fn_draw_text(PIXEL_YC* ycp, int x, int y, char* text, int r, int g, int b, int tr, HFONT hfont, int* w,
                              int* h) {
    EditorHost* host = current();
    if (!host) return;
    guarded<int>(0, [&] {
        const char* t = text ? text : "";
        host->on_call(HostCall{HostFunction::draw_text, 0, nullptr, nullptr, ycp, x, y, t, r, g, b, tr, hfont});
        if (host->text_renderer_) {
            const HostGeometry& geo = host->geometry_;
            host->text_renderer_(ycp, geo.max_w, geo.w, geo.h, x, y, t, r, g, b, tr, w, h);
        } else {
            if (w) *w = TEXT_CHAR_W * static_cast<int>(std::strlen(t));
            if (h) *h = TEXT_H;
        }
        return 0;
    });
}

BOOL EditorHost::auto_filter_proc(FILTER* fp, FILTER_PROC_INFO* fpip) {
    EditorHost* host = current();
    if (!host) return FALSE;
    try {
        host->make_auto_picture(fp, fpip);
        return TRUE;
    } catch (const std::bad_alloc&) {
        host->keep_auto_filter_error(fpip, "out of memory");
    } catch (const std::exception& e) {
        host->keep_auto_filter_error(fpip, e.what());
    } catch (...) {
        host->keep_auto_filter_error(fpip, "an unknown failure");
    }
    // The caller gets a defined picture; the run fails on the kept error.
    if (fpip && fpip->ycp_edit && fpip->max_w > 0) {
        const int w = std::max(std::min(fpip->w, fpip->max_w), 0);
        const int h = std::max(std::min(fpip->h, fpip->max_h), 0);
        fill_black_by_team(fpip->ycp_edit, fpip->max_w, w, h);
    }
    return FALSE;
}

void EditorHost::keep_auto_filter_error(const FILTER_PROC_INFO* fpip, const char* what) noexcept {
    try {
        std::lock_guard<std::mutex> lock(auto_filter_error_mutex_);
        if (!auto_filter_error_.empty()) return;
        auto_filter_error_ = (fpip ? "frame " + std::to_string(fpip->frame) + ": " : std::string()) + what;
    } catch (...) {
        // Without memory for the message the failure still shows in the FALSE answer.
    }
}

std::string EditorHost::auto_filter_error() const {
    std::lock_guard<std::mutex> lock(auto_filter_error_mutex_);
    return auto_filter_error_;
}

// Writes the picture of fpip->frame into fpip->ycp_edit, inside both the
// record's picture and its buffer; black where the host has no source.
void EditorHost::make_auto_picture(FILTER* fp, FILTER_PROC_INFO* fpip) {
    HostCall call{HostFunction::auto_filter};
    call.fp = fp;
    call.proc = fpip;
    on_call(call);
    if (!fpip) return;
    check_interrupt();  // a picture of 8192 x 8192 is most of a second's work
    PIXEL_YC* dst = fpip->ycp_edit;
    const int stride = fpip->max_w;
    const int w = std::max(std::min(fpip->w, fpip->max_w), 0);
    const int h = std::max(std::min(fpip->h, fpip->max_h), 0);
    if (!dst || w == 0 || h == 0) return;
    if (!valid_editp(fpip->editp)) {
        fill_black_by_team(dst, stride, w, h);
        return;
    }
    const auto made = [&] {
        if (auto_picture_observer_) auto_picture_observer_(fpip->frame, dst, stride, w, h);
    };
    if (matcher_) {
        if (make_matched_picture(fpip->frame, dst, stride, w, h)) return made();
    } else if (make_auto_picture_from_planes(fpip->frame, dst, stride, w, h)) {
        return made();
    }
    const PIXEL_YC* src = source_image(fpip->frame);
    if (!src) {  // (also the way out of an interrupt, when the buffer may be new)
        fill_black_by_team(dst, stride, w, h);
        return;
    }
    const int sw = std::min(w, std::max(geometry_.max_w, 0));  // the part made from the source
    const int sh = std::min(h, std::max(geometry_.max_h, 0));
    if (sw > 0 && sh > 0) {
        if (deinterlacer_)
            deinterlacer_(src, geometry_.max_w, dst, stride, sw, sh);
        else
            copy_picture(src, geometry_.max_w, dst, stride, sw, sh);
    }
    fill_black(dst, stride, w, h, sw, sh);
    made();
}

// The same from the source's planes, when it has them and its picture
// covers the part to make (w x h, clipped to the host's buffer): straight
// into dst, by the team in bands of rows.  False when the planes cannot
// serve; nothing is written then.
bool EditorHost::make_auto_picture_from_planes(int frame, PIXEL_YC* dst, int dst_stride, int w, int h) {
    if (deinterlacer_ && !planar_deinterlacer_) return false;
    if (frame < 0 || frame >= video_->frame_count()) return false;
    const int sw = std::min(w, std::max(geometry_.max_w, 0));
    const int sh = std::min(h, std::max(geometry_.max_h, 0));
    if (sw <= 0 || sh <= 0 || sw > video_->width() || sh > video_->height()) return false;
    const YcPlanes* planes = video_->planes(frame);
    if (!planes || planes->w < sw || planes->h < sh) return false;
    YcPlanes view = *planes;
    view.w = sw;
    view.h = sh;
    for_row_bands(sh, [&](int begin, int end) {
        if (planar_deinterlacer_)
            planar_deinterlacer_(view, dst, dst_stride, begin, end);
        else
            interleave_planes(view, dst, dst_stride, begin, end);
    });
    fill_black(dst, dst_stride, w, h, sw, sh);
    return true;
}

// The field matcher's picture of the frame, inside the host's buffer and
// the video's picture; black around it.  False when the frame cannot be
// had; nothing is written then.
bool EditorHost::make_matched_picture(int frame, PIXEL_YC* dst, int dst_stride, int w, int h) {
    const int mw = std::min({w, std::max(geometry_.max_w, 0), video_->width()});
    const int mh = std::min({h, std::max(geometry_.max_h, 0), video_->height()});
    if (mw <= 0 || mh <= 0) return false;
    const FrameTrioSource source = [&](int n, FrameTrio& trio, TrioWanted wanted) {
        return frame_trio(n, mw, mh, wanted, trio);
    };
    // A detection reads the first frames of the clip, ahead of the frame
    // asked for; the source then reads from that frame again, rather than
    // decoding the frames behind its reading on this thread.
    if (matcher_->choose_order(video_->frame_count(), video_->field_order(), source) &&
        matcher_->order()->origin == FieldOrderOrigin::detected)
        video_->restart_reading();
    if (!matcher_->make_picture(frame, video_->frame_count(), video_->field_order(), source, dst, dst_stride))
        return false;
    fill_black(dst, dst_stride, w, h, mw, mh);
    return true;
}
