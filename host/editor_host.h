// EditorHost: a small editor of our own that holds a video in memory, offers
// the editor functions (EXFUNC) a filter plug-in calls, and drives the
// plug-in's callbacks the way the editor does.  Every host function is
// counted, so tests can assert what the plug-in asked for.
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
//     host.calls.source_frames;               // frames asked from get_ycp_source_cache
//
// Images the host hands out have max_w x max_h pixels, row stride max_w; the
// picture is the top-left w x h of them (geometry()).  The edit handle
// (editp) is the host itself.
//
// The current host: the editor function get_filterp (and filter_window_update)
// get no edit handle, so every host function works on the one process-wide
// current host.  A host becomes current when constructed or by
// make_current(); when the current host is destroyed there is none.  Host
// functions called with an editp other than the current host's count the
// call, note it in calls.bad_editp and fail (0, null or black).
//
// Long runs (the command): supply frames on demand through SourceVideo and
// set HostOptions::keep_call_lists = false; the host then keeps only
// HostOptions::source_buffers source pictures and its two proc buffers.
// HostOptions::stale_proc_buffers = false spares filling those two before
// every func_proc.  A source that offers planes (SourceVideo::planes) has
// its pictures interleaved, or deinterlaced, straight into the buffer being
// filled, by the OpenMP team in bands of rows.
//
// The filter list (get_filterp) is: the decoy filters of HostOptions, the
// interlace remover "自動" unless left out, then every installed plug-in.
// "自動" writes the picture of fpip->frame into fpip->ycp_edit: with
// host.use_field_matcher() the field matcher's (host/field_matcher.h), which
// takes frame n and its neighbours from SourceVideo::planes_window (or from
// frame() when the source has no planes); else through the deinterlacer
// hook (a copy of the source picture by default; set_deinterlacer plugs in
// another); for a frame the host cannot supply it writes black.  draw_text only
// records and measures unless a renderer is set (set_text_renderer).
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_api/host_types.h"
#include "host/field_matcher.h"
#include "media/large_buffer.h"
#include "media/source_video.h"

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
    bool with_auto_filter = true;            // list the interlace remover "自動"
    std::vector<std::string> decoy_filters;  // filters listed before it (names as bytes)
    int max_w = 0, max_h = 0;                // buffer size; 0 = the picture size
    int fps = 30;                            // passed to func_is_saveframe
    bool keep_call_lists = true;             // record the per-call lists of HostCallLog
    // Source pictures kept for get_ycp_source_cache: one is enough for a
    // filter that copies the picture at once, as the editor's filters do.
    std::size_t source_buffers = 1;
    bool stale_proc_buffers = true;          // fill ycp_edit and ycp_temp with HOST_STALE_PIXEL before func_proc
};

// A draw_text call.
struct DrawTextCall {
    bool has_image;  // false: only measured
    int x, y;
    std::string text;
    int r, g, b, tr;
    HFONT font;
};

// A func_proc call of the host's "自動" filter.
struct AutoFilterCall {
    FILTER* fp;  // the FILTER it was called with
    void* editp;
    PIXEL_YC* ycp_edit;
    int frame;
    int w, h, max_w, max_h;
};

// What the plug-in asked of the host.  The lists are kept only with
// HostOptions::keep_call_lists.
struct HostCallLog {
    int get_frame_n = 0;
    int get_frame_size = 0;
    int get_frame_status = 0;
    int is_saving = 0;
    int filter_window_update = 0;
    int get_filterp = 0;
    int get_ycp_source_cache = 0;
    int draw_text = 0;
    int auto_filter = 0;                     // func_proc calls of "自動"
    int bad_editp = 0;                       // calls with an edit handle that is not the current host's
    std::vector<int> source_frames;          // frame of every get_ycp_source_cache call
    std::vector<int> status_frames;          // frame of every get_frame_status call
    std::vector<AutoFilterCall> auto_calls;  // every func_proc of "自動"
    std::vector<DrawTextCall> texts;         // every draw_text
    std::vector<FILTER*> window_updates;     // FILTER of every filter_window_update
    // Frames whose picture the plug-in asked for, in order: every
    // get_ycp_source_cache and every "自動" func_proc.
    std::vector<int> fetched_frames;
};

class EditorHost {
public:
    explicit EditorHost(SourceVideo& video, HostOptions options = {});
    ~EditorHost();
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
    // The order the field matcher matches by, once it has made a picture.
    std::optional<FieldOrderChoice> field_order_choice() const { return matcher_ ? matcher_->order() : std::nullopt; }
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
    // func_proc with a record of the host's ycp_edit / ycp_temp buffers, which
    // are first filled with HOST_STALE_PIXEL.  Returns ycp_edit (max_w x
    // max_h, see geometry()); last_proc_result() gives func_proc's result.
    const std::vector<PIXEL_YC>& proc_frame(int frame);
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

    // Source picture of frame n in a host buffer (max_w x max_h, stride max_w,
    // outside the picture 0); null outside the video.  Not counted.
    const PIXEL_YC* source_image(int n);

    HostCallLog calls;
    void reset_calls() { calls = HostCallLog{}; }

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
        std::vector<PIXEL_YC> pixels;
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
    std::vector<PIXEL_YC> ycp_edit_;
    LargeBuffer<PIXEL_YC> ycp_temp_;
    FILTER_PROC_INFO last_proc_info_{};
    BOOL last_proc_result_ = FALSE;
    std::list<SourceBuffer> source_buffers_;  // most recently used first
    Deinterlacer deinterlacer_;
    PlanarDeinterlacer planar_deinterlacer_;
    std::unique_ptr<FieldMatcher> matcher_;
    std::list<PlaneCopy> plane_copies_;  // most recently used first
    YcPlanes trio_views_[3];             // the pictures of the last trio, cut to its size
    TextRenderer text_renderer_;
};

// What the host fills ycp_edit and ycp_temp with before every func_proc.
constexpr PIXEL_YC HOST_STALE_PIXEL = {-1, -1, -1};

// Copies the w x h picture from src to dst: the deinterlacer of "自動" until
// another one is set.
void copy_picture(const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h);
