// The filter table handed to the editor, its labels, defaults and ranges.
#include "plugin/filter_table.h"
#include "plugin/callbacks.h"
#include "plugin/export.h"

// Label texts are Shift-JIS (code page 932) bytes.
// clang-format off
static char track_label_bytes[TRACK_COUNT][16] = {
    "MSE\x93\xAF",  // MSE同
    "MSE\x88\xD9",  // MSE異
    "SSIM\x88\xD9",  // SSIM異
    "\x94\xF7\x8F\xAC\x93\xAE\x82\xAB",  // 微小動き
};
static char check_label_bytes[CHECK_COUNT][40] = {
    "\x90\xDD\x92\xE8\x83\x8A\x83Z\x83" "b\x83g",  // 設定リセット
    "\x94\xBB\x92\xE8\x83L\x83\x83\x83" "b\x83V\x83\x85\x8F\xC1\x8B\x8E",  // 判定キャッシュ消去
    "\x98" "A\x92\xB7\x82\xE6\x82\xE8\x8E\xFC\x8A\xFA\x95\xDB\x91\xB6\x82\xF0\x97" "D\x90\xE6",  // 連長より周期保存を優先
    "Interace\x89\xF0\x8F\x9C\x22\x8E\xA9\x93\xAE\x22\x82\xC5\x91O\x8F\x88\x97\x9D",  // Interace解除"自動"で前処理
    "VFR\x91\xCE\x89\x9E(\x8E\xA9\x93\xAE" "Field Shift\x8BU\x91\x95)",  // VFR対応(自動Field Shift偽装)
    "\x83p\x83j\x83" "b\x83N\x8E\x9E\x82\xC9\x8E\xFC\x8A\xFA\x82\xF0\x95\xDB\x91\xB6\x82\xB7\x82\xE9",  // パニック時に周期を保存する
    "\x95\xD2\x8FW\x92\x86\x82\xCD\x94\xBB\x92\xE8\x82\xB5\x82\xC8\x82\xA2",  // 編集中は判定しない
    "\x94\xBB\x92\xE8\x95\x5C\x8E\xA6 (\x92\xB2\x90\xAE\x97p)",  // 判定表示 (調整用)
};
// clang-format on
static char filter_name[] = "Varnelo";
static char filter_information[] = "Varnelo $Rev: 446 $";

char* track_labels[TRACK_COUNT] = {track_label_bytes[0], track_label_bytes[1], track_label_bytes[2],
                                   track_label_bytes[3]};
char* check_labels[CHECK_COUNT] = {check_label_bytes[0], check_label_bytes[1], check_label_bytes[2],
                                   check_label_bytes[3], check_label_bytes[4], check_label_bytes[5],
                                   check_label_bytes[6], check_label_bytes[7]};

// clang-format off
static FILTER_DLL table = {
    FILTER_FLAG_INTERLACE_FILTER | FILTER_FLAG_EX_INFORMATION,  // flag
    0, 0,                                                       // x, y: set by GetFilterTable
    filter_name,
    0, nullptr, nullptr, nullptr, nullptr,  // tracks: set by GetFilterTable
    0, nullptr, nullptr,                    // checks: set by GetFilterTable
    func_proc,
    nullptr,  // func_init
    nullptr,  // func_exit
    nullptr,  // func_update: set by GetFilterTable
    nullptr,  // func_WndProc: set by GetFilterTable
    nullptr, nullptr,  // track, check: the editor's copies
    nullptr, 0,        // ex_data_ptr, ex_data_size
    filter_information,
    func_save_start,
    func_save_end,
    nullptr, nullptr, nullptr, nullptr,  // exfunc, hwnd, dll_hinst, ex_data_def
    func_is_saveframe,
    nullptr, nullptr, nullptr,  // project load/save, modify title
    nullptr,                    // dll_path
    {0, 0},
};
// clang-format on

FILTER_DLL* filter_table() { return &table; }

FILTER_DLL* VARNELO_STDCALL GetFilterTable(void) {
    table.flag |= FILTER_FLAG_WINDOW_SIZE;
    table.x = FILTER_WINDOW_SIZE_ADD | 0;
    table.y = FILTER_WINDOW_SIZE_ADD | 40;
    table.track_n = TRACK_COUNT;
    table.track_name = track_labels;
    table.track_default = track_default_values;
    table.track_s = track_min_values;
    table.track_e = track_max_values;
    table.check_n = CHECK_COUNT;
    table.check_name = check_labels;
    table.check_default = check_default_values;
    table.func_update = func_update;
    table.func_WndProc = func_WndProc;
    return &table;
}
