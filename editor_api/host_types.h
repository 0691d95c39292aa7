// Our own declarations of the editor's plug-in records, with the editor's
// binary layout on 32-bit Windows (4-byte int and pointer, default C calling
// convention for callbacks and host functions).  The same declarations build
// for 64-bit Windows and Linux, where pointers are wider; only the 32-bit build
// can prove the exact sizes, the others prove the word positions.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
// Off Windows these typedefs supply the names that windows.h would otherwise declare, so the
// records below compile unchanged; WPARAM and LPARAM stay pointer-sized, as they are on Windows.
typedef int BOOL;
typedef void* HWND;
typedef void* HINSTANCE;
typedef void* HFONT;
typedef unsigned int UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif

// One pixel is three signed 16-bit samples: 6 bytes with 2-byte alignment, as host_layout checks,
// so an array of them has no padding between pixels.
struct PIXEL_YC {
    std::int16_t y;
    std::int16_t cb;
    std::int16_t cr;
};

// On 32-bit Windows this is 26 four-byte words, 104 bytes: editp sits at byte 60, and the eight
// reserve ints fill bytes 72 to 104.
struct FILTER_PROC_INFO {
    int flag;
    PIXEL_YC* ycp_edit;
    PIXEL_YC* ycp_temp;
    int w, h;
    int max_w, max_h;
    int frame;
    int frame_n;
    int org_w, org_h;
    short* audiop;
    int audio_n;
    int audio_ch;
    void* pixelp;
    void* editp;
    int yc_size;
    int line_size;
    int reserve[8];
};

// Every field is an int, so the 64-byte size and the byte-24 offset of edit_flag (the seventh int)
// hold on every build, not only the 32-bit one.
struct FRAME_STATUS {
    int video;
    int audio;
    int inter;
    int index24fps;
    int config;
    int vcm;
    int edit_flag;
    int reserve[9];
};

// FRAME_STATUS edit_flag bits.
constexpr int EDIT_FRAME_KEYFRAME = 1;
constexpr int EDIT_FRAME_MARK_FRAME = 2;
constexpr int EDIT_FRAME_DEL_FRAME = 4;  // the user's drop mark
constexpr int EDIT_FRAME_NULL_FRAME = 8;

// FILTER's callbacks take FILTER* and FILTER holds an EXFUNC*, so both names must be declared
// before the callback typedefs and the structs.
struct FILTER;
struct EXFUNC;

typedef BOOL (*FilterProcFn)(FILTER* fp, FILTER_PROC_INFO* fpip);
typedef BOOL (*FilterInitFn)(FILTER* fp);
typedef BOOL (*FilterUpdateFn)(FILTER* fp, int status);
typedef BOOL (*FilterWndProcFn)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* editp, FILTER* fp);
typedef BOOL (*FilterSaveStartFn)(FILTER* fp, int s, int e, void* editp);
typedef BOOL (*FilterSaveEndFn)(FILTER* fp, void* editp);
typedef BOOL (*FilterIsSaveFrameFn)(FILTER* fp, void* editp, int saveno, int frame, int fps, int edit_flag, int inter);

// FILTER and FILTER_DLL share one layout: 35 words.
struct FILTER {
    // The member order is the binary layout: on 32-bit, dll_path lands at byte 128 and the struct
    // is 140 bytes. Inserting, removing or reordering any member shifts every later offset and
    // trips the host_layout checks.
    int flag;
    int x, y;
    char* name;
    int track_n;
    char** track_name;
    int* track_default;
    int* track_s;
    int* track_e;
    int check_n;
    char** check_name;
    int* check_default;
    FilterProcFn func_proc;
    FilterInitFn func_init;
    // func_exit reuses the init signature, a BOOL result from a FILTER*, so one typedef serves
    // both entries.
    FilterInitFn func_exit;
    FilterUpdateFn func_update;
    FilterWndProcFn func_WndProc;
    int* track;
    int* check;
    void* ex_data_ptr;
    int ex_data_size;
    char* information;
    FilterSaveStartFn func_save_start;
    FilterSaveEndFn func_save_end;
    EXFUNC* exfunc;
    HWND hwnd;
    HINSTANCE dll_hinst;
    void* ex_data_def;
    FilterIsSaveFrameFn func_is_saveframe;
    // These three entries are kept as untyped pointers, one word each, so that dll_path still
    // falls at byte 128.
    void* func_project_load;
    void* func_project_save;
    void* func_modify_title;
    char* dll_path;
    // The two reserve ints pad the record to its 35th word.
    int reserve[2];
};
// This is an alias, not a copy, so a FILTER_DLL* and a FILTER* are the same type.
typedef FILTER FILTER_DLL;

typedef BOOL (*IsSavingFn)(void* editp);
typedef int (*GetFrameNFn)(void* editp);
typedef BOOL (*GetFrameSizeFn)(void* editp, int* w, int* h);
typedef BOOL (*GetFrameStatusFn)(void* editp, int n, FRAME_STATUS* fsp);
typedef BOOL (*FilterWindowUpdateFn)(FILTER* fp);
typedef FILTER* (*GetFilterpFn)(int filter_id);
typedef void* (*GetYcpSourceCacheFn)(void* editp, int n, int ofs);
typedef void (*DrawTextFn)(PIXEL_YC* ycp, int x, int y, char* text, int r, int g, int b, int tr, HFONT hfont, int* w,
                           int* h);

// The host function table: 80 pointer-sized entries; only those we call are named.
struct EXFUNC {
    // Each unused_ array fills the gap up to the next named entry, so a gap's length is the next
    // index minus its first. For example, unused_22_40 holds 19 entries, placing get_filterp at
    // index 41, and the last gap of 22 brings the table to exactly 80 entries.
    void* unused_0_4[5];
    IsSavingFn is_saving;  // 5
    void* unused_6;
    GetFrameNFn get_frame_n;        // 7
    GetFrameSizeFn get_frame_size;  // 8
    void* unused_9_15[7];
    GetFrameStatusFn get_frame_status;  // 16
    void* unused_17_20[4];
    FilterWindowUpdateFn filter_window_update;  // 21
    void* unused_22_40[19];
    GetFilterpFn get_filterp;  // 41
    void* unused_42_45[4];
    GetYcpSourceCacheFn get_ycp_source_cache;  // 46
    void* unused_47_56[10];
    DrawTextFn draw_text;  // 57
    void* unused_58_79[22];
};

constexpr int FILTER_FLAG_WINDOW_SIZE = 0x4000;
constexpr int FILTER_FLAG_EX_INFORMATION = 0x40000;
constexpr int FILTER_FLAG_INTERLACE_FILTER = 0x4000000;
constexpr int FILTER_WINDOW_SIZE_ADD = 0x30000000;
constexpr int FILTER_UPDATE_STATUS_TRACK = 0x10000;
constexpr int FILTER_UPDATE_STATUS_CHECK = 0x20000;
// These message ids are above WM_USER (0x400), the range Windows leaves to application-defined
// messages.
constexpr UINT WM_FILTER_UPDATE = 0x464;
constexpr UINT WM_FILTER_FILE_OPEN = 0x465;
constexpr UINT WM_FILTER_FILE_CLOSE = 0x466;
constexpr UINT WM_FILTER_FILE_UPDATE = 0x472;
constexpr int MID_FILTER_BUTTON = 12004;
#ifndef WM_COMMAND
// Off Windows, WM_COMMAND gets the value that windows.h gives it, so message comparisons compile
// on every build.
constexpr UINT WM_COMMAND = 0x111;
#endif

// Layout proofs.  Word positions hold on every build; exact byte sizes are
// those of the 32-bit editor.
namespace host_layout {
// Every EXFUNC entry is one pointer, so its offsets scale with this word size. For example,
// draw_text is at byte 228 on 32-bit builds and at byte 456 on 64-bit builds.
constexpr std::size_t word = sizeof(void*);
static_assert(sizeof(PIXEL_YC) == 6 && alignof(PIXEL_YC) == 2, "PIXEL_YC is three int16");
static_assert(sizeof(FRAME_STATUS) == 64, "FRAME_STATUS is 16 ints");
static_assert(offsetof(FRAME_STATUS, edit_flag) == 24, "edit_flag offset");
static_assert(offsetof(EXFUNC, is_saving) == 5 * word, "EXFUNC entry 5");
static_assert(offsetof(EXFUNC, get_frame_n) == 7 * word, "EXFUNC entry 7");
static_assert(offsetof(EXFUNC, get_frame_size) == 8 * word, "EXFUNC entry 8");
static_assert(offsetof(EXFUNC, get_frame_status) == 16 * word, "EXFUNC entry 16");
static_assert(offsetof(EXFUNC, filter_window_update) == 21 * word, "EXFUNC entry 21");
static_assert(offsetof(EXFUNC, get_filterp) == 41 * word, "EXFUNC entry 41");
static_assert(offsetof(EXFUNC, get_ycp_source_cache) == 46 * word, "EXFUNC entry 46");
static_assert(offsetof(EXFUNC, draw_text) == 57 * word, "EXFUNC entry 57");
// Checking the total as well as each named offset catches a miscounted trailing gap, which none of
// the offset checks would notice.
static_assert(sizeof(EXFUNC) == 80 * word, "EXFUNC has 80 entries");
#if defined(_WIN32) && !defined(_WIN64)
// FILTER_PROC_INFO and FILTER mix ints with pointers, so on 64-bit builds the wider pointers and
// their alignment padding move the offsets; these exact byte checks therefore run only on 32-bit
// Windows.
static_assert(sizeof(FILTER_PROC_INFO) == 104, "FILTER_PROC_INFO is 26 words");
static_assert(offsetof(FILTER_PROC_INFO, ycp_edit) == 4 && offsetof(FILTER_PROC_INFO, ycp_temp) == 8, "fpip");
static_assert(offsetof(FILTER_PROC_INFO, w) == 12 && offsetof(FILTER_PROC_INFO, h) == 16, "fpip w h");
static_assert(offsetof(FILTER_PROC_INFO, max_w) == 20 && offsetof(FILTER_PROC_INFO, max_h) == 24, "fpip max");
static_assert(offsetof(FILTER_PROC_INFO, frame) == 28 && offsetof(FILTER_PROC_INFO, frame_n) == 32, "fpip frame");
static_assert(offsetof(FILTER_PROC_INFO, editp) == 60 && offsetof(FILTER_PROC_INFO, reserve) == 72, "fpip editp");
static_assert(sizeof(FILTER) == 140, "FILTER is 35 words");
static_assert(offsetof(FILTER, name) == 12 && offsetof(FILTER, track_n) == 16, "FILTER name");
static_assert(offsetof(FILTER, track_default) == 24 && offsetof(FILTER, check_n) == 36, "FILTER tracks");
static_assert(offsetof(FILTER, check_default) == 44 && offsetof(FILTER, func_proc) == 48, "FILTER checks");
static_assert(offsetof(FILTER, func_update) == 60 && offsetof(FILTER, func_WndProc) == 64, "FILTER update");
static_assert(offsetof(FILTER, track) == 68 && offsetof(FILTER, check) == 72, "FILTER values");
static_assert(offsetof(FILTER, information) == 84 && offsetof(FILTER, func_save_start) == 88, "FILTER info");
static_assert(offsetof(FILTER, func_save_end) == 92 && offsetof(FILTER, exfunc) == 96, "FILTER exfunc");
static_assert(offsetof(FILTER, func_is_saveframe) == 112 && offsetof(FILTER, dll_path) == 128, "FILTER save");
// 320 bytes is 80 entries of 4 bytes, which agrees with the word-count check above on this build.
static_assert(sizeof(EXFUNC) == 320, "EXFUNC is 320 bytes");
#endif
}  // namespace host_layout
