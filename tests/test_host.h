// TestHost: the editor host with what tests look at.  It logs every editor
// function the plug-in calls (calls), lists decoy filters before "自動", and
// fills the proc buffers with HOST_STALE_PIXEL before every func_proc, so
// that a picture the plug-in leaves unwritten shows.
//
// Usage:
//     TestHostOptions options;
//     options.decoy_filters = {"Sharpen"};
//     TestHost host(video, options);
//     host.install(GetFilterTable());
//     host.proc_frame(3);
//     host.calls.fetched_frames;  // frames whose picture the plug-in asked for
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "host/editor_host.h"

// What the test host fills ycp_edit and ycp_temp with before every func_proc.
constexpr PIXEL_YC HOST_STALE_PIXEL = {-1, -1, -1};

struct TestHostOptions : HostOptions {
    std::vector<std::string> decoy_filters;  // filters listed before "自動" (names as bytes)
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

// What the plug-in asked of the host.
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

class TestHost : public EditorHost {
public:
    explicit TestHost(SourceVideo& video, TestHostOptions options = {})
        : EditorHost(video, options, options.decoy_filters), stale_proc_buffers_(options.stale_proc_buffers) {}

    HostCallLog calls;
    void reset_calls() { calls = HostCallLog{}; }

protected:
    void on_call(const HostCall& call) override {
        switch (call.function) {
        case HostFunction::is_saving: ++calls.is_saving; break;
        case HostFunction::get_frame_n: ++calls.get_frame_n; break;
        case HostFunction::get_frame_size: ++calls.get_frame_size; break;
        case HostFunction::get_frame_status:
            ++calls.get_frame_status;
            calls.status_frames.push_back(call.frame);
            break;
        case HostFunction::filter_window_update:
            ++calls.filter_window_update;
            calls.window_updates.push_back(call.fp);
            break;
        case HostFunction::get_filterp: ++calls.get_filterp; break;
        case HostFunction::get_ycp_source_cache:
            ++calls.get_ycp_source_cache;
            calls.source_frames.push_back(call.frame);
            calls.fetched_frames.push_back(call.frame);
            break;
        case HostFunction::draw_text:
            ++calls.draw_text;
            calls.texts.push_back(DrawTextCall{call.image != nullptr, call.x, call.y, call.text, call.r, call.g, call.b,
                                               call.tr, call.font});
            break;
        case HostFunction::auto_filter: note_auto_filter(call.fp, call.proc); break;
        }
    }
    void on_foreign_editp() override { ++calls.bad_editp; }
    void prepare_proc_buffers(PIXEL_YC* ycp_edit, PIXEL_YC* ycp_temp, std::size_t pixels) override {
        if (!stale_proc_buffers_ || pixels == 0) return;
        std::fill(ycp_edit, ycp_edit + pixels, HOST_STALE_PIXEL);
        std::fill(ycp_temp, ycp_temp + pixels, HOST_STALE_PIXEL);
    }

private:
    void note_auto_filter(FILTER* fp, const FILTER_PROC_INFO* p) {
        ++calls.auto_filter;
        if (!p) return;
        calls.auto_calls.push_back(AutoFilterCall{fp, p->editp, p->ycp_edit, p->frame, p->w, p->h, p->max_w, p->max_h});
        calls.fetched_frames.push_back(p->frame);
    }

    bool stale_proc_buffers_;
};
