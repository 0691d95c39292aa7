// decide_frame: answers from the group's record, one analysis per group, the
// look-ahead measurement and the panic rule for groups left undecided.
#include <gtest/gtest.h>

#include <vector>

#include "compare/metric_cache.h"
#include "decide/decision_cache.h"
#include "decide/decision_service.h"
#include "decide_test_editor.h"

namespace {

// A window whose pairs are measured and judged: repeats where own/next hold 0.
void put_window(int base, const char* own, const char* next) {
    for (int i = 0; i < 10; ++i) {
        const int flag = (i < 5 ? own[i] : next[i - 5]) - '0';
        DecideTestEditor::put_measures(base + i, flag ? 1e-2 : 1e-6, flag ? 0.3 : 1.0);
        DecisionCache.change_flags[base + i] = static_cast<unsigned char>(flag);
    }
}

// A group analysed before: drop at position drop, or none (-1).
void put_group(int start, int drop) {
    for (int p = 0; p < 5; ++p) DecisionCache.group_marks[start + p] = p == drop;
}

void put_group_mse(int f0, std::vector<double> mse) {
    for (int p = 0; p < 5; ++p) MetricCache.mse[f0 + p] = mse[p];
}

// Answers for the five frames of the group from save index start, edit frame f0.
std::vector<int> ask_group(DecideTestEditor& editor, int start, int f0, bool for_save) {
    std::vector<int> answers;
    for (int p = 0; p < 5; ++p)
        answers.push_back(decide_frame(editor.fp(), editor.editp(), start + p, f0 + p, for_save));
    return answers;
}

TEST(DecisionService, DecidedGroupIsAnsweredFromItsRecord) {
    DecideTestEditor editor;
    put_group(10, 2);

    EXPECT_EQ(ask_group(editor, 10, 50, true), (std::vector<int>{1, 1, 0, 1, 1}));

    EXPECT_EQ(editor.status_calls, 0) << "no analysis";
    EXPECT_TRUE(DecisionCache.change_flags.empty());
    for (int f = 50; f < 55; ++f) {
        EXPECT_EQ(MetricCache.mse.count(f + 8), 1u) << "look-ahead of frame " << f;
        EXPECT_EQ(MetricCache.ssim.count(f + 8), 1u);
    }
    EXPECT_EQ(MetricCache.mse.size(), 5u);
    EXPECT_TRUE(DecisionCache.panic_marks.empty());
}

TEST(DecisionService, LookAheadIsMeasuredBeforeTheAnalysis) {
    DecideTestEditor editor;
    put_window(50, "11011", "11011");
    MetricCache.mse.erase(59);  // the analysis must measure the window's last pair
    MetricCache.ssim.erase(59);
    DecisionCache.change_flags.erase(59);

    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 4, 54, true), 1);

    // Pair 62 of the look-ahead first, then pair 59 of the window.
    EXPECT_EQ(editor.source_frames, (std::vector<int>{62, 63, 59, 60}));
    EXPECT_EQ(editor.status_calls, 5);
    EXPECT_EQ(DecisionCache.change_flags.count(59), 1u);
}

TEST(DecisionService, GroupIsAnalysedOnce) {
    DecideTestEditor editor;
    put_window(50, "11011", "11011");

    EXPECT_EQ(ask_group(editor, 0, 50, true), (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(editor.status_calls, 5);
    EXPECT_EQ(ask_group(editor, 0, 50, false), (std::vector<int>{1, 1, 0, 1, 1}));
    EXPECT_EQ(editor.status_calls, 5);
}

TEST(DecisionService, FirstTrueEntryAnswersEvenWithMissingKeysAfterIt) {
    DecideTestEditor editor;
    DecisionCache.group_marks[0] = true;

    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 0, 50, true), 0);
    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 3, 53, true), 1);
    EXPECT_EQ(editor.status_calls, 0);
}

TEST(DecisionService, MissingKeyBeforeTheTrueEntryMeansNotAnalysed) {
    DecideTestEditor editor;
    put_window(50, "11101", "11101");
    DecisionCache.group_marks[1] = true;  // key 0 missing: the group was never analysed

    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 1, 51, true), 1);
    EXPECT_EQ(editor.status_calls, 5);
    EXPECT_EQ(DecisionCache.group_marks.at(3), true);
    EXPECT_EQ(DecisionCache.group_marks.at(0), false);
}

TEST(DecisionService, NoStatusKeepsTheFrameThenPanics) {
    DecideTestEditor editor;
    put_window(50, "11011", "11011");
    editor.status_fails_from = 52;

    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 2, 52, true), 1);
    for (int s = 0; s < 5; ++s) EXPECT_EQ(DecisionCache.group_marks.at(s), false);
    EXPECT_TRUE(DecisionCache.panic_marks.empty());

    // Later questions find an undecided group: the least different frame, 52, goes.
    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 2, 52, true), 0);
    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 4, 54, true), 1);
    EXPECT_EQ(DecisionCache.panic_marks.at(2), 'x');
    EXPECT_EQ(DecisionCache.panic_marks.size(), 1u);
    EXPECT_EQ(editor.status_calls, 3);
}

TEST(DecisionService, NoRepeatInTheGroupPanics) {
    DecideTestEditor editor;
    put_window(50, "11111", "11011");
    put_group_mse(50, {3e-3, 2e-3, 5e-3, 1e-3, 4e-3});

    EXPECT_EQ(ask_group(editor, 0, 50, true), (std::vector<int>{1, 1, 1, 0, 1}));
    EXPECT_EQ(DecisionCache.panic_marks.at(3), 'x');
}

struct PanicCase {
    const char* name;
    bool keep_cycle;
    int previous_drop;        // -1: previous group undecided, -2: not analysed
    std::vector<double> mse;  // of the group's five pairs
    int expected;             // dropped position
};

const PanicCase panic_cases[] = {
    {"least_mse", false, -2, {3e-3, 2e-3, 5e-3, 1e-3, 4e-3}, 3},
    {"least_mse_ignores_previous_when_off", false, 1, {3e-3, 2e-3, 5e-3, 1e-3, 4e-3}, 3},
    {"equal_mse_earliest_wins", false, -2, {2e-3, 1e-3, 1e-3, 5e-3, 1e-3}, 1},
    {"equal_mse_first_position", false, -2, {1e-3, 1e-3, 1e-3, 1e-3, 1e-3}, 0},
    {"keep_cycle_previous_decided", true, 3, {1e-3, 2e-3, 5e-3, 4e-3, 4e-3}, 3},
    {"keep_cycle_previous_dropped_zero", true, 0, {3e-3, 2e-3, 5e-3, 1e-3, 4e-3}, 0},
    {"keep_cycle_previous_not_analysed", true, -2, {3e-3, 2e-3, 5e-3, 1e-3, 4e-3}, 3},
    {"keep_cycle_previous_undecided_unmarked", true, -1, {3e-3, 2e-3, 5e-3, 1e-3, 4e-3}, 3},
};

void PrintTo(const PanicCase& c, std::ostream* os) { *os << c.name; }

class PanicTable : public testing::TestWithParam<PanicCase> {};

TEST_P(PanicTable, DroppedPosition) {
    const PanicCase& c = GetParam();
    DecideTestEditor editor;
    editor.check[keep_cycle_on_panic] = c.keep_cycle;
    if (c.previous_drop != -2) put_group(15, c.previous_drop);
    put_group(20, -1);
    put_group_mse(80, c.mse);

    std::vector<int> kept(5, 1), dropped = kept;
    dropped[c.expected] = 0;
    EXPECT_EQ(ask_group(editor, 20, 80, false), kept) << "the look-ahead keeps every frame";
    EXPECT_EQ(ask_group(editor, 20, 80, true), dropped);

    EXPECT_EQ(DecisionCache.panic_marks.at(20 + c.expected), 'x');
    EXPECT_EQ(DecisionCache.panic_marks.size(), 1u);
    EXPECT_EQ(editor.status_calls, 0);
    for (int s = 20; s < 25; ++s) EXPECT_EQ(DecisionCache.group_marks.at(s), false) << "no record of the panic";
}

INSTANTIATE_TEST_SUITE_P(DecisionService, PanicTable, testing::ValuesIn(panic_cases),
                         [](const testing::TestParamInfo<PanicCase>& info) { return std::string(info.param.name); });

TEST(DecisionService, PanicChainsThroughUndecidedGroups) {
    DecideTestEditor editor;
    editor.check[keep_cycle_on_panic] = 1;
    put_group(0, -1);
    put_group(5, -1);
    put_group(10, -1);
    put_group_mse(100, {3e-3, 1e-3, 5e-3, 2e-3, 4e-3});
    put_group_mse(105, {3e-3, 2e-3, 5e-3, 4e-3, 1e-3});
    put_group_mse(110, {1e-3, 2e-3, 5e-3, 4e-3, 3e-3});

    // The first group of the save has nothing before it: its least different frame.
    EXPECT_EQ(ask_group(editor, 0, 100, true), (std::vector<int>{1, 0, 1, 1, 1}));
    EXPECT_EQ(ask_group(editor, 5, 105, true), (std::vector<int>{1, 0, 1, 1, 1}));
    EXPECT_EQ(ask_group(editor, 10, 110, true), (std::vector<int>{1, 0, 1, 1, 1}));
    EXPECT_EQ(DecisionCache.panic_marks, (std::map<int, char>{{1, 'x'}, {6, 'x'}, {11, 'x'}}));
}

TEST(DecisionService, PanicPrefersThePreviousDropOverItsPanicMark) {
    DecideTestEditor editor;
    editor.check[keep_cycle_on_panic] = 1;
    put_group(5, 4);
    DecisionCache.panic_marks[6] = 'x';  // left over from an earlier undecided state
    put_group(10, -1);
    put_group_mse(110, {1e-3, 2e-3, 5e-3, 4e-3, 3e-3});

    EXPECT_EQ(ask_group(editor, 10, 110, true), (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(DecisionCache.panic_marks.count(11), 0u);
    EXPECT_EQ(DecisionCache.panic_marks.at(14), 'x');
}

TEST(DecisionService, PanicPassesOverUnmeasuredPairs) {
    DecideTestEditor editor;
    put_group(10, -1);
    MetricCache.mse[63] = 2e-3;
    MetricCache.mse[64] = 1e-3;

    EXPECT_EQ(ask_group(editor, 10, 60, true), (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(DecisionCache.panic_marks.at(14), 'x');
}

TEST(DecisionService, PanicWithoutAnyMeasureKeepsEverything) {
    DecideTestEditor editor;
    put_group(10, -1);
    EXPECT_EQ(ask_group(editor, 10, 60, true), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_TRUE(DecisionCache.panic_marks.empty());

    // Before the save range: save index -1 lies in the group from 0 and must
    // not be taken for position -1 of it.
    put_group(0, -1);
    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), -1, 99, true), 1);
    EXPECT_TRUE(DecisionCache.panic_marks.empty());
}

TEST(DecisionService, NegativeSaveIndexAsksAboutTheGroupFromZero) {
    DecideTestEditor editor;
    put_window(103, "11011", "11011");  // save indices 0..4 are edit frames 103..107

    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), -3, 100, false), 1);
    EXPECT_EQ(DecisionCache.group_marks.at(2), true);
    EXPECT_EQ(decide_frame(editor.fp(), editor.editp(), 2, 105, true), 0);
}

// Before any func_proc, with pre_deinterlace off, no picture can be made:
// the frame is kept and nothing is measured or recorded, so that the group is
// judged from its real pictures at a later question.
TEST(DecisionService, FrameWhosePicturesCannotBeMadeYetIsKeptAndNothingRecorded) {
    DecideTestEditor editor;
    for (int f = 0; f < 20; ++f) editor.pictures[f] = editor.flat_picture(static_cast<short>(200 * f));
    editor.pictures[3] = editor.pictures[2];
    ProcContext.info = FILTER_PROC_INFO{};

    for (bool for_save : {true, false}) EXPECT_EQ(ask_group(editor, 0, 0, for_save), (std::vector<int>(5, 1)));
    EXPECT_TRUE(editor.source_frames.empty());
    EXPECT_TRUE(MetricCache.mse.empty());
    EXPECT_TRUE(DecisionCache.group_marks.empty());
    EXPECT_TRUE(DecisionCache.change_flags.empty());
    EXPECT_TRUE(DecisionCache.panic_marks.empty());

    editor.set_geometry(editor.w, editor.h, editor.max_w, editor.max_h);  // as a func_proc leaves it
    ProcContext.info.editp = editor.editp();
    EXPECT_EQ(ask_group(editor, 0, 0, true), (std::vector<int>{1, 1, 0, 1, 1}));
}

}  // namespace
