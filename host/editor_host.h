// EditorHost: a small editor of our own that holds a video in memory, offers
// the editor functions (EXFUNC) a filter plug-in calls, and drives the
// plug-in's callbacks the way the editor does.  A host that watches what the
// plug-in asks derives from it (tests/test_host.h): every editor function
// tells on_call() about itself, an edit handle that is not the host's goes to
// on_foreign_editp(), and the proc buffers pass through prepare_proc_buffers()
// before every func_proc.
//
// Usage:
//     InMemoryVideo video(64, 48);
//     for (int i = 0; i < 20; ++i) video.add_flat_frame(100 * i);
//     EditorHost host(video);                 // becomes the current host
//     FILTER* fp = host.install(GetFilterTable());
//     host.proc_frame(3);                     // show frame 3: func_proc
//     host.set_track(mse_same, -40);          // track[0] = -40, func_update
//     host.set_drop_mark(7, true);            // the user's drop mark
//     std::vector<int> kept = host.save(0, 19, [](int frame, const PIXEL_YC* image) { ... });
//
// Images the host hands out have max_w x max_h pixels, row stride max_w; the
// picture is the top-left w x h of them (geometry()).  The edit handle
// (editp) is the host itself.
//
// The current host: the editor function get_filterp (and filter_window_update)
// get no edit handle, so every host function works on the one process-wide
// current host.  A host becomes current when constructed or by
// make_current(); when the current host is destroyed there is none.  Host
// functions called with an editp other than the current host's fail (0,
// null or black).
//
// Frames come on demand through SourceVideo; the host keeps only
// HostOptions::source_buffers source pictures and its two proc buffers.  A
// source that offers planes (SourceVideo::planes) has its pictures
// interleaved, or deinterlaced, straight into the buffer being filled, by
// the OpenMP team in bands of rows.
//
// The filter list (get_filterp) is: the filters a derived host lists first,
// the interlace remover "自動" unless left out, then every installed plug-in.
// "自動" writes the picture of fpip->frame into fpip->ycp_edit: with
// host.use_field_matcher() the field matcher's (fieldmatch/field_matcher.h), which
// takes frame n and its neighbours from SourceVideo::planes_window (or from
// frame() when the source has no planes); else through the deinterlacer
// hook (a copy of the source picture by default; set_deinterlacer plugs in
// another); for a frame the host cannot supply it writes black.  draw_text only
// measures unless a renderer is set (set_text_renderer).
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "editor_api/host_types.h"
#include "fieldmatch/field_matcher.h"
#include "input/source_video.h"
#include "media/large_buffer.h"

// "自動" in Shift-JIS: the editor's automatic interlace remover.
extern const char AUTO_DEINTERLACE_NAME[];

// Picture and buffer size of the images the host hands out.
struct HostGeometry {
    int w, h;          // picture
    int max_w, max_h;  // buffer; max_w is the row stride
};

// Makes the w x h picture of src (row stride src_stride) into dst (row stride
// dst_stride).  Called with w, h >= 1 and both images holding the rectangle.
using Deinterlacer =
    std::function<void(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h)>;
// The same interlace remover working from planes: rows [row_begin, row_end)
// of the src.w x src.h picture into dst (row stride dst_stride).  Bands of
// rows run on separate threads.
using PlanarDeinterlacer =
    std::function<void(const YcPlanes& src, PIXEL_YC* dst, int dst_stride, int row_begin, int row_end)>;

// Draws text at (x, y) into an image of row stride max_w whose picture is
// w x h, or with a null image only measures it; writes the text's size
// through out_w and out_h (each may be null).  The shape of render_text.
using TextRenderer = std::function<void(PIXEL_YC* ycp, int max_w, int w, int h, int x, int y, const char* text, int r,
                                        int g, int b, int tr, int* out_w, int* out_h)>;

struct HostOptions {
    bool with_auto_filter = true;  // list the interlace remover "自動"
    int max_w = 0, max_h = 0;      // buffer size; 0 = the picture size
    int fps = 30;                  // passed to func_is_saveframe
    // Source pictures kept for get_ycp_source_cache: one is enough for a
    // filter that copies the picture at once, as the editor's filters do.
    std::size_t source_buffers = 1;
};

// The editor functions, and "自動"'s func_proc.
enum class HostFunction {
    is_saving,
    get_frame_n,
    get_frame_size,
    get_frame_status,
    filter_window_update,
    get_filterp,
    get_ycp_source_cache,
    draw_text,
    auto_filter,
};

// One call of an editor function as it came, for a host that watches.
struct HostCall {
    HostFunction function;
    int frame = 0;                           // get_frame_status, get_ycp_source_cache, get_filterp (the id)
    FILTER* fp = nullptr;                    // filter_window_update, auto_filter
    const FILTER_PROC_INFO* proc = nullptr;  // auto_filter; null without a record
    const PIXEL_YC* image = nullptr;         // draw_text: the image drawn into, null when only measured
    int x = 0, y = 0;                        // draw_text
    const char* text = "";
    int r = 0, g = 0, b = 0, tr = 0;
    HFONT font = nullptr;
};

class EditorHost {
public:
    explicit EditorHost(SourceVideo& video, HostOptions options = {});
    virtual ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    static EditorHost* current();
    void make_current();
    void* editp() { return this; }
    EXFUNC* exfunc() { return &exfunc_; }

    // Installs a plug-in from its filter table: the host's FILTER copy gets
    // its own track and check arrays filled from the defaults, the host's
    // exfunc, and is appended to the filter list.  func_init runs if present.
    FILTER* install(FILTER_DLL* dll);
    FILTER* plugin() { return plugins_.empty() ? nullptr : &plugins_.back()->filter; }

    // The video; opening another one changes the frame count and, unless the
    // geometry was set by hand, the picture size.  Send WM_FILTER_FILE_OPEN
    // or WM_FILTER_UPDATE yourself, as the editor would.
    void set_video(SourceVideo& video);
    SourceVideo& video() { return *video_; }

    // Picture and buffer size handed to the plug-in (proc records,
    // get_frame_size).  Any values are accepted, also unsound ones: a picture
    // larger than its buffer, zero or negative sizes.  Buffers are allocated
    // with max(max_w, 0) x max(max_h, 0) pixels.
    HostGeometry geometry() const { return geometry_; }
    void set_geometry(HostGeometry g);
    // What get_frame_size reports instead of the picture size.
    void set_reported_frame_size(std::optional<std::pair<int, int>> size) { reported_size_ = size; }

    // The interlace remover of "自動"; an empty function restores the copy.
    // `planar` must make the same pictures from planes; without it, "自動"
    // of a custom remover always works on the interleaved source.
    void set_deinterlacer(Deinterlacer d, PlanarDeinterlacer planar = {}) {
        deinterlacer_ = std::move(d);
        planar_deinterlacer_ = std::move(planar);
    }
    // "自動" becomes the field matcher, matching by `order` when it is
    // top_first or bottom_first, else by what the video says or finds.
    void use_field_matcher(FieldOrder order = FieldOrder::unknown);
    // The match "自動" made of frame n (FieldMatcher::match_letter); 0
    // without the field matcher.
    char auto_match(int n) const { return matcher_ ? matcher_->match_letter(n) : 0; }
    // The user's match of frame n (FieldMatcher::choose_match); nothing
    // without the field matcher.
    void choose_field_match(int n, char letter) {
        if (matcher_) matcher_->choose_match(n, letter);
    }
    // The order the field matcher matches by, once it has made a picture.
    std::optional<FieldOrderChoice> field_order_choice() const { return matcher_ ? matcher_->order() : std::nullopt; }
    // Told of every picture "自動" makes (frame, picture, row stride, size),
    // on the host's thread right after it is made: the command measures the
    // pictures the filter sees beside it.  An exception stays behind the
    // wall of "自動" (its func_proc answers FALSE).
    using PictureObserver = std::function<void(int frame, const PIXEL_YC* image, int stride, int w, int h)>;
    void set_auto_picture_observer(PictureObserver observer) { auto_picture_observer_ = std::move(observer); }
    // Renders draw_text; by default text is not drawn and measures 8 x 16
    // pixels per byte.
    void set_text_renderer(TextRenderer r) { text_renderer_ = std::move(r); }

    // The user's drop mark (edit_flag bit 0x4) and any other edit_flag bits.
    void set_drop_mark(int frame, bool on);
    void set_edit_flag(int frame, int edit_flag);
    int edit_flag(int frame) const;
    // get_frame_status fails (returns 0) for every frame while set.
    void set_frame_status_fails(bool fails) { frame_status_fails_ = fails; }

    // Shows (or, inside save(), saves) one frame: calls the plug-in's
    // func_proc with a record of the host's ycp_edit / ycp_temp buffers,
    // which hold what they held (see prepare_proc_buffers).  Returns ycp_edit
    // (max_w x max_h, see geometry()); last_proc_result() gives func_proc's
    // result.
    const LargeBuffer<PIXEL_YC>& proc_frame(int frame);
    // The record proc_frame hands to func_proc, with freshly filled buffers,
    // without calling anything: for tests that set ProcContext by hand.
    FILTER_PROC_INFO make_proc_info(int frame);
    BOOL last_proc_result() const { return last_proc_result_; }
    const FILTER_PROC_INFO& last_proc_info() const { return last_proc_info_; }

    // Saves frames s..e: func_save_start(s, e); for each frame
    // func_is_saveframe(saveno, frame, fps, edit_flag, inter 0) and, for a
    // frame kept, func_proc and on_kept(frame, image); func_save_end.
    // is_saving() is true throughout.  Returns the frames kept.
    using KeptFrameFn = std::function<void(int frame, const PIXEL_YC* image)>;
    std::vector<int> save(int s, int e, const KeptFrameFn& on_kept = {});
    // A save whose caller sees every answer: after func_is_saveframe,
    // wants_picture(frame, kept) says whether the frame's picture is wanted,
    // kept or not; a wanted one is made by func_proc and handed to
    // on_picture(frame, kept, image).  Returns the frames the filter kept.
    // `started`, when set, runs once func_save_start has accepted the save,
    // before the first frame.
    struct SaveHandlers {
        std::function<bool(int frame, bool kept)> wants_picture;
        std::function<void(int frame, bool kept, const PIXEL_YC* image)> on_picture;
        std::function<void()> started;
    };
    std::vector<int> save(int s, int e, const SaveHandlers& handlers);
    // The handlers of a save that wants the kept frames' pictures only;
    // `on_kept` must outlive them.
    static SaveHandlers kept_frames_only(const KeptFrameFn& on_kept);
    bool saving() const { return saving_; }

    // The editor's setting changes: write the value, then func_update with
    // FILTER_UPDATE_STATUS_TRACK + i (CHECK + i).  No clamping to the track
    // range.  Returns func_update's result (FALSE without one or for a bad i).
    BOOL set_track(int i, int value);
    BOOL set_check(int i, int value);
    // A window message to the plug-in's func_WndProc; FALSE without one.
    BOOL send_message(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    BOOL press_button(int check_index) {
        return send_message(WM_COMMAND, static_cast<WPARAM>(MID_FILTER_BUTTON + check_index));
    }

    // The first failure inside "自動" ("frame 12: out of memory"), which made
    // its func_proc answer FALSE with a black picture; empty when none.
    std::string auto_filter_error() const;

    // Source picture of frame n in a host buffer (max_w x max_h, stride max_w,
    // outside the picture 0); null outside the video.  Not counted.
    const PIXEL_YC* source_image(int n);

protected:
    // A host whose filter list starts with filters of these names (bytes),
    // which do nothing.
    EditorHost(SourceVideo& video, HostOptions options, const std::vector<std::string>& filters_first);

    // What a watching host hears of: every editor function on entry, before
    // it looks at anything; an edit handle not the host's; the proc buffers
    // of `pixels` each before func_proc.  Exceptions stay inside the editor
    // function.
    virtual void on_call(const HostCall& /*call*/) {}
    virtual void on_foreign_editp() {}
    virtual void prepare_proc_buffers(PIXEL_YC* /*ycp_edit*/, PIXEL_YC* /*ycp_temp*/, std::size_t /*pixels*/) {}

private:
    struct InstalledPlugin {
        FILTER filter;
        std::vector<int> track;
        std::vector<int> check;
    };
    struct HostFilter {
        FILTER filter;
        std::string name;
    };
    struct SourceBuffer {
        int frame;
        LargeBuffer<PIXEL_YC> pixels;  // filled whole each time: not zeroed first
    };

    void rebuild_filter_list();
    long long buffer_pixels() const;
    bool valid_editp(void* editp);

    // The editor functions.
    static BOOL fn_is_saving(void* editp);
    static int fn_get_frame_n(void* editp);
    static BOOL fn_get_frame_size(void* editp, int* w, int* h);
    static BOOL fn_get_frame_status(void* editp, int n, FRAME_STATUS* fsp);
    static BOOL fn_filter_window_update(FILTER* fp);
    static FILTER* fn_get_filterp(int filter_id);
    static void* fn_get_ycp_source_cache(void* editp, int n, int ofs);
    static void fn_draw_text(PIXEL_YC* ycp, int x, int y, char* text, int r, int g, int b, int tr, HFONT hfont, int* w,
                             int* h);
    static BOOL auto_filter_proc(FILTER* fp, FILTER_PROC_INFO* fpip);
    void keep_auto_filter_error(const FILTER_PROC_INFO* fpip, const char* what) noexcept;
    void make_auto_picture(FILTER* fp, FILTER_PROC_INFO* fpip);
    bool make_auto_picture_from_planes(int frame, PIXEL_YC* dst, int dst_stride, int w, int h);
    bool make_matched_picture(int frame, PIXEL_YC* dst, int dst_stride, int w, int h);
    bool frame_trio(int n, int w, int h, TrioWanted wanted, FrameTrio& trio);
    const YcPlanes* plane_copy(int n);

    // A picture of a source without planes, as planes, for the matcher.
    struct PlaneCopy {
        int frame = -1;
        std::vector<std::int16_t> y, cb, cr;
        YcPlanes view;
    };

    SourceVideo* video_;
    HostOptions options_;
    HostGeometry geometry_;
    bool geometry_by_hand_ = false;
    std::optional<std::pair<int, int>> reported_size_;
    long long source_capacity_ = 0;  // largest buffer size ever used, in pixels
    EXFUNC exfunc_{};
    std::deque<HostFilter> host_filters_;
    std::deque<std::unique_ptr<InstalledPlugin>> plugins_;
    std::vector<FILTER*> filters_;  // get_filterp's list
    std::map<int, int> edit_flags_;
    bool frame_status_fails_ = false;
    bool saving_ = false;
    LargeBuffer<PIXEL_YC> ycp_edit_;  // fresh pages when new: zeroed where first written, not all on this thread
    LargeBuffer<PIXEL_YC> ycp_temp_;
    FILTER_PROC_INFO last_proc_info_{};
    BOOL last_proc_result_ = FALSE;
    std::list<SourceBuffer> source_buffers_;  // most recently used first
    Deinterlacer deinterlacer_;
    PlanarDeinterlacer planar_deinterlacer_;
    PictureObserver auto_picture_observer_;
    std::unique_ptr<FieldMatcher> matcher_;
    std::list<PlaneCopy> plane_copies_;  // most recently used first
    YcPlanes trio_views_[3];             // the pictures of the last trio, cut to its size
    TextRenderer text_renderer_;
    mutable std::mutex auto_filter_error_mutex_;
    std::string auto_filter_error_;  // see auto_filter_error()
};

// Copies the w x h picture from src to dst: the deinterlacer of "自動" until
// another one is set.
void copy_picture(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h);
