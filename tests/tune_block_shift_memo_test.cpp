// The block shift memo: off, judge_frame runs the test as always and keeps
// nothing; on, an outcome is run once per pair and grid and then looked up
// without touching a frame.
#include <gtest/gtest.h>

#include <vector>

#include "compare/frame_cache.h"
#include "decide/block_shift_memo.h"
#include "decide/change_flags.h"
#include "decide/decision_cache.h"
#include "decide_test_editor.h"

namespace {

// In the undecided band with a high SSIM: the block shift test settles it.
constexpr double BAND_MSE = 1e-4, HIGH_SSIM = 0.95;

// Picture n + 1 is picture n moved one pixel to the right: motion on every grid.
void put_moved_pair(DecideTestEditor& e, int n) {
    std::vector<PIXEL_YC> a = e.flat_picture(0);
    for (int y = 0; y < e.max_h; ++y)
        for (int x = 0; x < e.max_w; ++x)
            a[static_cast<std::size_t>(y) * e.max_w + x].y = static_cast<short>((x * 977 + y * 331) % 4000);
    std::vector<PIXEL_YC> b = a;
    for (int y = 0; y < e.max_h; ++y)
        for (int x = 1; x < e.max_w; ++x)
            b[static_cast<std::size_t>(y) * e.max_w + x] = a[static_cast<std::size_t>(y) * e.max_w + x - 1];
    e.pictures[n] = a;
    e.pictures[n + 1] = b;
}

class BlockShiftMemoTest : public testing::Test {
protected:
    void SetUp() override { BlockShiftMemo = BlockShiftMemoState{}; }
    void TearDown() override { BlockShiftMemo = BlockShiftMemoState{}; }

    // The moved pair at frame 20, in the band, judged once with the memo on.
    static void judge_moved_pair_with_the_memo(DecideTestEditor& editor) {
        put_moved_pair(editor, 20);
        DecideTestEditor::put_measures(20, BAND_MSE, HIGH_SSIM);
        BlockShiftMemo.enabled = true;
        judge_frame(0, 20, 0, editor.fp(), editor.editp());
    }
};

TEST_F(BlockShiftMemoTest, OffRunsTheTestEveryTimeAndKeepsNothing) {
    DecideTestEditor editor;
    put_moved_pair(editor, 20);
    DecideTestEditor::put_measures(20, BAND_MSE, HIGH_SSIM);

    judge_frame(0, 20, 0, editor.fp(), editor.editp());
    EXPECT_EQ(DecisionCache.change_flags.at(20), 1);
    clear_decisions();
    FrameCache.clear();
    judge_frame(0, 20, 0, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.change_flags.at(20), 1);
    EXPECT_EQ(editor.source_frames, (std::vector<int>{20, 21, 20, 21})) << "both judgements fetched the frames";
    EXPECT_TRUE(BlockShiftMemo.moved.empty());
}

TEST_F(BlockShiftMemoTest, OnRunsOncePerPairAndGrid) {
    DecideTestEditor editor;
    judge_moved_pair_with_the_memo(editor);
    ASSERT_EQ(BlockShiftMemo.moved.size(), 1u);
    EXPECT_TRUE(BlockShiftMemo.moved.at({20, 2}));
    EXPECT_EQ(FrameCache.recency[0], 20) << "the frame cache is used as without the memo";

    // Judged again after a settings change, with the frames gone: the
    // outcome comes from the memo.
    clear_decisions();
    FrameCache.clear();
    judge_frame(0, 20, 0, editor.fp(), editor.editp());
    EXPECT_EQ(DecisionCache.change_flags.at(20), 1);
    EXPECT_EQ(DecisionCache.motion_marks.at(0), '*');
    EXPECT_EQ(editor.source_frames, (std::vector<int>{20, 21}));

    // Another grid is another outcome.
    clear_decisions();
    editor.track[small_motion] = 4;
    judge_frame(0, 20, 0, editor.fp(), editor.editp());
    EXPECT_EQ(BlockShiftMemo.moved.size(), 2u);
    EXPECT_EQ(editor.source_frames, (std::vector<int>{20, 21, 20, 21}));
}

TEST_F(BlockShiftMemoTest, ClearingEverythingForgetsTheOutcomes) {
    // The outcomes belong to the pictures they were measured on: after
    // clear_all (a new file, the clear button) the pair is tested anew on the
    // pictures it has now.
    DecideTestEditor editor;
    judge_moved_pair_with_the_memo(editor);
    ASSERT_EQ(DecisionCache.change_flags.at(20), 1);

    clear_all();
    EXPECT_TRUE(BlockShiftMemo.moved.empty());
    EXPECT_TRUE(BlockShiftMemo.enabled) << "clearing keeps the memo's switch";
    editor.pictures[21] = editor.pictures[20];
    DecideTestEditor::put_measures(20, BAND_MSE, HIGH_SSIM);
    judge_frame(0, 20, 0, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.change_flags.at(20), 0) << "equal pictures show no motion";
    EXPECT_EQ(DecisionCache.motion_marks.at(0), '=');
}

TEST_F(BlockShiftMemoTest, StoredOutcomeDecidesTheFlag) {
    // Equal flat frames show no motion; an outcome stored as moved must win,
    // which proves the lookup comes before the test.
    DecideTestEditor editor;
    DecideTestEditor::put_measures(30, BAND_MSE, HIGH_SSIM);
    BlockShiftMemo.enabled = true;
    BlockShiftMemo.moved[{30, 2}] = true;
    BlockShiftMemo.moved[{31, 2}] = false;
    DecideTestEditor::put_measures(31, BAND_MSE, HIGH_SSIM);

    judge_frame(0, 30, 0, editor.fp(), editor.editp());
    judge_frame(1, 31, 1, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.change_flags.at(30), 1);
    EXPECT_EQ(DecisionCache.change_flags.at(31), 0);
    EXPECT_EQ(DecisionCache.motion_marks.at(1), '=');
    EXPECT_TRUE(editor.source_frames.empty());
}

TEST_F(BlockShiftMemoTest, PairsOutsideTheBandNeverReachIt) {
    DecideTestEditor editor;
    BlockShiftMemo.enabled = true;
    DecideTestEditor::put_measures(40, 1e-6, HIGH_SSIM);  // repeat
    DecideTestEditor::put_measures(41, 1e-2, HIGH_SSIM);  // change
    DecideTestEditor::put_measures(42, BAND_MSE, 0.5);    // SSIM says change

    for (int i = 0; i < 3; ++i) judge_frame(i, 40 + i, i, editor.fp(), editor.editp());

    EXPECT_TRUE(BlockShiftMemo.moved.empty());
    EXPECT_TRUE(editor.source_frames.empty());
}

}  // namespace
