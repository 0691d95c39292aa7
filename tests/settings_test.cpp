// The filter table the editor reads and the settings lookup every part uses.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "plugin/callbacks.h"
#include "plugin/export.h"

namespace {

// Decodes Shift-JIS (code page 932) bytes to UTF-8.
std::string from_cp932(const char* bytes) {
    // On failure iconv_open returns (iconv_t)-1. Returning a marker string lets the label
    // comparison fail visibly instead of ending the test.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP932 converter>";
    // One CP932 byte becomes at most three UTF-8 bytes, so four bytes per input byte plus slack
    // fits any input in one iconv call. For example, a 6-byte label gets a 28-byte buffer.
    std::string in(bytes), out(in.size() * 4 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    // (size_t)-1 means an invalid or truncated sequence stopped the conversion.
    if (rc == static_cast<size_t>(-1)) return "<invalid CP932>";
    // dst_left counts the unused tail. Trimming it drops the trailing NULs, which would otherwise
    // make every EXPECT_EQ against a label fail.
    out.resize(out.size() - dst_left);
    return out;
}

// ProcContext is shared state. Clearing it before and after each test keeps a filter pointer or
// saving flag from leaking into tests that expect the defaults.
struct ProcContextReset : ::testing::Test {
    void SetUp() override { ProcContext = {}; }
    void TearDown() override { ProcContext = {}; }
};

}  // namespace

// These constants are the header that GetFilterTable hands the editor: four tracks and eight check
// boxes, matching the two row tables in the tests below.
TEST(FilterTable, HeaderFieldsAndWindowSize) {
    FILTER_DLL* t = GetFilterTable();
    EXPECT_EQ(t->flag, 0x04044000);
    EXPECT_EQ(t->x, 0x30000000);
    EXPECT_EQ(t->y, 0x30000028);
    EXPECT_STREQ(t->name, "Varnelo");
    EXPECT_STREQ(t->information, "Varnelo $Rev: 446 $");
    EXPECT_EQ(t->track_n, 4);
    EXPECT_EQ(t->check_n, 8);
}

// The table is copied byte for byte before the second call, so the memcmp shows two things: each
// call returns the same object, and a later call does not rewrite any field of it.
TEST(FilterTable, RepeatedCallsLeaveTheSameTable) {
    FILTER_DLL* first = GetFilterTable();
    FILTER_DLL copy;
    std::memcpy(&copy, first, sizeof copy);
    FILTER_DLL* second = GetFilterTable();
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::memcmp(&copy, second, sizeof copy), 0);
    EXPECT_EQ(second->flag, 0x04044000);
}

// Only the six callbacks the plug-in handles are set. The other hooks, the track and check value
// pointers and the extra data stay null or zero.
TEST(FilterTable, CallbackSlots) {
    FILTER_DLL* t = GetFilterTable();
    EXPECT_EQ(t->func_proc, &func_proc);
    EXPECT_EQ(t->func_update, &func_update);
    EXPECT_EQ(t->func_WndProc, &func_WndProc);
    EXPECT_EQ(t->func_save_start, &func_save_start);
    EXPECT_EQ(t->func_save_end, &func_save_end);
    EXPECT_EQ(t->func_is_saveframe, &func_is_saveframe);
    EXPECT_EQ(t->func_init, nullptr);
    EXPECT_EQ(t->func_exit, nullptr);
    EXPECT_EQ(t->func_project_load, nullptr);
    EXPECT_EQ(t->func_project_save, nullptr);
    EXPECT_EQ(t->func_modify_title, nullptr);
    EXPECT_EQ(t->track, nullptr);
    EXPECT_EQ(t->check, nullptr);
    EXPECT_EQ(t->ex_data_ptr, nullptr);
    EXPECT_EQ(t->ex_data_size, 0);
}

TEST(FilterTable, TracksWithLabelsDefaultsAndRanges) {
    struct Row {
        const char* label;
        int def, min, max;
    };
    const Row rows[] = {
        {"MSE同", -44, -60, 0},
        {"MSE異", -32, -60, 0},
        {"SSIM異", 87, 0, 100},
        {"微小動き", 2, 0, 9},
    };
    // track_s and track_e are the lower and upper bounds of each slider. The names are stored as
    // CP932 bytes, so they are converted before being compared with the UTF-8 labels.
    FILTER_DLL* t = GetFilterTable();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(from_cp932(t->track_name[i]), rows[i].label);
        EXPECT_EQ(t->track_default[i], rows[i].def);
        EXPECT_EQ(t->track_s[i], rows[i].min);
        EXPECT_EQ(t->track_e[i], rows[i].max);
    }
}

TEST(FilterTable, CheckBoxesWithLabelsAndDefaults) {
    struct Row {
        const char* label;
        int def;
    };
    const Row rows[] = {
        {"設定リセット", -1},
        {"判定キャッシュ消去", -1},
        {"連長より周期保存を優先", 0},
        {"Interace解除\"自動\"で前処理", 1},
        {"VFR対応(自動Field Shift偽装)", 1},
        {"パニック時に周期を保存する", 0},
        {"編集中は判定しない", 0},
        {"判定表示 (調整用)", 0},
    };
    // The first two boxes default to -1, unlike the 0 or 1 of the rest, and are compared as
    // stored.
    FILTER_DLL* t = GetFilterTable();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(from_cp932(t->check_name[i]), rows[i].label);
        EXPECT_EQ(t->check_default[i], rows[i].def);
    }
    // The raw bytes of one label, so a converter quirk cannot hide a wrong encoding.
    EXPECT_STREQ(t->track_name[0], "MSE\x93\xAF");
}

// After SetUp the filter pointer is null, so each getter returns the table default: 1, 87, -44 and
// 0, as in the rows above.
TEST_F(ProcContextReset, WithoutCurrentFilterTheDefaultsApply) {
    EXPECT_EQ(get_check(pre_deinterlace), 1);
    EXPECT_EQ(get_track(ssim_diff), 87);
    EXPECT_EQ(get_track(mse_same), -44);
    EXPECT_EQ(get_check(show_judgement), 0);
}

// The track and check arrays are consulted independently. With only track set, get_check still
// falls back to its default.
TEST_F(ProcContextReset, CurrentFilterArraysAreReadEachOnItsOwn) {
    int track[4] = {-40, -30, 50, 9};
    FILTER f = {};
    f.track = track;
    ProcContext.filter = &f;
    EXPECT_EQ(get_track(mse_same), -40);
    EXPECT_EQ(get_track(small_motion), 9);
    EXPECT_EQ(get_check(pre_deinterlace), 1) << "no check array: the default";

    // The pre_deinterlace box defaults to 1, but check[3] is 0, so reading 0 proves the array is
    // used. keep_cycle_on_panic reads check[5] = 1 over its default 0.
    int check[8] = {-1, -1, 1, 0, 0, 1, 1, 1};
    f.check = check;
    EXPECT_EQ(get_check(pre_deinterlace), 0);
    EXPECT_EQ(get_check(keep_cycle_on_panic), 1);
    f.track = nullptr;
    EXPECT_EQ(get_track(ssim_diff), 87) << "no track array: the default";
}

// A value-initialised ProcContext has no filter, is not saving, and has both save frames at 0.
TEST_F(ProcContextReset, StartsEmptyWithSaveIndicesEqualToFrames) {
    EXPECT_EQ(ProcContext.filter, nullptr);
    EXPECT_FALSE(ProcContext.saving);
    EXPECT_EQ(ProcContext.save_first_frame, 0);
    EXPECT_EQ(ProcContext.save_last_frame, 0);
}

// CurrentFilterScope installs its filter and puts the previous one back on destruction.
TEST_F(ProcContextReset, FilterScopePutsThePreviousFilterBack) {
    FILTER outer = {}, inner = {};
    ProcContext.filter = &outer;
    {
        CurrentFilterScope scope(&inner);
        EXPECT_EQ(ProcContext.filter, &inner);
        try {
            CurrentFilterScope nested(nullptr);
            EXPECT_EQ(ProcContext.filter, nullptr);
            // The throw destroys nested during unwinding, so the check after the catch shows that
            // restoring does not depend on leaving the scope normally.
            throw 1;
        } catch (int) {
        }
        EXPECT_EQ(ProcContext.filter, &inner);
    }
    EXPECT_EQ(ProcContext.filter, &outer);
}
