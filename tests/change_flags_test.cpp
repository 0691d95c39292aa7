// judge_frame: marks and change flag of one pair from its measures, the
// block shift test for the undecided band, and what a judged pair leaves alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compare/frame_cache.h"
#include "compare/metric_cache.h"
#include "decide/change_flags.h"
#include "decide/decision_cache.h"
#include "decide_test_editor.h"

namespace {

// A level is the track value divided by ten, taken as a power of ten: -44 gives about 3.98e-5 and
// -32 about 6.31e-4. The table's 1e-5, 1e-4 and 1e-3 therefore fall below, between and above these
// two levels.
const double REPEAT_LEVEL = std::pow(10.0, -44 / 10.0);  // default mse_same
const double CHANGE_LEVEL = std::pow(10.0, -32 / 10.0);  // default mse_diff
const double SSIM_LEVEL = 87 / 100.0;                    // default ssim_diff
constexpr char NONE = 0;                                 // no motion mark expected

// In the table, an MSE below mse_same is marked '=', at or above mse_diff '|', and between them
// '?'. An SSIM below ssim_diff / 100 is marked '|', otherwise '='. In the band between the MSE
// levels the flag follows the SSIM mark. The motion mark appears only when the pair is in that
// band, its SSIM is not below the level, and small_motion is above zero.
struct ThresholdCase {
    const char* name;
    int mse_same, mse_diff, ssim_diff, small_motion;
    double mse, ssim;
    char mse_mark, ssim_mark, motion_mark;
    int flag;
};

// The pictures of the test editor are flat and equal, so wherever the block
// shift test runs it sees no motion.
const ThresholdCase threshold_cases[] = {
    {"repeat", -44, -32, 87, 2, 1e-5, 0.99, '=', '=', NONE, 0},
    {"repeat_whatever_the_ssim", -44, -32, 87, 2, 1e-5, 0.1, '=', '|', NONE, 0},
    {"change", -44, -32, 87, 2, 1e-3, 0.5, '|', '|', NONE, 1},
    {"change_whatever_the_ssim", -44, -32, 87, 2, 1e-3, 0.99, '|', '=', NONE, 1},
    {"band_low_ssim", -44, -32, 87, 2, 1e-4, 0.5, '?', '|', NONE, 1},
    {"band_no_motion_test", -44, -32, 87, 0, 1e-4, 0.95, '?', '=', NONE, 0},
    {"band_motion_test_still", -44, -32, 87, 2, 1e-4, 0.95, '?', '=', '=', 0},
    {"band_motion_test_nine", -44, -32, 87, 9, 1e-4, 0.95, '?', '=', '=', 0},
    {"at_repeat_level_is_not_repeat", -44, -32, 87, 0, REPEAT_LEVEL, 0.95, '?', '=', NONE, 0},
    {"at_repeat_level_low_ssim", -44, -32, 87, 0, REPEAT_LEVEL, 0.5, '?', '|', NONE, 1},
    {"just_below_repeat_level", -44, -32, 87, 2, std::nextafter(REPEAT_LEVEL, 0.0), 0.5, '=', '|', NONE, 0},
    {"at_change_level_is_change", -44, -32, 87, 2, CHANGE_LEVEL, 0.99, '|', '=', NONE, 1},
    {"just_below_change_level", -44, -32, 87, 0, std::nextafter(CHANGE_LEVEL, 0.0), 0.99, '?', '=', NONE, 0},
    {"at_ssim_level_is_not_below", -44, -32, 87, 0, 1e-4, SSIM_LEVEL, '?', '=', NONE, 0},
    {"just_below_ssim_level", -44, -32, 87, 0, 1e-4, std::nextafter(SSIM_LEVEL, 0.0), '?', '|', NONE, 1},
    {"empty_band_at_level", -40, -40, 87, 2, std::pow(10.0, -40 / 10.0), 0.1, '|', '|', NONE, 1},
    {"empty_band_below_level", -40, -40, 87, 2, std::nextafter(std::pow(10.0, -40 / 10.0), 0.0), 0.1, '=', '|', NONE,
     0},
    {"ssim_diff_0_never_changes", -44, -32, 0, 0, 1e-4, 0.0, '?', '=', NONE, 0},
    {"ssim_diff_100_below_one", -44, -32, 100, 0, 1e-4, std::nextafter(1.0, 0.0), '?', '|', NONE, 1},
    {"ssim_diff_100_at_one", -44, -32, 100, 0, 1e-4, 1.0, '?', '=', NONE, 0},
    {"other_levels", -50, -20, 50, 0, 1e-3, 0.6, '?', '=', NONE, 0},
    {"other_levels_ssim", -50, -20, 50, 0, 1e-3, 0.4, '?', '|', NONE, 1},
    // A host may write any int into a track: out of range means the nearest end.
    {"small_motion_negative_is_off", -44, -32, 87, -3, 1e-4, 0.95, '?', '=', NONE, 0},
    {"small_motion_above_nine_runs", -44, -32, 87, 15, 1e-4, 0.95, '?', '=', '=', 0},
};

// Makes gtest print the case's name instead of its bytes when a check fails.
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class ThresholdTable : public testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdTable, MarksAndFlag) {
    const ThresholdCase& c = GetParam();
    DecideTestEditor editor;
    editor.track[mse_same] = c.mse_same;
    editor.track[mse_diff] = c.mse_diff;
    editor.track[ssim_diff] = c.ssim_diff;
    editor.track[small_motion] = c.small_motion;
    // The change flag is keyed by the frame n, while the marks are keyed by the separate position
    // s. Using different numbers catches a mix-up between the two keys.
    const int n = 40, s = 13;
    DecideTestEditor::put_measures(n, c.mse, c.ssim);

    judge_frame(3, n, s, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.mse_marks.at(s), c.mse_mark);
    EXPECT_EQ(DecisionCache.ssim_marks.at(s), c.ssim_mark);
    if (c.motion_mark == NONE) {
        EXPECT_EQ(DecisionCache.motion_marks.count(s), 0u);
        EXPECT_TRUE(editor.source_frames.empty()) << "no picture is needed without the block shift test";
    } else {
        EXPECT_EQ(DecisionCache.motion_marks.at(s), c.motion_mark);
    }
    EXPECT_EQ(DecisionCache.change_flags.at(n), c.flag);
    // With 3 as the first argument the group mark is false; the group-marks test expects true only
    // from 5 up.
    EXPECT_EQ(DecisionCache.group_marks.at(s), false);
    // Measures are only read.
    EXPECT_EQ(MetricCache.mse.at(n), c.mse);
    EXPECT_EQ(MetricCache.ssim.at(n), c.ssim);
}

INSTANTIATE_TEST_SUITE_P(ChangeFlags, ThresholdTable, testing::ValuesIn(threshold_cases),
                         [](const testing::TestParamInfo<ThresholdCase>& info) {
                             // Names each instance after its case, so a failure names the row of
                             // the table.
                             return std::string(info.param.name);
                         });

// With the track at -10 the level would be 0.1, and 1e-4 would be marked '='. The expected '?'
// shows that the default -44 and -32 are used instead. An SSIM of 0.5 is below 0.87, so the flag
// is 1.
TEST(ChangeFlags, WithoutCurrentFilterTheDefaultLevelsApply) {
    DecideTestEditor editor;
    editor.track[mse_same] = -10;  // would make every pair below a repeat
    editor.track[small_motion] = 0;
    ProcContext.filter = nullptr;
    DecideTestEditor::put_measures(7, 1e-4, 0.5);

    judge_frame(0, 7, 7, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.mse_marks.at(7), '?');
    EXPECT_EQ(DecisionCache.change_flags.at(7), 1);
}

// A pair that has both a flag and both measures is left as it is. An MSE of 1e-3 would now make it
// a change, yet the flag stays 0, no mark is written and no picture is fetched.
TEST(ChangeFlags, JudgedPairWritesNothing) {
    DecideTestEditor editor;
    DecideTestEditor::put_measures(20, 1e-3, 0.5);
    DecisionCache.change_flags[20] = 0;  // judged before, with other levels

    judge_frame(2, 20, 102, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.change_flags.at(20), 0);
    EXPECT_TRUE(DecisionCache.mse_marks.empty());
    EXPECT_TRUE(DecisionCache.ssim_marks.empty());
    EXPECT_TRUE(DecisionCache.group_marks.empty());
    EXPECT_TRUE(editor.source_frames.empty());
}

TEST(ChangeFlags, FlagWithoutMeasuresIsJudgedAgain) {
    DecideTestEditor editor;
    DecisionCache.change_flags[20] = 1;
    // Because one measure is missing, judging is expected to measure the pair again, filling the
    // SSIM without adding a second MSE entry, and then to mark position 0.
    MetricCache.mse[20] = 1e-5;  // the ssim entry is missing: the pair counts as unmeasured

    judge_frame(0, 20, 0, editor.fp(), editor.editp());

    ASSERT_EQ(MetricCache.ssim.count(20), 1u);
    EXPECT_EQ(MetricCache.mse.size(), 1u);
    EXPECT_EQ(DecisionCache.mse_marks.count(0), 1u);
    EXPECT_EQ(DecisionCache.group_marks.count(0), 1u);
}

TEST(ChangeFlags, UnmeasuredPairIsMeasuredOnce) {
    DecideTestEditor editor;
    // The first call has to measure pair 30, which fetches its pictures. After clear_decisions the
    // pair is judged again from the kept measures with no further fetch.
    judge_frame(0, 30, 0, editor.fp(), editor.editp());
    EXPECT_EQ(MetricCache.mse.count(30), 1u);
    EXPECT_EQ(MetricCache.ssim.count(30), 1u);
    EXPECT_EQ(DecisionCache.change_flags.count(30), 1u);
    const auto fetched = editor.source_frames;

    // Settings changed: decisions go, measures stay and are not taken again.
    clear_decisions();
    judge_frame(0, 30, 0, editor.fp(), editor.editp());
    EXPECT_EQ(DecisionCache.change_flags.count(30), 1u);
    EXPECT_EQ(editor.source_frames, fetched);
}

TEST(ChangeFlags, GroupMarksOnlyForTheGroupBeingDecided) {
    DecideTestEditor editor;
    for (int i = 0; i < 10; ++i) {
        DecideTestEditor::put_measures(100 + i, 1e-3, 0.5);
        DecisionCache.group_marks[50 + i] = true;  // stale entries
    }
    // Positions 50 to 59 start as stale true marks. Calls with first argument 0 to 4 overwrite
    // them with false, and 5 to 9 with true.
    for (int i = 0; i < 10; ++i) judge_frame(i, 100 + i, 50 + i, editor.fp(), editor.editp());

    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(DecisionCache.group_marks.at(50 + i), i >= 5) << "position " << i;
        EXPECT_EQ(DecisionCache.mse_marks.count(50 + i), 1u);
        EXPECT_EQ(DecisionCache.change_flags.at(100 + i), 1);
    }
}

// Pictures for the block shift test: flat grey with a textured patch; the
// next frame is the same picture moved one pixel to the right.
struct PatchPair {
    int x0, y0, pw, ph;  // the patch, in buffer pixels
};

short texture(int x, int y) {
    // Keeps bits 20 to 31 of the product, so each pixel gets a value from 0 to 4095 that varies
    // with x and y.
    const unsigned v = static_cast<unsigned>(x * 37 + y * 91 + 11) * 2654435761u;
    return static_cast<short>((v >> 20) & 4095);
}

// Picture n is flat at 2048 with a textured patch. Picture n + 1 moves every row one pixel to the
// right and keeps column 0 of picture n.
void put_moving_patch(DecideTestEditor& editor, int n, const PatchPair& p) {
    std::vector<PIXEL_YC> a = editor.flat_picture(2048);
    for (int y = p.y0; y < p.y0 + p.ph; ++y)
        for (int x = p.x0; x < p.x0 + p.pw; ++x) a[static_cast<std::size_t>(y) * editor.max_w + x].y = texture(x, y);
    std::vector<PIXEL_YC> b = a;
    for (int y = 0; y < editor.max_h; ++y)
        for (int x = 1; x < editor.max_w; ++x)
            b[static_cast<std::size_t>(y) * editor.max_w + x] = a[static_cast<std::size_t>(y) * editor.max_w + x - 1];
    editor.pictures[n] = a;
    editor.pictures[n + 1] = b;
}

// Example from the table: 107 / 9 gives 11 cells of 9, which cover columns 0 to 98, so a patch at
// 90 to 94 is seen ('*') and one at 100 to 104 is not. Likewise 75 / 4 gives 18 rows of cells
// covering rows 0 to 71, so rows 73 and 74 are missed.
struct MotionCase {
    const char* name;
    int small_motion;
    int w, h, max_w, max_h;
    PatchPair patch;
    char motion_mark;
};

// 107 / 9 = 11 blocks wide: the grid ends at column 98; rounding up would
// reach 107.  Columns 107 to 119 are buffer only.
const MotionCase motion_cases[] = {
    {"whole_picture_two_by_two", 2, 96, 72, 112, 80, {0, 0, 112, 80}, '*'},
    {"patch_inside_last_block", 9, 107, 90, 120, 96, {90, 20, 5, 20}, '*'},
    {"patch_right_of_the_grid", 9, 107, 90, 120, 96, {100, 20, 5, 20}, '='},
    {"above_nine_is_nine", 15, 107, 90, 120, 96, {100, 20, 5, 20}, '='},
    {"buffer_beyond_the_picture", 1, 107, 90, 120, 96, {108, 0, 12, 96}, '='},
    {"patch_below_the_grid", 4, 96, 75, 112, 80, {20, 73, 30, 2}, '='},
};

void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

class MotionTable : public testing::TestWithParam<MotionCase> {};

TEST_P(MotionTable, BlockShiftOnTheGrid) {
    const MotionCase& c = GetParam();
    DecideTestEditor editor;
    editor.set_geometry(c.w, c.h, c.max_w, c.max_h);
    editor.track[small_motion] = c.small_motion;
    const int n = 60, s = 4;
    put_moving_patch(editor, n, c.patch);
    // An MSE of 1e-4 lies between the levels and an SSIM of 0.95 is not below 0.87, so only the
    // block shift test can decide the flag.
    DecideTestEditor::put_measures(n, 1e-4, 0.95);

    judge_frame(4, n, s, editor.fp(), editor.editp());

    EXPECT_EQ(DecisionCache.motion_marks.at(s), c.motion_mark);
    // '*' means motion was found, which makes the pair a change.
    EXPECT_EQ(DecisionCache.change_flags.at(n), c.motion_mark == '*' ? 1 : 0);
    EXPECT_EQ(DecisionCache.mse_marks.at(s), '?');
}

INSTANTIATE_TEST_SUITE_P(ChangeFlags, MotionTable, testing::ValuesIn(motion_cases),
                         [](const testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

TEST(ChangeFlags, BlockShiftLeavesFrameNMostRecent) {
    DecideTestEditor editor;
    DecideTestEditor::put_measures(9, 1e-4, 0.95);
    judge_frame(0, 9, 0, editor.fp(), editor.editp());

    // Both pictures are fetched, in the order n, n + 1, yet frame n is expected to be the most
    // recent; the third slot holds -1, with nothing cached there.
    EXPECT_EQ(FrameCache.recency[0], 9);
    EXPECT_EQ(FrameCache.recency[1], 10);
    EXPECT_EQ(FrameCache.recency[2], -1);
    EXPECT_EQ(editor.source_frames, (std::vector<int>{9, 10}));
}

TEST(ChangeFlags, BlockShiftFetchesNothingAlreadyCached) {
    DecideTestEditor editor;
    FrameCache.get(10, editor.fp(), editor.editp());
    FrameCache.get(9, editor.fp(), editor.editp());
    FrameCache.get(3, editor.fp(), editor.editp());
    DecideTestEditor::put_measures(9, 1e-4, 0.95);

    judge_frame(0, 9, 0, editor.fp(), editor.editp());

    // Frames 10, 9 and 3 were already cached, so the judgment adds no fetch and only reorders
    // recency to 9, 10, 3.
    EXPECT_EQ(editor.source_frames, (std::vector<int>{10, 9, 3}));
    EXPECT_EQ(FrameCache.recency[0], 9);
    EXPECT_EQ(FrameCache.recency[1], 10);
    EXPECT_EQ(FrameCache.recency[2], 3);
}

TEST(ChangeFlags, DecidedPairTouchesNoFrame) {
    DecideTestEditor editor;
    FrameCache.get(9, editor.fp(), editor.editp());
    FrameCache.get(10, editor.fp(), editor.editp());
    DecideTestEditor::put_measures(9, 1e-3, 0.95);

    judge_frame(0, 9, 0, editor.fp(), editor.editp());

    // An MSE of 1e-3 settles the pair as a change, so recency stays as the two gets left it, with
    // 10 last.
    EXPECT_EQ(FrameCache.recency[0], 10) << "a pair settled by its measures needs no picture";
    EXPECT_EQ(FrameCache.recency[1], 9);
}

}  // namespace
