// A tiny stand-in editor for the decision engine's unit tests: frame status
// from a table, source pictures from memory, every call counted.  One
// instance is current at a time (the editor functions get no object).
#pragma once

#include <climits>
#include <map>
#include <set>
#include <vector>

#include "compare/metric_cache.h"
#include "core/settings.h"
#include "decide/decision_cache.h"
#include "editor_api/host_types.h"

struct DecideTestEditor {
    // Picture and buffer; the buffer is wider and higher than the picture so
    // that a wrong row stride shows.
    int w = 96, h = 72, max_w = 112, max_h = 80;

    std::map<int, std::vector<PIXEL_YC>> pictures;  // by frame, max_w x max_h; absent = flat grey
    std::set<int> drop_marks;                       // frames with the user's drop mark
    int status_fails_from = INT_MAX;                // get_frame_status fails for frames >= this
    int status_calls = 0;
    std::vector<int> source_frames;  // frame of every get_ycp_source_cache call

    int track[TRACK_COUNT] = {-44, -32, 87, 2};
    int check[CHECK_COUNT] = {-1, -1, 0, 0, 0, 0, 0, 0};  // pre_deinterlace off: plain source copies
    EXFUNC exfunc = {};
    FILTER filter = {};

    DecideTestEditor() {
        exfunc.get_frame_status = &frame_status;
        exfunc.get_ycp_source_cache = &source_cache;
        exfunc.get_frame_size = &frame_size;
        filter.track = track;
        filter.check = check;
        filter.exfunc = &exfunc;
        instance() = this;
        // Fresh process-wide state for every test.
        clear_all();
        ProcContext = {};
        ProcContext.filter = &filter;
        ProcContext.info.w = w;
        ProcContext.info.h = h;
        ProcContext.info.max_w = max_w;
        ProcContext.info.max_h = max_h;
        ProcContext.info.editp = editp();
    }
    ~DecideTestEditor() {
        clear_all();
        ProcContext = {};
        instance() = nullptr;
    }
    DecideTestEditor(const DecideTestEditor&) = delete;
    DecideTestEditor& operator=(const DecideTestEditor&) = delete;

    FILTER* fp() { return &filter; }
    void* editp() { return this; }

    // Sets the picture and buffer size, also in ProcContext.
    void set_geometry(int pw, int ph, int bw, int bh) {
        w = pw, h = ph, max_w = bw, max_h = bh;
        ProcContext.info.w = w;
        ProcContext.info.h = h;
        ProcContext.info.max_w = max_w;
        ProcContext.info.max_h = max_h;
    }

    std::vector<PIXEL_YC> flat_picture(short y) const {
        return std::vector<PIXEL_YC>(static_cast<std::size_t>(max_w) * max_h, PIXEL_YC{y, 0, 0});
    }

    // The measures of pair (n, n + 1), as if compared before.
    static void put_measures(int n, double mse, double ssim) {
        MetricCache.mse[n] = mse;
        MetricCache.ssim[n] = ssim;
    }

    static DecideTestEditor*& instance() {
        static DecideTestEditor* current = nullptr;
        return current;
    }

private:
    static BOOL frame_status(void* editp, int n, FRAME_STATUS* fs) {
        DecideTestEditor* e = instance();
        if (!e || editp != e) return FALSE;
        ++e->status_calls;
        if (n >= e->status_fails_from) return FALSE;
        *fs = FRAME_STATUS{};
        fs->edit_flag = e->drop_marks.count(n) ? EDIT_FRAME_DEL_FRAME : 0;
        return TRUE;
    }
    static void* source_cache(void* editp, int n, int) {
        DecideTestEditor* e = instance();
        if (!e || editp != e) return nullptr;
        e->source_frames.push_back(n);
        auto it = e->pictures.find(n);
        if (it == e->pictures.end()) it = e->pictures.emplace(n, e->flat_picture(2048)).first;
        return it->second.data();
    }
    static BOOL frame_size(void* editp, int* pw, int* ph) {
        DecideTestEditor* e = instance();
        if (!e || editp != e) return FALSE;
        *pw = e->w;
        *ph = e->h;
        return TRUE;
    }
};
