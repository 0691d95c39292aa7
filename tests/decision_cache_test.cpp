// The decision cache: group numbering on save indices and the two clearing
// operations that reach every cache of the program.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "compare/frame_cache.h"
#include "compare/metric_cache.h"
#include "host_fixture.h"

namespace {

// The cases pin down truncating division: save index 7 gives 7 % 5 = 2, with the group starting at
// 5. A negative index rounds toward zero, so -7 gives position -2 and start -5, and -1 to -4 share
// group start 0 with 0 to 4.
TEST(GroupNumberingTest, TruncatingDivisionAlignsGroupsOnTheSaveStart) {
    struct Case {
        int saveno, pos, start;
    } cases[] = {
        {0, 0, 0},   {4, 4, 0},   {5, 0, 5},   {7, 2, 5},    {14, 4, 10},   {-1, -1, 0},
        {-3, -3, 0}, {-4, -4, 0}, {-5, 0, -5}, {-7, -2, -5}, {-10, 0, -10}, {-11, -1, -10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(group_pos(c.saveno), c.pos) << "save index " << c.saveno;
        EXPECT_EQ(group_start(c.saveno), c.start) << "save index " << c.saveno;
    }
}

// Builds a ten-frame video, installs the filter, measures pairs 0 and 1, and puts one entry into
// each decision map, so each test starts with something in every cache.
struct DecisionCacheTest : ::testing::Test {
    InMemoryVideo video{64, 48};
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;
    std::unique_ptr<CurrentFilterScope> scope;

    void SetUp() override {
        reset_plugin_state();
        add_numbered_frames(video, 10);
        host = std::make_unique<TestHost>(video);
        fp = host->install(GetFilterTable());
        scope = std::make_unique<CurrentFilterScope>(fp);
        ProcContext.info = host->make_proc_info(0);
        MetricCache.ensure_metrics(0, fp, host->editp());
        MetricCache.ensure_metrics(1, fp, host->editp());
        DecisionCache.change_flags[0] = 1;
        DecisionCache.mse_marks[0] = '?';
        DecisionCache.ssim_marks[0] = '|';
        DecisionCache.motion_marks[0] = '*';
        DecisionCache.group_marks[0] = true;
        DecisionCache.panic_marks[0] = 'x';
        // Zeroes the host's call counts so `fetched_frames` lists only the fetches that the test
        // itself causes.
        host->reset_calls();
    }
    // The caches are process-wide, so clearing them here keeps one test's frames and marks out of
    // the next test.
    void TearDown() override { clear_all(); }
    void expect_no_decisions() {
        EXPECT_TRUE(DecisionCache.change_flags.empty());
        EXPECT_TRUE(DecisionCache.mse_marks.empty());
        EXPECT_TRUE(DecisionCache.ssim_marks.empty());
        EXPECT_TRUE(DecisionCache.motion_marks.empty());
        EXPECT_TRUE(DecisionCache.group_marks.empty());
        EXPECT_TRUE(DecisionCache.panic_marks.empty());
    }
};

TEST_F(DecisionCacheTest, ClearDecisionsLeavesTheFrameAndMetricCaches) {
    // Snapshot of the eleven frame slots, to show that `clear_decisions` leaves the frame cache
    // alone.
    const std::vector<int> slots(FrameCache.slot_frame, FrameCache.slot_frame + 11);
    clear_decisions();
    expect_no_decisions();
    EXPECT_EQ(std::vector<int>(FrameCache.slot_frame, FrameCache.slot_frame + 11), slots);
    EXPECT_EQ(MetricCache.mse.size(), 2u);
    EXPECT_EQ(MetricCache.ssim.size(), 2u);
    MetricCache.ensure_metrics(0, fp, host->editp());
    MetricCache.ensure_metrics(2, fp, host->editp());
    // Pair 0 is still measured and frame 2 is still cached from pair 1, so measuring pair 2
    // fetches only frame 3.
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{3})) << "measures and frames were kept";
}

TEST_F(DecisionCacheTest, ClearAllEmptiesAllThreeAndKeepsTheMargins) {
    clear_all();
    expect_no_decisions();
    // A slot of -1 is empty, and `clear_all` must empty both the slot and the recency arrays.
    EXPECT_EQ(std::vector<int>(FrameCache.slot_frame, FrameCache.slot_frame + 11), std::vector<int>(11, -1));
    EXPECT_EQ(std::vector<int>(FrameCache.recency, FrameCache.recency + 11), std::vector<int>(11, -1));
    EXPECT_TRUE(MetricCache.mse.empty());
    EXPECT_TRUE(MetricCache.ssim.empty());
    // The margins survive the clear, at 1 each.
    EXPECT_EQ(MetricCache.margin_top, 1);
    EXPECT_EQ(MetricCache.margin_left, 1);
    MetricCache.ensure_metrics(0, fp, host->editp());
    // With both caches empty, measuring pair 0 fetches frames 0 and 1 again.
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{0, 1})) << "measured again from new frames";
}

TEST_F(DecisionCacheTest, CallbacksClearWhatTheyShould) {
    // A settings change clears the decisions only; the clear_cache button everything.
    host->set_track(ssim_diff, 80);
    expect_no_decisions();
    EXPECT_EQ(MetricCache.mse.size(), 2u);
    // Adds a mark so that the button press has a decision to clear.
    DecisionCache.group_marks[3] = false;
    host->press_button(clear_cache);
    expect_no_decisions();
    EXPECT_TRUE(MetricCache.mse.empty());
    EXPECT_EQ(FrameCache.slot_frame[0], -1);
}

}  // namespace
