// The six callbacks the editor calls through the filter table.  Each one is a
// wall: no exception leaves it.
#pragma once

#include "editor_api/host_types.h"

// func_proc decides the frames from the one before its frame to
// PROC_LOOK_AHEAD after it: the five answers the afs status publishes.
constexpr int PROC_LOOK_AHEAD = 3;

BOOL func_proc(FILTER* fp, FILTER_PROC_INFO* fpip);
BOOL func_is_saveframe(FILTER* fp, void* editp, int saveno, int frame, int fps, int edit_flag, int inter);
BOOL func_save_start(FILTER* fp, int s, int e, void* editp);
BOOL func_save_end(FILTER* fp, void* editp);
BOOL func_update(FILTER* fp, int status);
BOOL func_WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);

struct CallbackFlags {
    int known_frame_n = 0;                 // frame count the message handler last saw
    bool image_shortage_reported = false;  // the user was told in this save that frame images cannot be had
};
// The members of the filter's state (plugin/filter_state.h).
extern int& known_frame_n;
extern bool& image_shortage_reported;
