// The frames the field matcher of EditorHost works on: frame n and its
// neighbours from the source's window of planes, or, for a source without
// planes, from its pictures copied into planes of the host's.
#include <algorithm>

#include "host/editor_host.h"

namespace {

constexpr std::size_t PLANE_COPIES = PLANES_WINDOW_MAX + 1;

}  // namespace

// Frame n and the neighbours wanted, asked for together.
bool EditorHost::frame_trio(int n, int w, int h, TrioWanted wanted, FrameTrio& trio) {
    const YcPlanes* planes[3] = {};
    const int first = wanted.previous ? 0 : 1, last = wanted.next ? 2 : 1;
    if (!video_->planes_window(n - 1 + first, last - first + 1, planes + first))
        for (int i = first; i <= last; ++i) planes[i] = plane_copy(n - 1 + i);
    if (!planes[1]) return false;
    trio = FrameTrio{};
    trio.w = w;
    trio.h = h;
    for (int i = 0; i < 3; ++i) {
        const YcPlanes* p = planes[i];
        if (!p || p->w < w || p->h < h) {
            if (i == 1) return false;
            continue;
        }
        trio_views_[i] = *p;
        trio_views_[i].w = w;
        trio_views_[i].h = h;
        trio.frame[i] = &trio_views_[i];
    }
    return true;
}

// Frame n of a source without planes as three full planes; null outside the
// video or when the source has no picture.  The last few stay.
const YcPlanes* EditorHost::plane_copy(int n) {
    if (n < 0 || n >= video_->frame_count()) return nullptr;
    for (auto it = plane_copies_.begin(); it != plane_copies_.end(); ++it)
        if (it->frame == n) {
            plane_copies_.splice(plane_copies_.begin(), plane_copies_, it);
            return &plane_copies_.front().view;
        }
    const PIXEL_YC* picture = video_->frame(n);
    const int w = video_->width(), h = video_->height();
    if (!picture || w <= 0 || h <= 0) return nullptr;
    if (plane_copies_.size() >= PLANE_COPIES)
        plane_copies_.splice(plane_copies_.begin(), plane_copies_, std::prev(plane_copies_.end()));
    else
        plane_copies_.emplace_front();
    PlaneCopy& copy = plane_copies_.front();
    copy.frame = -1;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    copy.y.resize(pixels);
    copy.cb.resize(pixels);
    copy.cr.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        copy.y[i] = picture[i].y;
        copy.cb[i] = picture[i].cb;
        copy.cr[i] = picture[i].cr;
    }
    copy.view = YcPlanes{w, h, 0, 0, copy.y.data(), w, copy.cb.data(), copy.cr.data(), w};
    copy.frame = n;
    return &copy.view;
}
