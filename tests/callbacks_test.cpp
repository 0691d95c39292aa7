// The callback rules: the track pair rule, the buttons and window messages,
// the save callbacks' bookkeeping, the current filter around every callback
// and the walls around them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "compare/frame_cache.h"
#include "compare/metric_cache.h"
#include "tests/session_support.h"

namespace {

// Each test starts from a reset session with a 40-frame telecined clip installed in a fresh
// TestHost. TearDown drops the host before resetting the session, so no session state carries into
// the next test.
class CallbackTest : public ::testing::Test {
protected:
    InMemoryVideo video{64, 48};
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;

    void SetUp() override {
        reset_session_state();
        // The count of 40 matters later: FilterUpdateClearsOnlyWhenTheFrameCountChanged and
        // FileOpenAndUpdateAlwaysClear expect known_frame_n to become 40.
        add_telecined_frames(video, 40);
        host = std::make_unique<TestHost>(video);
        fp = host->install(GetFilterTable());
    }
    void TearDown() override {
        host.reset();
        reset_session_state();
    }

    // One entry in each cache, as after some judging.
    void fill_caches() {
        // Judging frame 6 fills the decision, MSE and frame caches. The asserts confirm all three
        // hold something, so a later check that they were emptied cannot pass by default.
        host->proc_frame(6);
        ASSERT_FALSE(DecisionCache.group_marks.empty());
        ASSERT_FALSE(MetricCache.mse.empty());
        ASSERT_TRUE(any_frame_cached());
    }
    static bool any_frame_cached() {
        // A slot holding -1 is empty; any other value is a cached frame image.
        for (int slot_frame : FrameCache.slot_frame)
            if (slot_frame != -1) return true;
        return false;
    }
    static bool caches_empty() {
        if (any_frame_cached()) return false;
        // Empty means no cached frame image, all three decision maps empty and both metric maps
        // empty.
        return DecisionCache.group_marks.empty() && DecisionCache.change_flags.empty() &&
               DecisionCache.mse_marks.empty() && MetricCache.mse.empty() && MetricCache.ssim.empty();
    }
};

TEST_F(CallbackTest, TrackPairRule) {
    struct Case {
        int a, b, status;
        int want_a, want_b;
        bool window_update;
    };
    // The rule keeps mse_same at or below mse_diff. When the reported track is one of the pair,
    // the moved value is pulled back to the other one. Otherwise both go to the midpoint, with
    // mse_same rounding down and mse_diff rounding up: -30 and -33 give -31.5, which becomes -32
    // and -31.
    const Case cases[] = {
        {-30, -32, FILTER_UPDATE_STATUS_TRACK + mse_same, -32, -32, true},   // mse_same moved past mse_diff
        {-44, -50, FILTER_UPDATE_STATUS_TRACK + mse_diff, -44, -44, true},   // mse_diff moved below mse_same
        {-30, -33, 0, -32, -31, true},                                       // midpoint -31.5
        {-30, -34, 0, -32, -32, true},                                       // midpoint -32
        {-1, -2, FILTER_UPDATE_STATUS_TRACK + ssim_diff, -2, -1, true},      // another track: midpoint
        {-10, -13, FILTER_UPDATE_STATUS_CHECK + mse_same, -12, -11, true},   // a check box: midpoint
        {-44, -32, FILTER_UPDATE_STATUS_TRACK + mse_same, -44, -32, false},  // in order
        {-32, -32, 0, -32, -32, false},                                      // equal is in order
    };
    for (const Case& c : cases) {
        DecisionCache.group_marks[0] = true;
        DecisionCache.mse_marks[3] = '|';
        MetricCache.mse[3] = 0.5;
        // Counts are reset per case, so the window-update expectation covers this call alone.
        host->reset_calls();
        fp->track[mse_same] = c.a;
        fp->track[mse_diff] = c.b;
        // func_update returns TRUE even when the pair is already in order and nothing moves.
        EXPECT_EQ(fp->func_update(fp, c.status), TRUE);
        EXPECT_EQ(fp->track[mse_same], c.want_a) << c.a << " " << c.b << " " << c.status;
        EXPECT_EQ(fp->track[mse_diff], c.want_b) << c.a << " " << c.b << " " << c.status;
        // The filter window is updated only when the rule actually changed a value.
        EXPECT_EQ(host->calls.filter_window_update, c.window_update ? 1 : 0) << c.a << " " << c.b;
        if (c.window_update) {
            EXPECT_EQ(host->calls.window_updates, std::vector<FILTER*>{fp});
        }
        // Every call empties the decisions, whatever changed; measures stay.
        EXPECT_TRUE(DecisionCache.group_marks.empty());
        EXPECT_TRUE(DecisionCache.mse_marks.empty());
        EXPECT_EQ(MetricCache.mse.count(3), 1u);
    }
}

// pre_deinterlace changes how every picture is made: the frame images and the
// measures made the other way go with the decisions, however the editor
// reports the change.  Other settings, and a report without a change of the
// box, keep them.
TEST_F(CallbackTest, PreDeinterlaceChangeClearsThePicturesAndTheirMeasures) {
    struct Case {
        const char* what;
        int value;   // pre_deinterlace after the change
        int status;  // what func_update is told
        bool cleared;
    };
    // Whether the box changed depends on the value the case before left behind, so the order
    // matters. In the last case the box was already 0 from the case before, so reporting it
    // changes nothing.
    const Case cases[] = {
        {"another check box", 1, FILTER_UPDATE_STATUS_CHECK + show_judgement, false},
        {"a track bar", 1, FILTER_UPDATE_STATUS_TRACK + ssim_diff, false},
        {"the box turned off", 0, FILTER_UPDATE_STATUS_CHECK + pre_deinterlace, true},
        {"the box turned on", 1, FILTER_UPDATE_STATUS_CHECK + pre_deinterlace, true},
        {"the box changed in an update of everything", 0, 0, true},
        {"the box reported but not changed", 0, FILTER_UPDATE_STATUS_CHECK + pre_deinterlace, false},
    };
    for (const Case& c : cases) {
        // The caches are refilled every round because a clearing case leaves them empty.
        fill_caches();
        fp->check[pre_deinterlace] = c.value;
        EXPECT_EQ(fp->func_update(fp, c.status), TRUE) << c.what;
        EXPECT_TRUE(DecisionCache.group_marks.empty()) << c.what;
        EXPECT_EQ(MetricCache.mse.empty(), c.cleared) << c.what;
        EXPECT_EQ(!any_frame_cached(), c.cleared) << c.what;
    }
}

// After the box changed, the decisions come from pictures made the new way,
// as in a load that never saw the old ones.
TEST_F(CallbackTest, DecisionsAfterAPreDeinterlaceChangeComeFromThePicturesMadeNow) {
    // "自動" that leaves only a flat picture: every pair a repeat.
    const Deinterlacer flat = [](const PIXEL_YC*, int, PIXEL_YC* dst, int dst_stride, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) dst[static_cast<std::size_t>(y) * dst_stride + x] = PIXEL_YC{512, 0, 0};
    };
    // Both judgings use the flat picture maker, so the second pass differs from the first only in
    // the box being off.
    host->set_deinterlacer(flat);
    host->proc_frame(6);
    host->set_check(pre_deinterlace, 0);
    host->proc_frame(6);
    const auto marks = DecisionCache.group_marks;
    const auto measures = MetricCache.mse;

    // A fresh session and host, with the same deinterlacer and the box off before any judging.
    // Equal caches then show that nothing from the earlier box-on judging survived the change.
    host.reset();
    reset_session_state();
    host = std::make_unique<TestHost>(video);
    fp = host->install(GetFilterTable());
    host->set_deinterlacer(flat);
    fp->check[pre_deinterlace] = 0;
    host->proc_frame(6);
    EXPECT_EQ(marks, DecisionCache.group_marks);
    EXPECT_EQ(measures, MetricCache.mse);
}

TEST_F(CallbackTest, TrackPairRuleThroughTheEditor) {
    // Through the editor the pair rule still runs. mse_same at -30 is above mse_diff, so it is
    // pulled back to -32. Then mse_diff at -50 is below mse_same, so it is pulled up to -32.
    EXPECT_EQ(host->set_track(mse_same, -30), TRUE);  // mse_diff is -32
    EXPECT_EQ(fp->track[mse_same], -32);
    EXPECT_EQ(fp->track[mse_diff], -32);
    EXPECT_EQ(host->set_track(mse_diff, -50), TRUE);
    EXPECT_EQ(fp->track[mse_same], -32);
    EXPECT_EQ(fp->track[mse_diff], -32);
    // There is one window update per set_track that moved a value.
    EXPECT_EQ(host->calls.filter_window_update, 2);
}

TEST_F(CallbackTest, UpdateWithoutAFilterOrTrackValuesDoesNothing) {
    DecisionCache.group_marks[0] = true;
    // Both a null filter and a filter without a track array return FALSE. The seeded decision
    // stays, and no window update is asked for.
    EXPECT_EQ(fp->func_update(nullptr, 0), FALSE);
    // Only the track array is taken away; the function pointer is the same one.
    FILTER bare = *fp;
    bare.track = nullptr;
    EXPECT_EQ(fp->func_update(&bare, 0), FALSE);
    EXPECT_EQ(DecisionCache.group_marks.size(), 1u);
    EXPECT_EQ(host->calls.filter_window_update, 0);
}

TEST_F(CallbackTest, ResetButtonRestoresDefaultsAndKeepsTheCaches) {
    // The values 5 + i and 7 differ from every default, so the loops below can see each one being
    // restored.
    fill_caches();
    const auto marks = DecisionCache.group_marks;
    const auto measures = MetricCache.mse;
    // The cached slots are snapshotted to show that reset leaves even the frame images in place.
    const std::vector<int> cached_frames(std::begin(FrameCache.slot_frame), std::end(FrameCache.slot_frame));
    for (int i = 0; i < TRACK_COUNT; ++i) fp->track[i] = 5 + i;
    for (int i = 0; i < CHECK_COUNT; ++i) fp->check[i] = 7;
    host->reset_calls();

    EXPECT_EQ(host->press_button(reset_settings), TRUE);
    for (int i = 0; i < TRACK_COUNT; ++i) EXPECT_EQ(fp->track[i], track_default_values[i]) << i;
    // These are the check defaults that reset_settings writes back.
    const int want_checks[CHECK_COUNT] = {-1, -1, 0, 1, 1, 0, 0, 0};
    for (int i = 0; i < CHECK_COUNT; ++i) EXPECT_EQ(fp->check[i], want_checks[i]) << i;
    EXPECT_EQ(host->calls.window_updates, std::vector<FILTER*>{fp});
    EXPECT_EQ(DecisionCache.group_marks, marks);
    EXPECT_EQ(MetricCache.mse, measures);
    EXPECT_EQ(std::vector<int>(std::begin(FrameCache.slot_frame), std::end(FrameCache.slot_frame)), cached_frames);
}

TEST_F(CallbackTest, ClearButtonEmptiesEveryCache) {
    fill_caches();
    host->reset_calls();
    // Unlike reset, this button empties every cache and then asks for one window update.
    EXPECT_EQ(host->press_button(clear_cache), TRUE);
    EXPECT_TRUE(caches_empty());
    EXPECT_EQ(host->calls.window_updates, std::vector<FILTER*>{fp});
}

TEST_F(CallbackTest, OtherCommandsAndMessagesAreNotHandled) {
    fill_caches();
    const int track0 = fp->track[0] = -50;
    host->reset_calls();
    // These command ids are not the plug-in's buttons, so each returns FALSE.
    for (WPARAM id : {WPARAM(MID_FILTER_BUTTON - 1), WPARAM(MID_FILTER_BUTTON + 2), WPARAM(0)})
        EXPECT_EQ(host->send_message(WM_COMMAND, id), FALSE) << id;
    for (UINT message : {WM_FILTER_FILE_CLOSE, UINT(0x0200), UINT(0)})
        EXPECT_EQ(host->send_message(message), FALSE) << message;
    EXPECT_FALSE(caches_empty());
    EXPECT_EQ(fp->track[0], track0);
    EXPECT_EQ(host->calls.filter_window_update, 0);
    // known_frame_n stays 0 because no unhandled message updated the stored frame count.
    EXPECT_EQ(known_frame_n, 0);
}

TEST_F(CallbackTest, FilterUpdateClearsOnlyWhenTheFrameCountChanged) {
    fill_caches();
    host->reset_calls();
    // known_frame_n was 0 and the clip has 40 frames. The counts differ, so the caches are cleared
    // and the count is stored.
    EXPECT_EQ(host->send_message(WM_FILTER_UPDATE), TRUE);  // 40 frames, none seen before
    EXPECT_TRUE(caches_empty());
    EXPECT_EQ(known_frame_n, 40);
    EXPECT_EQ(host->calls.get_frame_n, 2);  // compared, then asked again

    fill_caches();
    // Same count as before: the message returns FALSE and the caches are kept.
    EXPECT_EQ(host->send_message(WM_FILTER_UPDATE), FALSE);
    EXPECT_FALSE(caches_empty());

    InMemoryVideo longer(64, 48);
    add_telecined_frames(longer, 45);
    // A 45-frame clip differs from the stored 40, so the caches are cleared again.
    host->set_video(longer);
    EXPECT_EQ(host->send_message(WM_FILTER_UPDATE), TRUE);
    EXPECT_TRUE(caches_empty());
    EXPECT_EQ(known_frame_n, 45);
    // The fixture's clip is put back before the local `longer` goes out of scope.
    host->set_video(video);
}

TEST_F(CallbackTest, FileOpenAndUpdateAlwaysClear) {
    for (UINT message : {WM_FILTER_FILE_OPEN, WM_FILTER_FILE_UPDATE}) {
        // A stored count that already matches the clip's 40 still gets the caches cleared.
        known_frame_n = 40;
        fill_caches();
        EXPECT_EQ(host->send_message(message), TRUE) << message;
        EXPECT_TRUE(caches_empty()) << message;
        EXPECT_EQ(known_frame_n, 40);
        // A wrong stored count is overwritten with the clip's 40 by either message.
        known_frame_n = 3;
        EXPECT_EQ(host->send_message(message), TRUE) << message;
        EXPECT_EQ(known_frame_n, 40);
    }
}

TEST_F(CallbackTest, SaveStartAndEndKeepTheBookkeeping) {
    fill_caches();
    host->reset_calls();
    // Save start records the range, sets the saving flag and empties every cache.
    EXPECT_EQ(fp->func_save_start(fp, 12, 30, host->editp()), TRUE);
    EXPECT_TRUE(ProcContext.saving);
    EXPECT_EQ(ProcContext.save_first_frame, 12);
    EXPECT_EQ(ProcContext.save_last_frame, 30);
    EXPECT_TRUE(caches_empty());
    EXPECT_TRUE(shown_messages().empty());
    EXPECT_EQ(host->calls.get_filterp, 1);  // "自動" is the editor's first filter

    // Save end clears the saving flag but keeps the range.
    EXPECT_EQ(fp->func_save_end(fp, host->editp()), TRUE);
    EXPECT_FALSE(ProcContext.saving);
    EXPECT_EQ(ProcContext.save_first_frame, 12);  // kept for the preview
    EXPECT_EQ(ProcContext.save_last_frame, 30);
}

TEST(SaveStartSearch, LooksForTheInterlaceRemoverAtEverySaveStart) {
    struct Case {
        bool with_auto;
        int pre_deinterlace;
        int filterp_calls;  // decoys, then "自動" or the end of the list
        bool message;
    };
    // With the interlace remover present, the search stops on it after the two decoys: 3 calls.
    // Without it, the search walks past the decoys and the plug-in until the list ends: 4 calls.
    // The message appears whatever pre_deinterlace holds.
    const Case cases[] = {
        {true, 1, 3, false},
        {true, 0, 3, false},
        {false, 1, 4, true},  // decoys, the plug-in itself, then the end
        {false, 0, 4, true},
    };
    for (const Case& c : cases) {
        reset_session_state();
        InMemoryVideo video(64, 48);
        add_telecined_frames(video, 10);
        TestHostOptions options;
        options.with_auto_filter = c.with_auto;
        options.decoy_filters = {"\x8E\xA9\x93\xAE ", "auto"};
        TestHost host(video, options);
        FILTER* fp = host.install(GetFilterTable());
        fp->check[pre_deinterlace] = c.pre_deinterlace;
        // Two rounds show the search repeats at each save start and does not reuse the first
        // round's result.
        for (int round = 0; round < 2; ++round) {
            // Messages and call counts are cleared per round, so each round is measured alone.
            forget_shown_messages();
            host.reset_calls();
            fp->func_save_start(fp, 0, 9, host.editp());
            EXPECT_EQ(host.calls.get_filterp, c.filterp_calls) << c.with_auto << c.pre_deinterlace;
            if (c.message) {
                ASSERT_EQ(shown_messages().size(), 1u);
                EXPECT_EQ(shown_messages()[0].text, "pfil is zero");
                EXPECT_EQ(shown_messages()[0].caption, "get_predeint()");
            } else {
                EXPECT_TRUE(shown_messages().empty());
            }
            EXPECT_TRUE(ProcContext.saving);  // the save goes on
            // Saving is ended so the next round starts from a save that has closed.
            fp->func_save_end(fp, host.editp());
        }
    }
    reset_session_state();
}

TEST_F(CallbackTest, EveryCallbackPutsTheCurrentFilterBack) {
    // A different filter is made current. Each callback must restore it afterwards, whatever it
    // sets while running.
    FILTER other = *fp;
    ProcContext.filter = &other;
    host->proc_frame(3);
    EXPECT_EQ(ProcContext.filter, &other);
    fp->func_is_saveframe(fp, host->editp(), 3, 3, 30, 0, 0);
    EXPECT_EQ(ProcContext.filter, &other);
    fp->func_save_start(fp, 0, 39, host->editp());
    EXPECT_EQ(ProcContext.filter, &other);
    fp->func_save_end(fp, host->editp());
    EXPECT_EQ(ProcContext.filter, &other);
    // func_update runs without its own check here; the check after the message covers both calls.
    fp->func_update(fp, 0);
    host->send_message(WM_FILTER_FILE_OPEN);
    EXPECT_EQ(ProcContext.filter, &other);
    ProcContext.filter = nullptr;
}

TEST_F(CallbackTest, CallbacksReadTheirOwnFiltersSettings) {
    // The current filter during func_proc is the callback's own: with
    // show_judgement on in the callback's filter, the table is drawn even
    // though the filter that was current before has it off.
    FILTER other = *fp;
    // These checks stand for a filter with show_judgement off. Drawing text twice therefore shows
    // that func_proc read fp's settings, not those of the filter that was current before.
    int other_checks[CHECK_COUNT] = {-1, -1, 0, 1, 1, 0, 0, 0};
    other.check = other_checks;
    ProcContext.filter = &other;
    fp->check[show_judgement] = 1;
    host->proc_frame(3);
    EXPECT_EQ(host->calls.draw_text, 2);
    ProcContext.filter = nullptr;
}

// An editor whose every function throws: no exception may reach it back.
struct ThrowingEditor {
    // Each static function fills one EXFUNC slot and throws, so every call a callback makes into
    // the editor fails.
    static BOOL is_saving(void*) { throw std::runtime_error("is_saving"); }
    static int frame_n(void*) { throw std::runtime_error("get_frame_n"); }
    static BOOL frame_size(void*, int*, int*) { throw std::runtime_error("get_frame_size"); }
    static BOOL frame_status(void*, int, FRAME_STATUS*) { throw std::runtime_error("get_frame_status"); }
    static BOOL window_update(FILTER*) { throw std::runtime_error("filter_window_update"); }
    static FILTER* filterp(int) { throw std::runtime_error("get_filterp"); }
    static void* source(void*, int, int) { throw std::runtime_error("get_ycp_source_cache"); }
    static void draw(PIXEL_YC*, int, int, char*, int, int, int, int, HFONT, int*, int*) {
        throw std::runtime_error("draw_text");
    }
};

TEST(CallbackWalls, NoExceptionLeavesACallback) {
    reset_session_state();
    EXFUNC exfunc = {};
    exfunc.is_saving = ThrowingEditor::is_saving;
    exfunc.get_frame_n = ThrowingEditor::frame_n;
    exfunc.get_frame_size = ThrowingEditor::frame_size;
    exfunc.get_frame_status = ThrowingEditor::frame_status;
    exfunc.filter_window_update = ThrowingEditor::window_update;
    exfunc.get_filterp = ThrowingEditor::filterp;
    exfunc.get_ycp_source_cache = ThrowingEditor::source;
    exfunc.draw_text = ThrowingEditor::draw;
    FILTER filter = *GetFilterTable();
    // The first two tracks are out of order, -30 above -32. func_update's rule therefore moves
    // both to the midpoint -31 before it calls the throwing window update.
    int track[TRACK_COUNT] = {-30, -32, 87, 2};
    int check[CHECK_COUNT] = {-1, -1, 0, 0, 1, 0, 0, 1};
    filter.track = track;
    filter.check = check;
    filter.exfunc = &exfunc;
    FILTER* fp = &filter;
    // This is a 64 by 48 picture for func_proc to edit. The editp pointer passed below is null
    // because every editor function throws anyway.
    std::vector<PIXEL_YC> image(64 * 48);
    FILTER_PROC_INFO fpip = {};
    fpip.ycp_edit = image.data();
    fpip.w = fpip.max_w = 64;
    fpip.h = fpip.max_h = 48;
    fpip.frame = 5;
    FILTER sentinel = {};
    ProcContext.filter = &sentinel;

    // The callbacks still return their normal results, and the saving flag still toggles, despite
    // the throws.
    EXPECT_EQ(fp->func_save_start(fp, 0, 20, nullptr), TRUE);
    EXPECT_TRUE(ProcContext.saving);
    EXPECT_EQ(fp->func_is_saveframe(fp, nullptr, 5, 5, 30, 0, 0), TRUE);  // keep the frame
    EXPECT_EQ(fp->func_proc(fp, &fpip), TRUE);
    EXPECT_EQ(fp->func_save_end(fp, nullptr), TRUE);
    EXPECT_FALSE(ProcContext.saving);
    EXPECT_EQ(fp->func_proc(fp, &fpip), TRUE);
    EXPECT_EQ(fp->func_update(fp, 0), TRUE);
    EXPECT_EQ(track[0], -31);  // the rule ran before the window update threw
    // A message whose handling threw returns FALSE, whether it is a frame-count update or the
    // clear button.
    EXPECT_EQ(fp->func_WndProc(nullptr, WM_FILTER_UPDATE, 0, 0, nullptr, fp), FALSE);
    EXPECT_EQ(fp->func_WndProc(nullptr, WM_COMMAND, MID_FILTER_BUTTON + clear_cache, 0, nullptr, fp), FALSE);
    EXPECT_EQ(ProcContext.filter, &sentinel);
    // No font is left alive even though draw_text threw partway through drawing.
    EXPECT_EQ(live_font_count(), 0);
    reset_session_state();
}

}  // namespace
