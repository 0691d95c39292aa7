// The in-memory editor host: its editor functions, its "自動" filter and its
// drivers, checked with a small recording plug-in and with ours.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "media/interrupt.h"

namespace {

// A plug-in that records every callback and asks the host what a real one
// would: its func_proc writes the source picture with luma + 1.
struct Recorder {
    // Each callback appends one line here, and tests compare the whole sequence, so both the order
    // and the exact wording of each line matter.
    std::vector<std::string> calls;
    // statuses gets the status argument of each func_update call, in call order.
    std::vector<int> saveno, frames, statuses;
    // What is_saving answered from inside each callback: TRUE throughout a save, FALSE for a lone
    // proc_frame.
    std::vector<BOOL> saving_seen;
    // A copy of the last record; its pointers still point into the host's buffers.
    FILTER_PROC_INFO last_info{};
    // rec_save_start returns this; FALSE makes the host stop before asking about any frame.
    BOOL start_result = TRUE;
    // With 2, save indices 2, 7, 12 and so on are refused, whatever the drop marks say.
    int drop_position = 2;  // saveno % 5 dropped by func_is_saveframe
    // Set by rec_wndproc so tests can check what a button press or a message delivered.
    UINT last_message = 0;
    WPARAM last_wparam = 0;
    void* last_editp = nullptr;
} rec;

// Copies the source picture over all max_w x max_h entries with luma raised by one, so each output
// pixel shows both its origin and that func_proc ran. With no source picture it writes nothing.
// Worked example: frame 5, pixel (3, 1) of an 8-wide picture has luma 5000 + 3 + 3 = 5006 and
// comes out as 5007.
BOOL rec_proc(FILTER* fp, FILTER_PROC_INFO* fpip) {
    rec.calls.push_back("proc " + std::to_string(fpip->frame));
    rec.last_info = *fpip;
    // Asked through the host's own table, as a real plug-in would ask.
    rec.saving_seen.push_back(fp->exfunc->is_saving(fpip->editp));
    const auto* src = static_cast<const PIXEL_YC*>(fp->exfunc->get_ycp_source_cache(fpip->editp, fpip->frame, 0));
    for (int i = 0; src && i < fpip->max_w * fpip->max_h; ++i) {
        fpip->ycp_edit[i] = src[i];
        fpip->ycp_edit[i].y += 1;
    }
    return TRUE;
}
// Logs the requested range, and its answer decides whether the save goes on.
BOOL rec_save_start(FILTER* fp, int s, int e, void* editp) {
    rec.calls.push_back("start " + std::to_string(s) + " " + std::to_string(e));
    rec.saving_seen.push_back(fp->exfunc->is_saving(editp));
    return rec.start_result;
}
BOOL rec_save_end(FILTER* fp, void* editp) {
    rec.calls.push_back("end");
    rec.saving_seen.push_back(fp->exfunc->is_saving(editp));
    return TRUE;
}
// Logs every argument as one line, so "ask 1 4 30 4 0" shows that save index 1 is edit frame 4
// carrying edit flag 4 at 30 fps. The answer depends only on saveno, so a frame with a drop mark
// is still kept when this returns TRUE.
BOOL rec_is_saveframe(FILTER* fp, void* editp, int saveno, int frame, int fps, int edit_flag, int inter) {
    rec.calls.push_back("ask " + std::to_string(saveno) + " " + std::to_string(frame) + " " + std::to_string(fps) +
                        " " + std::to_string(edit_flag) + " " + std::to_string(inter));
    rec.saving_seen.push_back(fp->exfunc->is_saving(editp));
    return saveno % 5 != rec.drop_position;
}
// Logs track[0] and check[1] as they are at notification, which shows the host wrote the new value
// before calling.
BOOL rec_update(FILTER* fp, int status) {
    rec.statuses.push_back(status);
    rec.calls.push_back("update " + std::to_string(fp->track[0]) + " " + std::to_string(fp->check[1]));
    return TRUE;
}
// Keeps only the last message; the window handle and lparam are ignored.
BOOL rec_wndproc(HWND, UINT message, WPARAM wparam, LPARAM, void* editp, FILTER*) {
    rec.last_message = message;
    rec.last_wparam = wparam;
    rec.last_editp = editp;
    return TRUE;
}

// Non-const arrays, because the table holds plain pointers to them. The host must copy them: a
// write through fp->track must leave rec_track_default unchanged.
char rec_name[] = "recorder";
int rec_track_default[2] = {5, -7};
int rec_check_default[3] = {-1, 0, 1};

// Resets rec as well, so each fixture built from this table starts with an empty record.
FILTER_DLL recorder_table() {
    rec = Recorder{};
    FILTER_DLL t{};
    t.name = rec_name;
    // Each count has to match the length of its defaults array, because the host reads that many
    // values.
    t.track_n = 2;
    t.track_default = rec_track_default;
    t.check_n = 3;
    t.check_default = rec_check_default;
    t.func_proc = rec_proc;
    t.func_update = rec_update;
    t.func_WndProc = rec_wndproc;
    t.func_save_start = rec_save_start;
    t.func_save_end = rec_save_end;
    t.func_is_saveframe = rec_is_saveframe;
    return t;
}

// An 8 x 4 video of 12 frames, where frame i has luma seed 1000 i, so pixel (x, y) of frame i has
// luma 1000 i + x + 3 y.
struct HostTest : ::testing::Test {
    InMemoryVideo video{8, 4};
    FILTER_DLL table = recorder_table();
    void SetUp() override {
        // Clears state a previous test left in the plug-in, before any host is built.
        reset_plugin_state();
        add_numbered_frames(video, 12);
    }
};

TEST_F(HostTest, InstalledFilterOwnsItsSettingsAndReachesTheHost) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    ASSERT_NE(fp, nullptr);
    EXPECT_NE(fp, &table);
    EXPECT_EQ(fp->exfunc, host.exfunc());
    ASSERT_NE(fp->track, nullptr);
    ASSERT_NE(fp->check, nullptr);
    EXPECT_EQ(std::vector<int>(fp->track, fp->track + 2), (std::vector<int>{5, -7}));
    EXPECT_EQ(std::vector<int>(fp->check, fp->check + 3), (std::vector<int>{-1, 0, 1}));
    fp->track[0] = 99;
    EXPECT_EQ(rec_track_default[0], 5) << "the host's values are its own copy";
    // The installed filter is a separate object: the table's track pointer stays null while
    // fp->track gets the host's copy.
    EXPECT_EQ(table.track, nullptr) << "the plug-in's table is left alone";
    EXPECT_EQ(host.plugin(), fp);
}

TEST_F(HostTest, FilterListHoldsDecoysThenAutoThenThePlugin) {
    TestHostOptions options;
    options.decoy_filters = {"first", "\x8E\xA9"};  // the second is a prefix of "自動"
    TestHost host(video, options);
    FILTER* fp = host.install(&table);
    std::vector<FILTER*> list;
    // list[k] holds get_filterp(k - 1). The decoys take indices 0 and 1, "自動" index 2 and the
    // plug-in index 3, and both -1 and 4 give null.
    for (int i = -1; i <= 4; ++i) list.push_back(host.exfunc()->get_filterp(i));
    EXPECT_EQ(host.calls.get_filterp, 6);
    EXPECT_EQ(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    EXPECT_STREQ(list[1]->name, "first");
    ASSERT_NE(list[2], nullptr);
    EXPECT_STREQ(list[2]->name, "\x8E\xA9");
    ASSERT_NE(list[3], nullptr);
    EXPECT_STREQ(list[3]->name, "\x8E\xA9\x93\xAE");
    EXPECT_NE(list[3]->func_proc, nullptr);
    EXPECT_EQ(list[4], fp);
    EXPECT_EQ(list[5], nullptr);
}

TEST_F(HostTest, HostWithoutAutoFilterListsOnlyThePlugin) {
    TestHostOptions options;
    options.with_auto_filter = false;
    TestHost host(video, options);
    FILTER* fp = host.install(&table);
    EXPECT_EQ(host.exfunc()->get_filterp(0), fp);
    EXPECT_EQ(host.exfunc()->get_filterp(1), nullptr);
}

// The source cache is laid out at max_w x max_h rather than at the picture's size. Pixels beyond
// the 8 x 4 picture read as zero.
TEST_F(HostTest, SourceCacheGivesTheBufferSizedPictureOrNullOutsideTheVideo) {
    TestHostOptions options;
    options.max_w = 10;
    options.max_h = 5;
    TestHost host(video, options);
    EXFUNC* ex = host.exfunc();
    const auto* image = static_cast<const PIXEL_YC*>(ex->get_ycp_source_cache(host.editp(), 3, 0));
    ASSERT_NE(image, nullptr);
    const std::vector<PIXEL_YC> picture = numbered_picture(8, 4, 3000);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 10; ++x) {
            const PIXEL_YC p = image[y * 10 + x];
            const PIXEL_YC want = x < 8 && y < 4 ? picture[y * 8 + x] : PIXEL_YC{0, 0, 0};
            EXPECT_EQ(std::vector<int>({p.y, p.cb, p.cr}), std::vector<int>({want.y, want.cb, want.cr}))
                << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(ex->get_ycp_source_cache(host.editp(), -1, 0), nullptr);
    EXPECT_EQ(ex->get_ycp_source_cache(host.editp(), 12, 0), nullptr);
    EXPECT_NE(ex->get_ycp_source_cache(host.editp(), 11, 0), nullptr);
    // Calls that fail are counted and logged too: four calls, two of them outside the video.
    EXPECT_EQ(host.calls.get_ycp_source_cache, 4);
    EXPECT_EQ(host.calls.source_frames, (std::vector<int>{3, -1, 12, 11}));
    EXPECT_EQ(host.calls.bad_editp, 0);
}

TEST_F(HostTest, SourceBuffersStayValidForRecentFramesAndKeepTheirSize) {
    TestHostOptions options;
    // Only two frames are held at a time, and the least recently used one is reused. After 1, 2,
    // 1, 5 it is frame 2's buffer that goes, so a still shows frame 1.
    options.source_buffers = 2;
    TestHost host(video, options);
    const PIXEL_YC* a = host.source_image(1);
    const PIXEL_YC* b = host.source_image(2);
    EXPECT_EQ(host.source_image(1), a) << "a recent frame is not copied again";
    EXPECT_EQ(seed_of(a), 1000);
    EXPECT_EQ(seed_of(b), 2000);
    EXPECT_EQ(seed_of(host.source_image(5)), 5000);
    EXPECT_EQ(seed_of(a), 1000) << "frame 1 was used more recently than frame 2";
}

TEST_F(HostTest, ForeignEditHandleFailsEveryEditorFunction) {
    TestHost host(video);
    EXFUNC* ex = host.exfunc();
    int other = 0;
    int w = -5, h = -5;
    FRAME_STATUS fs{};
    EXPECT_EQ(ex->get_ycp_source_cache(&other, 0, 0), nullptr);
    EXPECT_EQ(ex->get_ycp_source_cache(nullptr, 0, 0), nullptr);
    EXPECT_EQ(ex->get_frame_n(&other), 0);
    EXPECT_FALSE(ex->get_frame_size(&other, &w, &h));
    EXPECT_FALSE(ex->get_frame_status(&other, 0, &fs));
    // Each of the five calls counts as a bad handle, including the null one, and a failed
    // get_frame_size leaves w and h as they were.
    EXPECT_EQ(host.calls.bad_editp, 5);
    EXPECT_EQ(w, -5);
}

TEST_F(HostTest, FrameStatusCarriesTheDropMarkInsideTheVideoOnly) {
    TestHost host(video);
    EXFUNC* ex = host.exfunc();
    host.set_edit_flag(4, EDIT_FRAME_KEYFRAME);
    // A drop mark adds its bit to the frame's edit flag, and clearing it takes only that bit away
    // again (frame 6 ends at 0).
    host.set_drop_mark(4, true);
    host.set_drop_mark(6, true);
    host.set_drop_mark(6, false);
    FRAME_STATUS fs{};
    ASSERT_TRUE(ex->get_frame_status(host.editp(), 4, &fs));
    EXPECT_EQ(fs.edit_flag, EDIT_FRAME_KEYFRAME | EDIT_FRAME_DEL_FRAME);
    ASSERT_TRUE(ex->get_frame_status(host.editp(), 6, &fs));
    EXPECT_EQ(fs.edit_flag, 0);
    EXPECT_FALSE(ex->get_frame_status(host.editp(), 12, &fs));
    EXPECT_FALSE(ex->get_frame_status(host.editp(), -1, &fs));
    // Makes every status call fail, even for frames inside the video, while still logging the
    // frame asked for.
    host.set_frame_status_fails(true);
    EXPECT_FALSE(ex->get_frame_status(host.editp(), 4, &fs));
    EXPECT_EQ(host.calls.get_frame_status, 5);
    EXPECT_EQ(host.calls.status_frames, (std::vector<int>{4, 6, 12, -1, 4}));
}

TEST_F(HostTest, FrameSizeAndCountFollowTheVideoUnlessSetOtherwise) {
    TestHost host(video);
    EXFUNC* ex = host.exfunc();
    int w = 0, h = 0;
    ASSERT_TRUE(ex->get_frame_size(host.editp(), &w, &h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(8, 4));
    // The reported size overrides the video's real size, even when it is unusable.
    host.set_reported_frame_size(std::make_pair(-3, 0));
    ASSERT_TRUE(ex->get_frame_size(host.editp(), &w, &h));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(-3, 0));
    EXPECT_EQ(ex->get_frame_n(host.editp()), 12);
    InMemoryVideo longer(16, 2);
    add_numbered_frames(longer, 20);
    // Swapping the video changes both the frame count and the geometry the host reports.
    host.set_video(longer);
    EXPECT_EQ(ex->get_frame_n(host.editp()), 20);
    EXPECT_EQ(host.geometry().w, 16);
    EXPECT_EQ(host.geometry().max_h, 2);
    EXPECT_EQ(host.calls.get_frame_size, 2);
    EXPECT_EQ(host.calls.get_frame_n, 2);
}

// The "自動" filter as the frame source calls it: a record of its own buffer.
struct AutoFilterTest : HostTest {
    // Filled with 7 before each call, so any pixel the filter leaves untouched still reads 7.
    std::vector<PIXEL_YC> buffer;
    // guard adds that many extra pixels past max_w x max_h, so a write beyond the record's buffer
    // becomes visible instead of corrupting memory.
    FILTER_PROC_INFO record(TestHost& host, int frame, int w, int h, int max_w, int max_h, int guard = 0) {
        buffer.assign(static_cast<std::size_t>(max_w * max_h + guard), PIXEL_YC{7, 7, 7});
        FILTER_PROC_INFO info{};
        info.ycp_edit = buffer.data();
        info.w = w;
        info.h = h;
        info.max_w = max_w;
        info.max_h = max_h;
        info.frame = frame;
        info.editp = host.editp();
        return info;
    }
    // Index 0 is "自動" only because these hosts have no decoy filters.
    static FILTER* auto_filter(TestHost& host) { return host.exfunc()->get_filterp(0); }
};

TEST_F(AutoFilterTest, WritesThePictureIntoTheRecordsStrideAndNothingElse) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    // Record stride 11 and height 6 around an 8 x 4 picture: only the top-left 8 x 4 block is
    // written, row by row at stride 11.
    FILTER_PROC_INFO info = record(host, 2, 8, 4, 11, 6);
    ASSERT_TRUE(auto_filter(host)->func_proc(fp, &info));
    const std::vector<PIXEL_YC> picture = numbered_picture(8, 4, 2000);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(buffer[y * 11 + x].y, x < 8 && y < 4 ? picture[y * 8 + x].y : 7) << x << "," << y;
    ASSERT_EQ(host.calls.auto_calls.size(), 1u);
    EXPECT_EQ(host.calls.auto_calls[0].fp, fp);
    EXPECT_EQ(host.calls.auto_calls[0].frame, 2);
    EXPECT_EQ(host.calls.fetched_frames, (std::vector<int>{2}));
    // The picture comes from the host's fetch path, so the source cache count stays at 0.
    EXPECT_EQ(host.calls.get_ycp_source_cache, 0) << "the filter reads the source itself";
}

TEST_F(AutoFilterTest, FrameOutsideTheVideoOrForeignHandleGivesBlack) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    for (int frame : {12, -1, 500}) {
        FILTER_PROC_INFO info = record(host, frame, 8, 4, 8, 4);
        ASSERT_TRUE(auto_filter(host)->func_proc(fp, &info));
        for (const PIXEL_YC& p : buffer) EXPECT_EQ(std::vector<int>({p.y, p.cb, p.cr}), std::vector<int>({0, 0, 0}));
    }
    FILTER_PROC_INFO info = record(host, 3, 8, 4, 8, 4);
    // A null handle is treated like a foreign one: the host counts it as a bad handle and the
    // picture comes out black.
    info.editp = nullptr;
    ASSERT_TRUE(auto_filter(host)->func_proc(fp, &info));
    EXPECT_EQ(buffer[5].y, 0);
    EXPECT_EQ(host.calls.bad_editp, 1);
}

TEST_F(AutoFilterTest, UnsoundRecordsNeverWriteOutsideTheBuffer) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    struct Case {
        int w, h, max_w, max_h;
    } cases[] = {{8, 4, 5, 3}, {20, 20, 8, 4}, {0, 4, 8, 4}, {-8, 4, 8, 4}, {8, 4, -1, 4}, {8, 4, 8, 0}};
    for (const Case& c : cases) {
        // Negative sizes are clamped when the buffer is allocated, but the record then receives
        // the raw values back, so the filter itself sees them.
        const int pixels = std::max(c.max_w, 0) * std::max(c.max_h, 0);
        FILTER_PROC_INFO info = record(host, 1, c.w, c.h, std::max(c.max_w, 0), std::max(c.max_h, 0), 16);
        info.max_w = c.max_w;
        info.max_h = c.max_h;
        ASSERT_TRUE(auto_filter(host)->func_proc(fp, &info));
        // Only the guard pixels past max_w x max_h are checked; what lands inside the buffer may
        // vary from case to case.
        for (std::size_t i = static_cast<std::size_t>(pixels); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i].y, 7) << "wrote past the buffer for " << c.w << "x" << c.h << " in " << c.max_w << "x"
                                      << c.max_h;
    }
    FILTER_PROC_INFO info = record(host, 1, 8, 4, 5, 3);
    auto_filter(host)->func_proc(fp, &info);
    // An 8-wide source written into a 5-wide stride keeps its columns, so buffer[5] holds pixel
    // (0, 1) of frame 1: 1000 + 0 + 3.
    EXPECT_EQ(buffer[5].y, 1000 + 3) << "row 1 of a 5-pixel stride starts with source pixel (0, 1)";
}

TEST_F(AutoFilterTest, DeinterlacerHookMakesThePicture) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    int seen_w = 0, seen_h = 0, seen_src_stride = 0, seen_dst_stride = 0;
    host.set_deinterlacer([&](const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h) {
        seen_w = w, seen_h = h, seen_src_stride = src_stride, seen_dst_stride = dst_stride;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                dst[y * dst_stride + x] = PIXEL_YC{static_cast<std::int16_t>(-src[y * src_stride + x].y), 0, 0};
    });
    FILTER_PROC_INFO info = record(host, 4, 6, 3, 9, 3);
    ASSERT_TRUE(auto_filter(host)->func_proc(fp, &info));
    // The hook receives the record's w and h, the video's width 8 as source stride and the
    // record's max_w 9 as destination stride.
    EXPECT_EQ(std::vector<int>({seen_w, seen_h, seen_src_stride, seen_dst_stride}), std::vector<int>({6, 3, 8, 9}));
    // Row 1, column 2 of frame 4 is 4000 + 2 + 3, negated by the hook. buffer[6] lies past w = 6
    // and keeps its 7.
    EXPECT_EQ(buffer[9 + 2].y, -(4000 + 2 + 3));
    EXPECT_EQ(buffer[6].y, 7);
    // An empty hook restores the plain copy.
    host.set_deinterlacer({});
    info = record(host, 4, 6, 3, 9, 3);
    auto_filter(host)->func_proc(fp, &info);
    EXPECT_EQ(buffer[9 + 2].y, 4000 + 2 + 3);
}

// An exception inside "自動" stays inside it: the call answers FALSE with a
// black picture (never an unfilled one), and the host keeps the first
// failure, naming the frame, for the run to report.
TEST_F(AutoFilterTest, AFailureInsideIsKeptFirstAndLeavesABlackPicture) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    EXPECT_EQ(host.auto_filter_error(), "");
    int calls = 0;
    host.set_deinterlacer([&](const PIXEL_YC*, int, PIXEL_YC*, int, int, int) {
        // The first call throws a std::exception with a message, the second std::bad_alloc. Only
        // the first failure's text should survive in auto_filter_error.
        if (++calls == 1) throw std::runtime_error("the first fault");
        throw std::bad_alloc();
    });
    for (int frame : {4, 5}) {
        FILTER_PROC_INFO info = record(host, frame, 6, 3, 9, 3);
        EXPECT_FALSE(auto_filter(host)->func_proc(fp, &info));
        // Only the w x h region is checked for black; pixels past w in each stride are not checked
        // here.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(buffer[y * 9 + x].y, 0) << x << "," << y;
    }
    EXPECT_EQ(calls, 2);
    const std::string error = host.auto_filter_error();
    EXPECT_NE(error.find("frame 4"), std::string::npos) << error;
    EXPECT_NE(error.find("the first fault"), std::string::npos) << error;
}

// While an interrupt is pending "自動" makes no picture: the plug-in may ask
// for a dozen more while it ends its decision, each most of a second's work
// at 8192 x 8192.  The caller still gets a black one, and the run a failure
// that names the interrupt.
TEST_F(AutoFilterTest, APendingInterruptMakesNoPictureAndLeavesABlackOne) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    int made = 0;
    host.set_deinterlacer([&](const PIXEL_YC*, int, PIXEL_YC*, int, int, int) { ++made; });
    // The interrupt is cleared right after the one call, so it cannot reach later calls or later
    // tests.
    request_interrupt();
    FILTER_PROC_INFO info = record(host, 4, 6, 3, 9, 3);
    const BOOL answer = auto_filter(host)->func_proc(fp, &info);
    clear_interrupt();
    EXPECT_FALSE(answer);
    EXPECT_EQ(made, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(buffer[y * 9 + x].y, 0) << x << "," << y;
    EXPECT_EQ(host.auto_filter_error(), "frame 4: interrupted");
    info = record(host, 5, 6, 3, 9, 3);
    // Once cleared, pictures are made again: the hook runs for frame 5 only, so made becomes 1.
    EXPECT_TRUE(auto_filter(host)->func_proc(fp, &info)) << "a later run's pictures are made again";
    EXPECT_EQ(made, 1);
}

TEST_F(HostTest, ProcFrameHandsTheHostsBuffersToFuncProc) {
    TestHostOptions options;
    options.max_w = 10;
    options.max_h = 6;
    TestHost host(video, options);
    FILTER* fp = host.install(&table);
    // The returned buffer is the one the host passed as ycp_edit, sized max_w x max_h = 60.
    const LargeBuffer<PIXEL_YC>& out = host.proc_frame(5);
    EXPECT_TRUE(host.last_proc_result());
    const FILTER_PROC_INFO& info = rec.last_info;
    EXPECT_EQ(std::vector<int>({info.w, info.h, info.max_w, info.max_h, info.frame, info.frame_n}),
              std::vector<int>({8, 4, 10, 6, 5, 12}));
    EXPECT_EQ(info.editp, host.editp());
    EXPECT_EQ(info.ycp_edit, out.data());
    ASSERT_NE(info.ycp_temp, nullptr);
    EXPECT_NE(info.ycp_temp, info.ycp_edit);
    // ycp_temp is a separate buffer, still holding the host's stale marker up to its last pixel,
    // index 59.
    EXPECT_EQ(info.ycp_temp[59].y, HOST_STALE_PIXEL.y);
    ASSERT_EQ(out.size(), 60u);
    // Pixel (3, 1) of frame 5 lies at 10 + 3 in the 10-wide buffer: 5000 + 3 + 3, plus one from
    // rec_proc.
    EXPECT_EQ(out[10 + 3].y, 5000 + 3 + 3 + 1);
    EXPECT_EQ(rec.saving_seen, (std::vector<BOOL>{FALSE}));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"proc 5"}));
    (void)fp;
}

// Save indices count from 0 at the first frame of the range, so saveno 2 is frame 5. The recorder
// refuses it, while frame 4, though drop-marked, is kept.
TEST_F(HostTest, SaveAsksEveryFrameAndProcessesTheKeptOnes) {
    TestHost host(video);
    host.install(&table);
    host.set_drop_mark(4, true);
    std::vector<int> written;
    std::vector<int> written_y;
    const std::vector<int> kept = host.save(3, 9, [&](int frame, const PIXEL_YC* image) {
        written.push_back(frame);
        written_y.push_back(image[0].y);
    });
    EXPECT_EQ(kept, (std::vector<int>{3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(written, kept);
    // Each value is the frame's seed plus one at pixel (0, 0): rec_proc's output reached the
    // writer.
    EXPECT_EQ(written_y, (std::vector<int>{3001, 4001, 6001, 7001, 8001, 9001}));
    const std::vector<std::string> want = {
        "start 3 9",      "ask 0 3 30 0 0", "proc 3",         "ask 1 4 30 4 0", "proc 4",
        "ask 2 5 30 0 0", "ask 3 6 30 0 0", "proc 6",         "ask 4 7 30 0 0", "proc 7",
        "ask 5 8 30 0 0", "proc 8",         "ask 6 9 30 0 0", "proc 9",         "end"};
    EXPECT_EQ(rec.calls, want);
    // Every callback during the save saw is_saving TRUE, and once it ends the host and its table
    // both report FALSE.
    for (BOOL s : rec.saving_seen) EXPECT_TRUE(s);
    EXPECT_FALSE(host.saving());
    EXPECT_FALSE(host.exfunc()->is_saving(host.editp()));
}

TEST_F(HostTest, RefusedSaveStartSavesNothing) {
    TestHost host(video);
    host.install(&table);
    rec.start_result = FALSE;
    EXPECT_TRUE(host.save(0, 11).empty());
    // A refused start ends the save at once: no ask, no proc and no "end".
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"start 0 11"}));
    EXPECT_FALSE(host.saving());
}

TEST_F(HostTest, SettingChangesWriteThenNotify) {
    TestHost host(video);
    FILTER* fp = host.install(&table);
    EXPECT_TRUE(host.set_track(0, -12));
    EXPECT_TRUE(host.set_check(1, 1));
    EXPECT_FALSE(host.set_track(2, 1)) << "index past the track bars";
    EXPECT_FALSE(host.set_check(-1, 1));
    // A track change reports FILTER_UPDATE_STATUS_TRACK, while a check change reports
    // FILTER_UPDATE_STATUS_CHECK plus the index of the box. Indices out of range are refused
    // without any callback.
    EXPECT_EQ(rec.statuses, (std::vector<int>{FILTER_UPDATE_STATUS_TRACK, FILTER_UPDATE_STATUS_CHECK + 1}));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"update -12 0", "update -12 1"}));
    EXPECT_EQ(fp->track[0], -12);
    EXPECT_TRUE(host.press_button(1));
    EXPECT_EQ(rec.last_message, WM_COMMAND);
    // A button press arrives as WM_COMMAND with MID_FILTER_BUTTON plus the button's index.
    EXPECT_EQ(rec.last_wparam, static_cast<WPARAM>(MID_FILTER_BUTTON + 1));
    EXPECT_EQ(rec.last_editp, host.editp());
    EXPECT_TRUE(host.send_message(WM_FILTER_FILE_OPEN));
    EXPECT_EQ(rec.last_message, WM_FILTER_FILE_OPEN);
}

TEST_F(HostTest, DrawTextIsRecordedAndMeasured) {
    TestHost host(video);
    EXFUNC* ex = host.exfunc();
    char text[] = "ab|=";
    int w = 0, h = 0;
    // Without an image the call only measures: four characters give 32 x 16, and the call is still
    // recorded.
    ex->draw_text(nullptr, 0, 0, text, 0, 0, 0, 0, nullptr, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(32, 16));
    PIXEL_YC image[32];
    ex->draw_text(image, 3, 4, text, 255, 128, 0, 2, nullptr, nullptr, nullptr);
    ASSERT_EQ(host.calls.texts.size(), 2u);
    EXPECT_FALSE(host.calls.texts[0].has_image);
    EXPECT_TRUE(host.calls.texts[1].has_image);
    EXPECT_EQ(host.calls.texts[1].text, "ab|=");
    EXPECT_EQ(std::vector<int>({host.calls.texts[1].x, host.calls.texts[1].y, host.calls.texts[1].r,
                                host.calls.texts[1].g, host.calls.texts[1].tr}),
              std::vector<int>({3, 4, 255, 128, 2}));
    EXPECT_EQ(host.calls.draw_text, 2);
}

TEST_F(HostTest, TextRendererGetsTheHostsGeometry) {
    TestHostOptions options;
    options.max_w = 12;
    TestHost host(video, options);
    std::vector<int> seen;
    host.set_text_renderer([&](PIXEL_YC* ycp, int max_w, int w, int h, int x, int y, const char* text, int r, int, int,
                               int, int* out_w, int* out_h) {
        seen = {ycp != nullptr, max_w, w, h, x, y, static_cast<int>(std::strlen(text)), r};
        if (out_w) *out_w = 77;
        if (out_h) *out_h = 9;
    });
    char text[] = "xyz";
    int w = 0, h = 0;
    PIXEL_YC image[48];
    host.exfunc()->draw_text(image, 1, 2, text, 200, 0, 0, 0, nullptr, &w, &h);
    EXPECT_EQ(seen, (std::vector<int>{1, 12, 8, 4, 1, 2, 3, 200}));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(77, 9));
    EXPECT_EQ(host.calls.draw_text, 1);
}

TEST_F(HostTest, CurrentHostIsTheLatestAliveOne) {
    EXPECT_EQ(EditorHost::current(), nullptr);
    {
        TestHost a(video);
        EXPECT_EQ(EditorHost::current(), &a);
        {
            TestHost b(video);
            EXPECT_EQ(EditorHost::current(), &b);
            // Calls are counted on whichever host is current, so a's call lands on a's counters
            // and b's stay at 0.
            a.make_current();
            EXPECT_EQ(a.exfunc()->get_frame_n(a.editp()), 12);
            EXPECT_EQ(a.calls.get_frame_n, 1);
            EXPECT_EQ(b.calls.get_frame_n, 0);
        }
        EXPECT_EQ(EditorHost::current(), &a) << "destroying another host keeps the current one";
        { TestHost c(video); }
        EXPECT_EQ(EditorHost::current(), nullptr);
    }
    EXPECT_EQ(EditorHost::current(), nullptr);
}

TEST_F(HostTest, OurPluginSavesThroughTheHost) {
    InMemoryVideo clip(64, 48);
    add_numbered_frames(clip, 15);
    TestHost host(clip);
    FILTER* fp = host.install(GetFilterTable());
    ASSERT_NE(fp, nullptr);
    EXPECT_STREQ(fp->name, "Varnelo");
    // The plug-in's own track defaults must arrive as the host's copy.
    EXPECT_EQ(std::vector<int>(fp->track, fp->track + 4), (std::vector<int>{-44, -32, 87, 2}));
    int images = 0;
    const std::vector<int> kept = host.save(0, 14, [&](int, const PIXEL_YC* image) { images += image != nullptr; });
    // Of 15 frames saved in groups of five, one per group is dropped, leaving 12, and each of them
    // is handed over with a picture.
    EXPECT_EQ(kept.size(), 12u) << "four of every five frames";
    EXPECT_EQ(images, 12);
    EXPECT_EQ(host.calls.auto_filter > 0, true);
    // After the save the plug-in no longer thinks it is saving, and it showed no message along the
    // way.
    EXPECT_FALSE(ProcContext.saving);
    EXPECT_TRUE(shown_messages().empty());
}

}  // namespace
