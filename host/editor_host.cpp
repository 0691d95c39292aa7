// EditorHost: the video, the filter list and the drivers of the plug-in's
// callbacks.  The editor functions themselves are in host_functions.cpp.
#include "host/editor_host.h"

#include <algorithm>
#include <cstring>

#include "media/interleave_planes.h"
#include "media/parallel_rows.h"

const char AUTO_DEINTERLACE_NAME[] = "\x8E\xA9\x93\xAE";

namespace {

// The one process-wide current host, read by editor functions such as get_filterp that receive no
// edit handle. The constructor and make_current set it, and the destructor of the host it points
// at clears it.
EditorHost* current_host = nullptr;

constexpr int MAX_SETTINGS = 256;  // track or check entries copied from a filter table

// The count is clamped to 0..MAX_SETTINGS, so a negative n gives an empty vector and n = 300 gives
// 256 entries. Exactly that many defaults are copied, and a null table leaves them all 0.
std::vector<int> settings_from_defaults(int n, const int* defaults) {
    std::vector<int> values(static_cast<std::size_t>(std::clamp(n, 0, MAX_SETTINGS)), 0);
    if (defaults) std::copy(defaults, defaults + values.size(), values.begin());
    return values;
}

// The buffer size starts as the picture size, and each positive option replaces its side. For
// example, a 720x480 video with max_w 1920 gives {720, 480, 1920, 480}.
HostGeometry geometry_of(SourceVideo& video, const HostOptions& options) {
    HostGeometry g{video.width(), video.height(), video.width(), video.height()};
    if (options.max_w > 0) g.max_w = options.max_w;
    if (options.max_h > 0) g.max_h = options.max_h;
    return g;
}

}  // namespace

// Copies row by row because the two strides may differ, moving w pixels per row. When h <= 0
// nothing is copied.
void copy_picture(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h) {
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dst_stride,
                    src + static_cast<std::ptrdiff_t>(y) * src_stride, static_cast<std::size_t>(w) * sizeof(PIXEL_YC));
}

EditorHost::EditorHost(SourceVideo& video, HostOptions options) : EditorHost(video, std::move(options), {}) {}

EditorHost::EditorHost(SourceVideo& video, HostOptions options, const std::vector<std::string>& filters_first)
    : video_(&video), options_(std::move(options)), geometry_(geometry_of(video, options_)) {
    exfunc_.is_saving = fn_is_saving;
    exfunc_.get_frame_n = fn_get_frame_n;
    exfunc_.get_frame_size = fn_get_frame_size;
    exfunc_.get_frame_status = fn_get_frame_status;
    exfunc_.filter_window_update = fn_filter_window_update;
    exfunc_.get_filterp = fn_get_filterp;
    exfunc_.get_ycp_source_cache = fn_get_ycp_source_cache;
    exfunc_.draw_text = fn_draw_text;

    // Name-only placeholders come first, then the automatic filter. The name pointers are taken
    // after every push, from deque elements whose addresses push_back does not move.
    for (const std::string& name : filters_first) host_filters_.push_back(HostFilter{FILTER{}, name});
    if (options_.with_auto_filter) {
        host_filters_.push_back(HostFilter{FILTER{}, AUTO_DEINTERLACE_NAME});
        host_filters_.back().filter.func_proc = auto_filter_proc;
        host_filters_.back().filter.flag = FILTER_FLAG_INTERLACE_FILTER;
    }
    for (HostFilter& f : host_filters_) {
        f.filter.name = &f.name[0];
        f.filter.exfunc = &exfunc_;
    }
    rebuild_filter_list();
    make_current();
}

// Makes this host current while each plug-in's func_exit runs, so editor functions called from it
// reach this host. Afterwards it restores the previous host, or none if the previous one was this
// host.
EditorHost::~EditorHost() {
    EditorHost* previous = current_host;
    current_host = this;
    for (auto& p : plugins_)
        if (p->filter.func_exit) p->filter.func_exit(&p->filter);
    current_host = previous == this ? nullptr : previous;
}

EditorHost* EditorHost::current() { return current_host; }
void EditorHost::make_current() { current_host = this; }

// The host keeps its own copy of the table. The track and check pointers refer to vectors owned by
// the heap-held InstalledPlugin, so they stay valid as plugins_ grows. The list is rebuilt before
// func_init so that get_filterp already finds the new plug-in during init.
FILTER* EditorHost::install(FILTER_DLL* dll) {
    if (!dll) return nullptr;
    auto plugin = std::make_unique<InstalledPlugin>();
    plugin->filter = *dll;
    plugin->track = settings_from_defaults(dll->track_n, dll->track_default);
    plugin->check = settings_from_defaults(dll->check_n, dll->check_default);
    plugin->filter.track = plugin->track.empty() ? nullptr : plugin->track.data();
    plugin->filter.check = plugin->check.empty() ? nullptr : plugin->check.data();
    plugin->filter.exfunc = &exfunc_;
    plugin->filter.hwnd = nullptr;
    plugin->filter.dll_hinst = nullptr;
    FILTER* fp = &plugin->filter;
    plugins_.push_back(std::move(plugin));
    rebuild_filter_list();
    if (fp->func_init) fp->func_init(fp);
    return fp;
}

void EditorHost::rebuild_filter_list() {
    filters_.clear();
    // Order is host filters first, then plug-ins in install order, so the last installed plug-in
    // is the last entry.
    for (HostFilter& f : host_filters_) filters_.push_back(&f.filter);
    for (auto& p : plugins_) filters_.push_back(&p->filter);
}

void EditorHost::set_video(SourceVideo& video) {
    video_ = &video;
    if (!geometry_by_hand_) geometry_ = geometry_of(video, options_);
    // Edit flags and cached pictures are keyed by frame number of the old video, so they are
    // dropped.
    edit_flags_.clear();
    source_buffers_.clear();
    plane_copies_.clear();
    if (matcher_) matcher_->reset();
}

void EditorHost::use_field_matcher(FieldOrder order) {
    matcher_ = std::make_unique<FieldMatcher>(order);
    deinterlacer_ = {};
    planar_deinterlacer_ = {};
}

// Cached source pictures are dropped, but source_capacity_ keeps the largest size seen so far.
void EditorHost::set_geometry(HostGeometry g) {
    geometry_ = g;
    geometry_by_hand_ = true;
    source_buffers_.clear();
}

long long EditorHost::buffer_pixels() const {
    // Negative sides count as 0. The product is taken in long long so that large sides such as
    // 65536 x 65536 do not overflow int.
    return static_cast<long long>(std::max(geometry_.max_w, 0)) * std::max(geometry_.max_h, 0);
}

void EditorHost::set_drop_mark(int frame, bool on) {
    const int flag = edit_flag(frame);
    // Only the drop bit changes; the frame's other edit_flag bits are kept.
    set_edit_flag(frame, on ? flag | EDIT_FRAME_DEL_FRAME : flag & ~EDIT_FRAME_DEL_FRAME);
}

void EditorHost::set_edit_flag(int frame, int flag) {
    // A zero flag erases the entry, so the map holds only nonzero flags and edit_flag() answers 0
    // for absent frames.
    if (flag == 0)
        edit_flags_.erase(frame);
    else
        edit_flags_[frame] = flag;
}

int EditorHost::edit_flag(int frame) const {
    auto it = edit_flags_.find(frame);
    return it == edit_flags_.end() ? 0 : it->second;
}

const PIXEL_YC* EditorHost::source_image(int n) {
    if (n < 0 || n >= video_->frame_count()) return nullptr;
    for (auto it = source_buffers_.begin(); it != source_buffers_.end(); ++it) {
        if (it->frame == n) {
            // On a cache hit the buffer is moved to the front, which keeps source_buffers_ in
            // most-recently-used order.
            source_buffers_.splice(source_buffers_.begin(), source_buffers_, it);
            return source_buffers_.front().pixels.data();
        }
    }
    const YcPlanes* planes = video_->planes(n);
    // Planes are preferred; frame() is asked only when the source has none.
    const PIXEL_YC* picture = planes ? nullptr : video_->frame(n);
    if (!planes && !picture) return nullptr;
    // Every buffer is as large as the largest geometry used so far, so that a
    // plug-in still working with an earlier, larger record stays inside it.
    source_capacity_ = std::max({source_capacity_, buffer_pixels(), 1LL});
    // When full, the least recently used buffer at the back is reused by moving it to the front.
    // At least one buffer is kept even when source_buffers is 0.
    if (source_buffers_.size() >= std::max<std::size_t>(options_.source_buffers, 1))
        source_buffers_.splice(source_buffers_.begin(), source_buffers_, std::prev(source_buffers_.end()));
    else
        source_buffers_.push_front(SourceBuffer{});
    SourceBuffer& buffer = source_buffers_.front();
    // The entry is marked invalid while it is being filled, so it cannot match a lookup with a
    // stale frame number.
    buffer.frame = -1;
    buffer.pixels.resize(static_cast<std::size_t>(source_capacity_));
    const int stride = std::max(geometry_.max_w, 0);
    // Columns are clamped to the stride so rows cannot overlap. For example, a 720-wide video in a
    // 640-wide buffer copies 640 columns.
    const int cols = std::clamp(video_->width(), 0, stride);
    const int rows = std::clamp(video_->height(), 0, std::max(geometry_.max_h, 0));
    PIXEL_YC* pixels = buffer.pixels.data();
    // With planes but zero columns, nothing is interleaved and the fills below blacken the whole
    // buffer.
    if (planes && cols > 0) {
        YcPlanes view = *planes;
        view.w = cols;
        view.h = rows;
        for_row_bands(rows, [&](int begin, int end) { interleave_planes(view, pixels, stride, begin, end); });
    } else if (picture) {
        // The interleaved source picture has row stride equal to the video width.
        copy_picture(picture, video_->width(), pixels, stride, cols, rows);
    }
    // Black outside the picture.
    const PIXEL_YC black{0, 0, 0};
    // Blackens the right margin of each picture row. The next fill covers every row below the
    // picture up to the buffer's end, which may exceed max_w x max_h because the capacity only
    // grows.
    for (int y = 0; y < rows; ++y)
        std::fill(pixels + static_cast<std::ptrdiff_t>(y) * stride + cols,
                  pixels + static_cast<std::ptrdiff_t>(y + 1) * stride, black);
    std::fill(pixels + static_cast<std::ptrdiff_t>(rows) * stride, pixels + buffer.pixels.size(), black);
    buffer.frame = n;
    return pixels;
}

FILTER_PROC_INFO EditorHost::make_proc_info(int frame) {
    const std::size_t pixels = static_cast<std::size_t>(buffer_pixels());
    // The buffers hold what they held (unless a watching host fills them): a
    // filter that never uses ycp_temp never brings its pages in.
    ycp_temp_.resize(pixels);
    ycp_edit_.resize(pixels);
    prepare_proc_buffers(ycp_edit_.data(), ycp_temp_.data(), pixels);
    FILTER_PROC_INFO info{};
    info.ycp_edit = ycp_edit_.size() == 0 ? nullptr : ycp_edit_.data();
    info.ycp_temp = ycp_temp_.size() == 0 ? nullptr : ycp_temp_.data();
    info.w = geometry_.w;
    info.h = geometry_.h;
    info.max_w = geometry_.max_w;
    info.max_h = geometry_.max_h;
    info.frame = frame;
    info.frame_n = video_->frame_count();
    info.org_w = video_->width();
    info.org_h = video_->height();
    info.editp = editp();
    info.yc_size = static_cast<int>(sizeof(PIXEL_YC));
    // Bytes per buffer row, from the stride max_w rather than the picture width.
    info.line_size = geometry_.max_w * static_cast<int>(sizeof(PIXEL_YC));
    return info;
}

const LargeBuffer<PIXEL_YC>& EditorHost::proc_frame(int frame) {
    FILTER_PROC_INFO info = make_proc_info(frame);
    // The record is kept before func_proc runs, so last_proc_info shows what was passed even if
    // the plug-in changes its copy. Without a plug-in or func_proc the result is FALSE.
    last_proc_info_ = info;
    FILTER* fp = plugin();
    last_proc_result_ = fp && fp->func_proc ? fp->func_proc(fp, &info) : FALSE;
    return ycp_edit_;
}

std::vector<int> EditorHost::save(int s, int e, const KeptFrameFn& on_kept) {
    return save(s, e, kept_frames_only(on_kept));
}

EditorHost::SaveHandlers EditorHost::kept_frames_only(const KeptFrameFn& on_kept) {
    SaveHandlers handlers;
    handlers.wants_picture = [](int, bool kept) { return kept; };
    // The handler captures on_kept by reference, so the caller's function must outlive the
    // returned handlers.
    if (on_kept) handlers.on_picture = [&on_kept](int frame, bool, const PIXEL_YC* image) { on_kept(frame, image); };
    return handlers;
}

std::vector<int> EditorHost::save(int s, int e, const SaveHandlers& handlers) {
    std::vector<int> kept;
    FILTER* fp = plugin();
    if (!fp) return kept;
    // Sets saving_ for the whole save and clears it on every exit, including early returns and
    // exceptions.
    struct SavingScope {
        bool& flag;
        explicit SavingScope(bool& f) : flag(f) { flag = true; }
        ~SavingScope() { flag = false; }
    } scope(saving_);
    // The editor does not save when the filter refuses to start.
    if (fp->func_save_start && !fp->func_save_start(fp, s, e, editp())) return kept;
    if (handlers.started) handlers.started();
    for (int frame = s; frame <= e; ++frame) {
        // Counts from 0 at s. When s > e no frame is visited, but func_save_end still runs.
        const int saveno = frame - s;
        const BOOL keep = fp->func_is_saveframe
                              ? fp->func_is_saveframe(fp, editp(), saveno, frame, options_.fps, edit_flag(frame), 0)
                              : TRUE;
        if (keep) kept.push_back(frame);
        // wants_picture must be set; frames skipped here are still in the returned kept list when
        // the filter kept them.
        if (!handlers.wants_picture(frame, keep != FALSE)) continue;
        const LargeBuffer<PIXEL_YC>& image = proc_frame(frame);
        if (handlers.on_picture) handlers.on_picture(frame, keep != FALSE, image.data());
    }
    if (fp->func_save_end) fp->func_save_end(fp, editp());
    return kept;
}

BOOL EditorHost::set_track(int i, int value) {
    FILTER* fp = plugin();
    // The bound is the size of the last plug-in's own track vector, the same array plugin() points
    // at. The value itself is not clamped.
    if (!fp || !fp->track || i < 0 || i >= static_cast<int>(plugins_.back()->track.size())) return FALSE;
    fp->track[i] = value;
    return fp->func_update ? fp->func_update(fp, FILTER_UPDATE_STATUS_TRACK + i) : FALSE;
}

BOOL EditorHost::set_check(int i, int value) {
    FILTER* fp = plugin();
    if (!fp || !fp->check || i < 0 || i >= static_cast<int>(plugins_.back()->check.size())) return FALSE;
    fp->check[i] = value;
    return fp->func_update ? fp->func_update(fp, FILTER_UPDATE_STATUS_CHECK + i) : FALSE;
}

BOOL EditorHost::send_message(UINT message, WPARAM wparam, LPARAM lparam) {
    FILTER* fp = plugin();
    if (!fp || !fp->func_WndProc) return FALSE;
    // The plug-in's hwnd is passed as it stands; install sets it to null.
    return fp->func_WndProc(fp->hwnd, message, wparam, lparam, editp(), fp);
}
