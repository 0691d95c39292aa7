// Whole editing and saving sessions as the editor runs them: save start,
// func_is_saveframe then func_proc for every kept frame, save end; previews
// in between.  What the sessions leave behind is checked: the kept frames,
// the published afs bytes, the judgement table and the caches.
#include <dirent.h>
#include <omp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "compare/metric_cache.h"
#include "decide/decision_service.h"
#include "overlay/judgement_display.h"
#include "plugin/filter_state.h"
#include "tests/session_support.h"

namespace {

class SessionTest : public ::testing::Test {
protected:
    InMemoryVideo video{64, 48};
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;

    void SetUp() override { open_video(60); }
    void TearDown() override {
        host.reset();
        reset_session_state();
    }

    // add_telecined_frames's clip, in a new session.
    void open_video(int frames, int repeat = 3, int new_first = -1, int new_last = -2) {
        host.reset();
        reset_session_state();
        video = InMemoryVideo(64, 48);
        add_telecined_frames(video, frames, repeat, new_first, new_last);
        host = std::make_unique<TestHost>(video);
        fp = host->install(GetFilterTable());
    }

    // The decision for edit frame m as the look-ahead of the latest session
    // saw it (recorded, so asking again changes nothing).
    int decision(int m) {
        if (m < 0) return 0;
        CurrentFilterScope scope(fp);
        return decide_frame(fp, host->editp(), m - ProcContext.save_first_frame, m, false);
    }

    // Byte n of the block after a save of s..e that kept `kept`: 0 unless
    // frame n - 1 was processed, else what the save's drops call for.
    static ::testing::AssertionResult published_as_due(const std::uint8_t* bytes, int n, int s, int e,
                                                       const std::vector<int>& kept) {
        const bool processed = std::find(kept.begin(), kept.end(), n - 1) != kept.end();
        const DueStatusByte due = processed ? due_status_byte(n, s, e, kept) : DueStatusByte{0, 0xFF};
        if ((bytes[n] & due.mask) == due.value) return ::testing::AssertionSuccess();
        char text[80];
        std::snprintf(text, sizeof text, "frame %d: byte 0x%02X, due 0x%02X under mask 0x%02X", n, bytes[n], due.value,
                      due.mask);
        return ::testing::AssertionFailure() << text;
    }

    // The judgement table drawn by the latest func_proc, or "" when none.
    std::string drawn_text() const {
        for (auto it = host->calls.texts.rbegin(); it != host->calls.texts.rend(); ++it)
            if (it->has_image) return it->text;
        return "";
    }
};

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST_F(SessionTest, SaveKeepsFourOfFiveAndPublishesEveryProcessedFramesSuccessor) {
    AfsBlockReader reader;
    std::vector<std::uint32_t> counts_seen;
    const std::vector<int> kept = host->save(0, 59, [&](int, const PIXEL_YC*) {
        ASSERT_TRUE(reader.open());
        counts_seen.push_back(reader->status_count);
    });
    ASSERT_TRUE(reader.is_open());
    EXPECT_FALSE(afs_block_exists()) << "the save's end closes the block";
    EXPECT_EQ(kept.size(), 48u);
    for (int g = 0; g < 60; g += 5) {
        int kept_in_group = 0;
        for (int j = 0; j < 5; ++j) kept_in_group += contains(kept, g + j);
        EXPECT_EQ(kept_in_group, 4) << "group from " << g;
    }
    // The editor's answers and the look-ahead agree.
    for (int f = 0; f < 60; ++f) EXPECT_EQ(decision(f), contains(kept, f) ? 1 : 0) << f;

    EXPECT_EQ(reader->first_frame, 0);
    EXPECT_EQ(counts_seen.front(), 59u);
    // Sized for frames 0 .. 58; the byte of frame 59 or 60 grows it once.
    const bool grown = contains(kept, 58) || contains(kept, 59);
    EXPECT_EQ(reader->status_count, grown ? 119u : 59u);
    ASSERT_EQ(reader.bytes(), filter_state().afs_server.status);
    for (int n = 0; n < static_cast<int>(reader->status_count); ++n)
        ASSERT_TRUE(published_as_due(reader.bytes(), n, 0, 59, kept));
    // Frame 0 is kept: frame 1's byte counts the frame before the video as dropped.
    ASSERT_TRUE(contains(kept, 0));
    EXPECT_EQ(reader.bytes()[1] & 0x01, 0x01);
    EXPECT_EQ(reader.bytes()[0], 0);
}

TEST_F(SessionTest, SaveOfFrames100To199) {
    open_video(200);
    AfsBlockReader reader;
    std::vector<std::uint32_t> counts;
    const std::vector<int> kept = host->save(100, 199, [&](int, const PIXEL_YC*) {
        ASSERT_TRUE(reader.open());
        counts.push_back(reader->status_count);
    });
    ASSERT_TRUE(contains(kept, 198)) << "the byte of frame 199 comes from processing frame 198";
    EXPECT_EQ(reader->first_frame, 100);
    EXPECT_EQ(counts.front(), 199u);
    EXPECT_EQ(reader->status_count, 399u);
    for (int n = 0; n <= 100; ++n) ASSERT_EQ(reader.bytes()[n], 0) << n;
    for (int n = 101; n <= 200; ++n) ASSERT_TRUE(published_as_due(reader.bytes(), n, 100, 199, kept));
    EXPECT_NE(reader.bytes()[199], 0);
    for (int n = 201; n < 399; ++n) ASSERT_EQ(reader.bytes()[n], 0) << n;
}

TEST_F(SessionTest, SecondSaveDiscardsTheFirstSavesBytes) {
    host->save(0, 59);
    ASSERT_NE(filter_state().afs_server.status[6], 0);
    AfsBlockReader reader;
    const std::vector<int> kept = host->save(20, 39, [&](int, const PIXEL_YC*) { reader.open(); });
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(reader->first_frame, 20);
    // Sized for frames 0 .. 38 at the start, grown once for frame 39 or 40.
    EXPECT_EQ(reader->status_count, contains(kept, 38) || contains(kept, 39) ? 79u : 39u);
    for (int n = 0; n <= 20; ++n) ASSERT_EQ(reader.bytes()[n], 0) << n;
    for (int n = 21; n < static_cast<int>(reader->status_count); ++n)
        ASSERT_TRUE(published_as_due(reader.bytes(), n, 20, 39, kept));
}

TEST_F(SessionTest, NothingIsPublishedWithTheBoxOff) {
    fp->check[afs_vfr] = 0;
    bool block_seen = false;
    const std::vector<int> kept = host->save(0, 29, [&](int, const PIXEL_YC*) { block_seen |= afs_block_exists(); });
    EXPECT_EQ(kept.size(), 24u);
    EXPECT_FALSE(block_seen);
    EXPECT_EQ(filter_state().afs_server.mapping, nullptr);
    EXPECT_TRUE(shown_messages().empty());
}

// The block cannot be created: one message, then the save goes on without
// the block, also when a later attempt would have worked; the next save tries
// again.
TEST_F(SessionTest, FailedBlockIsReportedOnceAndTheSaveGoesOnWithoutIt) {
    const std::vector<int> normal = host->save(0, 29);
    for (int failures : {1, 1000}) {
        forget_shown_messages();
        fail_next_mappings(failures);
        bool block_seen = false;
        const std::vector<int> kept =
            host->save(0, 29, [&](int, const PIXEL_YC*) { block_seen = block_seen || afs_block_exists(); });
        EXPECT_EQ(kept, normal) << failures;
        ASSERT_EQ(shown_messages().size(), 1u) << failures;
        EXPECT_EQ(shown_messages()[0].text, "Failed to initalise afs-server.\nContinue working without afs vfr mode.");
        EXPECT_EQ(shown_messages()[0].caption, "[auf] varnelo");
        EXPECT_FALSE(block_seen) << failures;
        EXPECT_EQ(filter_state().afs_server.mapping, nullptr);

        fail_next_mappings(0);
        forget_shown_messages();
        AfsBlockReader reader;
        host->save(0, 29, [&](int, const PIXEL_YC*) { reader.open(); });
        EXPECT_TRUE(reader.is_open()) << "the next save opens the block";
        EXPECT_TRUE(shown_messages().empty());
    }
}

// In groups without a repeat the panic rule drops a frame for the save; the
// published bytes must tell the writer of those drops too.
TEST_F(SessionTest, PublishedBytesFollowTheDropsOfGroupsWithoutRepeats) {
    for (int keep_cycle : {0, 1}) {
        open_video(60, 3, 20, 39);
        fp->check[keep_cycle_on_panic] = keep_cycle;
        AfsBlockReader reader;
        const std::vector<int> kept = host->save(0, 59, [&](int, const PIXEL_YC*) { reader.open(); });
        ASSERT_TRUE(reader.is_open());
        ASSERT_EQ(kept.size(), 48u) << "the stretch's groups drop one frame each too";
        std::set<int> panicking_groups;
        for (const auto& mark : DecisionCache.panic_marks)
            if (mark.first < 60) panicking_groups.insert(mark.first / 5);
        EXPECT_EQ(panicking_groups, (std::set<int>{4, 5, 6, 7})) << "the groups of the stretch";
        for (int n = 1; n < 60; ++n) EXPECT_TRUE(published_as_due(reader.bytes(), n, 0, 59, kept)) << keep_cycle;
    }
}

// Frame images that cannot be allocated during a save: the frames that
// cannot be judged are kept, as before, and the user is told once per save.
TEST_F(SessionTest, FrameImagesThatCannotBeMadeAreReportedOncePerSave) {
    const std::string text =
        "Not enough memory for the frame images (64 x 48 pixels each).\n"
        "Frames that cannot be judged are saved without dropping.";
    for (int failures : {1 << 30, 3}) {
        for (int round = 0; round < 2; ++round) {
            forget_shown_messages();
            failing_image_allocations = failures;
            const std::vector<int> kept = host->save(0, 29);
            if (failures > 100) {
                EXPECT_EQ(kept.size(), 30u) << "nothing judged, nothing dropped";
            }
            ASSERT_EQ(shown_messages().size(), 1u) << failures << " round " << round;
            EXPECT_EQ(shown_messages()[0].text, text);
            EXPECT_EQ(shown_messages()[0].caption, "[auf] varnelo");
        }
    }
    // Editing is not interrupted by a message box per shown frame.
    host->press_button(clear_cache);
    forget_shown_messages();
    failing_image_allocations = 1 << 30;
    host->proc_frame(5);
    EXPECT_EQ(fp->func_is_saveframe(fp, host->editp(), 7, 7, 30, 0, 0), TRUE);
    EXPECT_TRUE(shown_messages().empty());
    failing_image_allocations = 0;
    forget_shown_messages();
    host->save(0, 29);
    EXPECT_TRUE(shown_messages().empty()) << "a save with memory enough says nothing";
}

// A batch save starts before any frame was shown.  With pre_deinterlace off
// the source can be copied only once a func_proc has told the layout of the
// editor's pictures: until then no pair is measured, and the save drops what
// a save after a preview drops.
TEST_F(SessionTest, SaveBeforeAnyFrameWasShownDropsAsAfterAPreview) {
    for (int repeat : {2, 4}) {
        open_video(40, repeat);
        fp->check[pre_deinterlace] = 0;
        const std::vector<int> batch = host->save(0, 39);
        const std::map<int, double> batch_mse = MetricCache.mse;

        open_video(40, repeat);
        fp->check[pre_deinterlace] = 0;
        host->proc_frame(0);
        const std::vector<int> after_preview = host->save(0, 39);
        EXPECT_EQ(batch, after_preview) << "repeat " << repeat;
        EXPECT_EQ(batch_mse, MetricCache.mse) << "repeat " << repeat;
        // One of the two frames that show the same picture goes in every group.
        std::vector<int> dropped;
        for (int f = 0; f < 40; ++f)
            if (!contains(batch, f)) dropped.push_back(f);
        EXPECT_EQ(dropped.size(), 8u);
        for (int f : dropped) EXPECT_TRUE(f % 5 == repeat || f % 5 == repeat - 1) << f << ", repeat " << repeat;
    }
}

// The comparison region follows the picture size of the video open now: a
// small video after a large one is compared, not taken for repeats.
TEST_F(SessionTest, SmallVideoAfterALargeOneIsJudgedOnItsOwnMargins) {
    InMemoryVideo large(1920, 1080);
    large.add_frame(distinct_picture(1920, 1080, 1));
    host->set_video(large);
    host->send_message(WM_FILTER_FILE_OPEN);
    host->proc_frame(0);
    ASSERT_EQ(MetricCache.margin_left, 57);

    // The editor shows the first frame of the file it opens.
    host->set_video(video);
    host->send_message(WM_FILTER_FILE_OPEN);
    host->proc_frame(0);
    const std::vector<int> after_large = host->save(0, 39);
    EXPECT_EQ(MetricCache.margin_left, 1);
    EXPECT_EQ(MetricCache.margin_top, 1);
    EXPECT_GT(MetricCache.mse.at(0), 0.0);

    open_video(60);
    EXPECT_EQ(after_large, host->save(0, 39)) << "as in a load that saw only the small video";
}

TEST_F(SessionTest, SecondSaveStartsFromEmptyCachesWithItsOwnSaveIndices) {
    host->save(0, 59);
    ASSERT_FALSE(DecisionCache.group_marks.empty());
    fp->func_save_start(fp, 13, 52, host->editp());
    EXPECT_TRUE(DecisionCache.group_marks.empty());
    EXPECT_TRUE(DecisionCache.change_flags.empty());
    EXPECT_TRUE(MetricCache.mse.empty());
    fp->func_save_end(fp, host->editp());

    const std::vector<int> second = host->save(13, 52);
    const std::map<int, bool> second_marks = DecisionCache.group_marks;
    EXPECT_EQ(second_marks.begin()->first, 0) << "groups counted from the save's first frame";

    open_video(60);
    const std::vector<int> fresh = host->save(13, 52);
    EXPECT_EQ(second, fresh);
    EXPECT_EQ(second_marks, DecisionCache.group_marks);
}

TEST_F(SessionTest, PreviewAfterASaveUsesTheSavesIndices) {
    open_video(140);
    host->save(100, 139);
    host->press_button(clear_cache);
    fp->check[show_judgement] = 1;
    host->reset_calls();
    host->proc_frame(103);
    // Save index 3: the group of save indices 0 .. 4, edit frames 100 .. 104.
    for (int s = 0; s < 5; ++s) EXPECT_EQ(DecisionCache.group_marks.count(s), 1u) << s;
    EXPECT_EQ(DecisionCache.group_marks.count(100), 0u);
    EXPECT_EQ(DecisionCache.group_marks.count(103), 0u);
    const std::string text = drawn_text();
    const std::string drop_line = text.substr(text.find("DROP  :"), 18);
    EXPECT_EQ(drop_line[13], '[');
    EXPECT_EQ(drop_line[15], ']');
    // The table asks for the user's marks of edit frames 100 .. 104, last.
    const std::vector<int>& asked = host->calls.status_frames;
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<int>(asked.end() - 5, asked.end()), (std::vector<int>{100, 101, 102, 103, 104}));
}

TEST_F(SessionTest, FirstFrameAsksNothingBeforeTheVideo) {
    host->proc_frame(0);
    for (int f : host->calls.fetched_frames) EXPECT_GE(f, 0);
    ASSERT_FALSE(DecisionCache.group_marks.empty());
    EXPECT_GE(DecisionCache.group_marks.begin()->first, 0);
    EXPECT_GE(DecisionCache.change_flags.begin()->first, 0);
}

TEST_F(SessionTest, NoJudgingWhileEditing) {
    fp->check[no_judge_while_editing] = 1;
    fp->check[show_judgement] = 1;
    host->reset_calls();
    EXPECT_EQ(fp->func_is_saveframe(fp, host->editp(), 12, 12, 30, 0, 0), TRUE);
    EXPECT_EQ(host->calls.get_ycp_source_cache + host->calls.auto_filter + host->calls.get_frame_status +
                  host->calls.get_frame_size + host->calls.is_saving,
              0);

    host->proc_frame(12);
    EXPECT_EQ(host->calls.fetched_frames, std::vector<int>{12}) << "only the shown frame is prepared";
    EXPECT_TRUE(DecisionCache.group_marks.empty());
    EXPECT_TRUE(MetricCache.mse.empty());
    const std::string text = drawn_text();
    EXPECT_NE(text.find("DROP  : "), std::string::npos);
    EXPECT_NE(text.find(" / / / / /"), std::string::npos);
    EXPECT_EQ(text.find("except@"), std::string::npos);
    EXPECT_EQ(filter_state().afs_server.mapping, nullptr);
}

TEST_F(SessionTest, NoJudgingWhileEditingStillJudgesSaves) {
    const std::vector<int> judged = host->save(0, 39);
    open_video(60);
    fp->check[no_judge_while_editing] = 1;
    AfsBlockReader reader;
    const std::vector<int> kept = host->save(0, 39, [&](int, const PIXEL_YC*) { reader.open(); });
    EXPECT_EQ(kept, judged);
    EXPECT_EQ(kept.size(), 32u);
    ASSERT_TRUE(reader.is_open());
    for (int n = 1; n < 40; ++n) EXPECT_TRUE(published_as_due(reader.bytes(), n, 0, 39, kept));
}

TEST_F(SessionTest, TableIsDrawnWhileEditingAndNeverWhileSaving) {
    fp->check[show_judgement] = 1;
    host->reset_calls();
    host->save(0, 19);
    EXPECT_TRUE(host->calls.texts.empty());
    EXPECT_GT(host->calls.is_saving, 0);

    host->proc_frame(7);
    ASSERT_EQ(host->calls.texts.size(), 2u);
    EXPECT_FALSE(host->calls.texts[0].has_image);
    EXPECT_TRUE(host->calls.texts[1].has_image);
    CurrentFilterScope scope(fp);
    EXPECT_EQ(drawn_text(), judgement_text(filter_state().decision_cache, host->exfunc(), host->editp(), 7, 7));
    EXPECT_EQ(drawn_text().find("/"), std::string::npos) << "the shown group was judged";
}

TEST_F(SessionTest, ShownFrameIsDarkenedUnderTheTable) {
    fp->check[show_judgement] = 1;
    fp->check[pre_deinterlace] = 0;
    host->set_text_renderer(
        [](PIXEL_YC*, int, int, int, int, int, const char*, int, int, int, int, int* out_w, int* out_h) {
            if (out_w) *out_w = 20;
            if (out_h) *out_h = 10;
        });
    const LargeBuffer<PIXEL_YC>& shown = host->proc_frame(9);
    const PIXEL_YC* source = video.frame(9);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const PIXEL_YC& a = source[y * 64 + x];
            const PIXEL_YC& b = shown[static_cast<std::size_t>(y) * 64 + x];
            const bool inside = y >= 32 && y < 42 && x >= 32 && x < 52;
            ASSERT_EQ(b.y, inside ? a.y / 2 : a.y) << x << "," << y;
            ASSERT_EQ(b.cb, a.cb);
            ASSERT_EQ(b.cr, a.cr);
        }
    }
}

int process_threads() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

TEST_F(SessionTest, NoWorkerThreadOutlivesACallbackOutsideASave) {
    const int before = process_threads();
    host->proc_frame(4);
    EXPECT_EQ(process_threads(), before);
    int during = 0;
    host->save(0, 29, [&](int, const PIXEL_YC*) { during = std::max(during, process_threads()); });
    EXPECT_EQ(process_threads(), before);
    if (omp_get_num_procs() > 1) {
        EXPECT_GT(during, before) << "the workers stay for the whole save";
    }
}

}  // namespace
