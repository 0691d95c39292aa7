// The filter's settings (track bars and check boxes), the lookup every part
// of the program reads them through, and ProcContext, the record of the host
// call now running.
#pragma once

#include "editor_api/host_types.h"

enum TrackId : int { mse_same = 0, mse_diff = 1, ssim_diff = 2, small_motion = 3 };
constexpr int TRACK_COUNT = 4;

enum CheckId : int {
    reset_settings = 0,
    clear_cache = 1,
    prefer_cycle = 2,
    pre_deinterlace = 3,
    afs_vfr = 4,
    keep_cycle_on_panic = 5,
    no_judge_while_editing = 6,
    show_judgement = 7,
};
constexpr int CHECK_COUNT = 8;

struct ProcContextState {
    FILTER_PROC_INFO info;  // copy of the record given to the latest func_proc
    FILTER* filter;         // FILTER of the callback now running, else null
    bool saving;            // between func_save_start and func_save_end
    int save_first_frame;   // first frame of the latest save range
    int save_last_frame;    // last frame of the latest save range
};
// The record of the filter's state (plugin/filter_state.h).
extern ProcContextState& ProcContext;

// Current FILTER's value when it has the array, else the table default.
int get_track(int i);
int get_check(int i);

// The defaults and ranges the filter table offers (plugin/filter_table.h).
extern int track_default_values[TRACK_COUNT];
extern int track_min_values[TRACK_COUNT];
extern int track_max_values[TRACK_COUNT];
extern int check_default_values[CHECK_COUNT];

// Makes fp the current filter for one callback and puts the previous one back
// on every way out.
class CurrentFilterScope {
public:
    explicit CurrentFilterScope(FILTER* fp) : previous_(ProcContext.filter) { ProcContext.filter = fp; }
    ~CurrentFilterScope() { ProcContext.filter = previous_; }
    CurrentFilterScope(const CurrentFilterScope&) = delete;
    CurrentFilterScope& operator=(const CurrentFilterScope&) = delete;

private:
    FILTER* previous_;
};
