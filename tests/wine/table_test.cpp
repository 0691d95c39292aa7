// Loads the plug-in as the editor does and checks the filter table that both
// exports hand out: flags, window size, name, every label byte, defaults,
// ranges, the callback slots and the information text.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "editor_api/host_types.h"
#include "tests/wine/wine_check.h"

namespace {

// Signature shared by both exports, which are called through it.
typedef FILTER_DLL*(__stdcall* GetFilterTableFn)(void);

// Labels in Shift-JIS, spelled out byte by byte.
const char* const track_label_bytes[4] = {
    "\x4D\x53\x45\x93\xAF",              // MSE同
    "\x4D\x53\x45\x88\xD9",              // MSE異
    "\x53\x53\x49\x4D\x88\xD9",          // SSIM異
    "\x94\xF7\x8F\xAC\x93\xAE\x82\xAB",  // 微小動き
};
// clang-format off
const char* const check_label_bytes[8] = {
    "\x90\xDD\x92\xE8\x83\x8A\x83\x5A\x83\x62\x83\x67",  // 設定リセット
    "\x94\xBB\x92\xE8\x83\x4C\x83\x83\x83\x62\x83\x56\x83\x85\x8F\xC1\x8B\x8E",  // 判定キャッシュ消去
    "\x98\x41\x92\xB7\x82\xE6\x82\xE8\x8E\xFC\x8A\xFA\x95\xDB\x91\xB6\x82\xF0\x97\x44\x90\xE6",  // 連長より周期保存を優先
    "\x49\x6E\x74\x65\x72\x61\x63\x65\x89\xF0\x8F\x9C\x22\x8E\xA9\x93\xAE\x22\x82\xC5\x91\x4F\x8F\x88\x97"
    "\x9D",  // Interace解除"自動"で前処理
    "\x56\x46\x52\x91\xCE\x89\x9E\x28\x8E\xA9\x93\xAE\x46\x69\x65\x6C\x64\x20\x53\x68\x69\x66\x74\x8B\x55\x91"
    "\x95\x29",  // VFR対応(自動Field Shift偽装)
    "\x83\x70\x83\x6A\x83\x62\x83\x4E\x8E\x9E\x82\xC9\x8E\xFC\x8A\xFA\x82\xF0\x95\xDB\x91\xB6\x82\xB7\x82\xE9",  // パニック時に周期を保存する
    "\x95\xD2\x8F\x57\x92\x86\x82\xCD\x94\xBB\x92\xE8\x82\xB5\x82\xC8\x82\xA2",  // 編集中は判定しない
    "\x94\xBB\x92\xE8\x95\x5C\x8E\xA6\x20\x28\x92\xB2\x90\xAE\x97\x70\x29",  // 判定表示 (調整用)
};
// clang-format on
const int track_defaults[4] = {-44, -32, 87, 2};
// Lowest value each of the four tracks may take, in label order.
const int track_mins[4] = {-60, -60, 0, 0};
// Highest value of each track. Track 3 runs from 0 to 9, the others up to 0 or 100.
const int track_maxs[4] = {0, 0, 100, 9};
// Expected starting value of each of the eight checkboxes, in label order.
const int check_defaults[8] = {-1, -1, 0, 1, 1, 0, 0, 0};

// Widens to unsigned long long so that one format string serves both 32-bit and 64-bit pointer
// sizes.
std::string hex(std::uintptr_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// The address range of a loaded module's image.
struct ImageRange {
    std::uintptr_t begin, end;
    // Half-open: end is the first address past the image, so it does not count as inside.
    bool contains(const void* p) const {
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
        return a >= begin && a < end;
    }
};

// An HMODULE is the image's load address. e_lfanew leads to the NT headers, and SizeOfImage gives
// the extent from that base.
ImageRange image_of(HMODULE module) {
    const auto base = reinterpret_cast<const unsigned char*>(module);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return {reinterpret_cast<std::uintptr_t>(base),
            reinterpret_cast<std::uintptr_t>(base) + nt->OptionalHeader.SizeOfImage};
}

// A null label fails the check instead of reaching strcmp.
bool same_bytes(const char* got, const char* want) { return got && std::strcmp(got, want) == 0; }

// A null array is one failure and skips its elements. Otherwise each element is checked and
// reported on its own with the value found.
void check_int_array(const char* name, const int* got, const int* want, int n) {
    if (!check(got != nullptr, std::string(name) + " is set")) return;
    for (int i = 0; i < n; ++i)
        check(got[i] == want[i], std::string(name) + "[" + std::to_string(i) + "] = " + std::to_string(got[i]) +
                                     ", want " + std::to_string(want[i]));
}

// strcmp compares raw bytes, so a label re-encoded in another code page fails even if it displays
// the same.
void check_labels(const char* name, char** got, const char* const* want, int n) {
    if (!check(got != nullptr, std::string(name) + " is set")) return;
    for (int i = 0; i < n; ++i)
        check(same_bytes(got[i], want[i]), std::string(name) + "[" + std::to_string(i) + "] has the Shift-JIS bytes");
}

// Every field of the table is checked, so a change to any exported value shows up here with its
// found and wanted values.
void check_table(const FILTER_DLL* t, const ImageRange& image) {
    check(t->flag == 0x04044000, "flag = " + hex(static_cast<unsigned>(t->flag)) + ", want 0x4044000");
    check(t->x == 0x30000000, "x = " + hex(static_cast<unsigned>(t->x)) + ", want 0x30000000");
    check(t->y == 0x30000028, "y = " + hex(static_cast<unsigned>(t->y)) + ", want 0x30000028");
    check(same_bytes(t->name, "Varnelo"), "name is \"Varnelo\"");
    check(t->track_n == 4, "track_n = " + std::to_string(t->track_n) + ", want 4");
    check(t->check_n == 8, "check_n = " + std::to_string(t->check_n) + ", want 8");
    check_labels("track_name", t->track_name, track_label_bytes, 4);
    check_labels("check_name", t->check_name, check_label_bytes, 8);
    check_int_array("track_default", t->track_default, track_defaults, 4);
    check_int_array("track_s", t->track_s, track_mins, 4);
    check_int_array("track_e", t->track_e, track_maxs, 4);
    check_int_array("check_default", t->check_default, check_defaults, 8);
    check(same_bytes(t->information, "Varnelo $Rev: 446 $"), "information is \"Varnelo $Rev: 446 $\"");

    // Callbacks the editor must be able to call. Each must be non-null and lie within the loaded
    // image, not in another module.
    const struct {
        const char* name;
        const void* slot;
    } set_slots[] = {
        {"func_proc", reinterpret_cast<const void*>(t->func_proc)},
        {"func_update", reinterpret_cast<const void*>(t->func_update)},
        {"func_WndProc", reinterpret_cast<const void*>(t->func_WndProc)},
        {"func_save_start", reinterpret_cast<const void*>(t->func_save_start)},
        {"func_save_end", reinterpret_cast<const void*>(t->func_save_end)},
        {"func_is_saveframe", reinterpret_cast<const void*>(t->func_is_saveframe)},
    };
    // The range check uses the image bounds taken right after loading.
    for (const auto& s : set_slots)
        check(s.slot != nullptr && image.contains(s.slot), std::string(s.name) + " is set to code of the plug-in");

    // Fields the table must leave unset. Function pointers need reinterpret_cast to become void
    // pointers, while the data pointers convert implicitly.
    const struct {
        const char* name;
        const void* slot;
    } null_slots[] = {
        {"func_init", reinterpret_cast<const void*>(t->func_init)},
        {"func_exit", reinterpret_cast<const void*>(t->func_exit)},
        {"func_project_load", t->func_project_load},
        {"func_project_save", t->func_project_save},
        {"func_modify_title", t->func_modify_title},
        {"track", t->track},
        {"check", t->check},
        {"ex_data_ptr", t->ex_data_ptr},
        {"exfunc", t->exfunc},
        {"hwnd", t->hwnd},
        {"dll_hinst", t->dll_hinst},
        {"ex_data_def", t->ex_data_def},
        {"dll_path", t->dll_path},
    };
    for (const auto& s : null_slots) check(s.slot == nullptr, std::string(s.name) + " is null");
    // Zero, since no extra data block is declared.
    check(t->ex_data_size == 0, "ex_data_size is 0");
    check(t->reserve[0] == 0 && t->reserve[1] == 0, "reserve is 0");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = plugin_path(argc, argv);
    HMODULE module = LoadLibraryA(path.c_str());
    if (!check(module != nullptr, "LoadLibrary " + path)) return check_exit_status();
    // The bounds are read once, before any export is called, and serve both the table-address and
    // callback checks.
    const ImageRange image = image_of(module);

    auto plain = exported<GetFilterTableFn>(module, "GetFilterTable");
    // The stdcall-decorated name of a function with no argument bytes. The editor may look up
    // either name, so both must be exported.
    auto decorated = exported<GetFilterTableFn>(module, "GetFilterTable@0");
    check(plain != nullptr, "export GetFilterTable");
    check(decorated != nullptr, "export GetFilterTable@0");
    if (plain && decorated) {
        FILTER_DLL* first = plain();
        check(first != nullptr && image.contains(first), "GetFilterTable returns the plug-in's table");
        if (first) {
            check_table(first, image);
            // A byte copy taken after the first call, so that memcmp below catches any field a
            // later call rewrites.
            FILTER_DLL copy = *first;
            FILTER_DLL* again = decorated();
            // Both names must lead to one table object, not to two separate copies.
            check(again == first, "GetFilterTable@0 returns the same table");
            check(std::memcmp(&copy, again, sizeof copy) == 0, "a second call leaves the table as it was");
            // A third call through the plain name must still return the same, unchanged table.
            check(plain() == first && std::memcmp(&copy, first, sizeof copy) == 0,
                  "a third call leaves the table as it was");
        }
    }
    // The module is freed only after every check on memory inside it has run.
    check(FreeLibrary(module) != 0, "FreeLibrary");
    return check_exit_status();
}
