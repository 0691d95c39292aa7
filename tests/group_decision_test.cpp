// analyse_group driven from change flags: the pattern, the cycle, the user's
// marks and the rules that pick the dropped position.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "compare/metric_cache.h"
#include "decide/decision_cache.h"
#include "decide/group_decision.h"
#include "decide_test_editor.h"

namespace {

constexpr int MISSING = -1;

// The flags of the window as measures plus cached flags, so the window is
// not judged again: a repeat is a pair with a tiny MSE, a change one with a
// large MSE.
void put_window(int base, const char* own, const char* next) {
    for (int j = 0; j < 5; ++j) {
        const int flags[2] = {own[j] - '0', next[j] - '0'};
        for (int half = 0; half < 2; ++half) {
            const int n = base + 5 * half + j;
            DecideTestEditor::put_measures(n, flags[half] ? 1e-2 : 1e-6, flags[half] ? 0.3 : 1.0);
            DecisionCache.change_flags[n] = static_cast<unsigned char>(flags[half]);
        }
    }
}

// The previous group's record: drop at position prev (MISSING: no record).
void put_previous_group(int g0, int prev) {
    if (prev == MISSING) return;
    for (int p = 0; p < 5; ++p)
        if (g0 - 5 + p >= 0) DecisionCache.group_marks[g0 - 5 + p] = p == prev;
}

struct GroupCase {
    const char* name;
    int saveno, frame;       // the question; g0 and base follow
    const char* own;         // the group's flags, position 0 first
    const char* next;        // the next group's flags
    int prev;                // drop position of the previous group, MISSING = not analysed
    bool prefer;             // prefer_cycle
    int flag_before;         // flag of edit frame base - 1: 0, 1 or MISSING
    std::vector<int> marks;  // positions the user marked
    int status_fails_at;     // first position whose status call fails, 5 = none
    int expected;
};

// Save index 12 of edit frame 112: g0 10, base 110.
const GroupCase group_cases[] = {
    {"steady_pattern", 12, 112, "11011", "11011", 2, false, 1, {}, 5, 2},
    {"steady_pattern_prefer", 12, 112, "11011", "11011", 2, true, 1, {}, 5, 2},
    {"cycle_three_on_repeat", 12, 112, "11011", "11011", 3, false, 1, {}, 5, 3},
    {"cycle_three_on_repeat_prefer", 12, 112, "11011", "11011", 3, true, 1, {}, 5, 3},
    {"cycle_one_moves_forward", 12, 112, "11011", "11011", 1, false, 1, {}, 5, 2},
    {"cycle_four_moves_back", 12, 112, "11011", "11011", 4, false, 1, {}, 5, 3},
    {"cycle_four_moves_back_prefer", 12, 112, "11011", "11011", 4, true, 1, {}, 5, 3},
    {"still_scene_keeps_cycle", 12, 112, "00000", "00000", 3, false, 1, {}, 5, 3},
    {"still_scene_keeps_cycle_four", 12, 112, "00000", "00000", 4, false, 1, {}, 5, 4},
    {"still_scene_no_cycle", 12, 112, "00000", "00000", 0, false, 1, {}, 5, 0},
    {"still_then_motion", 12, 112, "10000", "11111", 0, false, 1, {}, 5, 1},
    {"run_against_cycle", 12, 112, "00101", "00101", 3, false, 1, {}, 5, 2},
    {"run_against_cycle_prefer", 12, 112, "00101", "00101", 3, true, 1, {}, 5, 3},
    {"run_holds_cycle_inside", 12, 112, "00111", "00111", 1, false, 1, {}, 5, 1},
    {"run_long_reaching_next_group", 12, 112, "11000", "11111", 4, false, 1, {}, 5, 4},
    {"run_long_cycle_before", 12, 112, "11000", "11111", 1, false, 1, {}, 5, 2},
    {"run_prefer_cycle_not_droppable", 12, 112, "00111", "00111", 4, true, 1, {}, 5, 2},
    {"pair_rule", 12, 112, "01110", "01110", 2, false, 1, {}, 5, 4},
    {"pair_rule_prefer", 12, 112, "01110", "01110", 2, true, 1, {}, 5, 4},
    {"pair_rule_on_own_flags_with_combined", 12, 112, "01110", "01111", 2, false, 1, {}, 5, 4},
    {"combined_confirms_one_repeat", 12, 112, "01011", "11011", 0, false, 1, {}, 5, 2},
    {"combined_beats_own_run", 12, 112, "10011", "11011", 0, false, 1, {}, 5, 2},
    {"own_run_when_combined_has_two_repeats", 12, 112, "00101", "01101", 3, false, 1, {}, 5, 2},
    {"own_flags_when_combined_not_single", 12, 112, "01011", "01011", 0, false, 1, {}, 5, 0},
    {"boundary_rule", 12, 112, "01111", "11111", 0, false, 0, {}, 5, 4},
    {"boundary_rule_prefer", 12, 112, "01111", "11111", 0, true, 0, {}, 5, 0},
    {"boundary_flag_change", 12, 112, "01111", "11111", 0, false, 1, {}, 5, 0},
    {"boundary_flag_change_prefer", 12, 112, "01111", "11111", 0, true, 1, {}, 5, 0},
    {"boundary_flag_never_measured", 12, 112, "01111", "11111", 0, false, MISSING, {}, 5, 0},
    {"boundary_needs_cycle_zero", 12, 112, "01111", "11111", 1, false, 0, {}, 5, 1},
    {"boundary_not_before_frame_two", 0, 1, "01111", "11111", MISSING, false, 0, {}, 5, 0},
    {"boundary_at_frame_two", 0, 2, "01111", "11111", MISSING, false, 0, {}, 5, 4},
    {"no_repeat", 12, 112, "11111", "00000", 2, false, 1, {}, 5, -1},
    {"user_mark", 12, 112, "11011", "11011", 2, false, 1, {3}, 5, 3},
    {"user_mark_without_repeat", 12, 112, "11111", "11111", 2, false, 1, {3}, 5, 3},
    {"first_user_mark_wins", 12, 112, "11011", "11011", 2, false, 1, {3, 1}, 5, 1},
    {"status_fails", 12, 112, "11011", "11011", 2, false, 1, {}, 2, -2},
    {"status_fails_before_mark", 12, 112, "11011", "11011", 2, false, 1, {3}, 2, -2},
    {"mark_before_status_fails", 12, 112, "11011", "11011", 2, false, 1, {1}, 2, 1},
    {"status_fails_at_once", 12, 112, "11111", "11111", 2, false, 1, {}, 0, -2},
    {"first_group", 3, 103, "11101", "11101", MISSING, false, 1, {}, 5, 3},
    {"first_group_prefer", 3, 103, "11011", "11011", MISSING, true, 1, {}, 5, 2},
    {"previous_dropped_position_zero", 12, 112, "00000", "00000", 0, false, 1, {}, 5, 0},
    {"negative_save_index", -3, 100, "11011", "11011", MISSING, false, 1, {}, 5, 2},
    {"negative_group", -7, 100, "11101", "11101", MISSING, false, 1, {}, 5, 3},
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupTable : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupTable, DropPosition) {
    const GroupCase& c = GetParam();
    DecideTestEditor editor;
    editor.check[prefer_cycle] = c.prefer;
    const int g0 = c.saveno / 5 * 5;
    const int base = c.frame - (c.saveno - g0);
    put_window(base, c.own, c.next);
    put_previous_group(g0, c.prev);
    if (c.flag_before != MISSING) DecisionCache.change_flags[base - 1] = static_cast<unsigned char>(c.flag_before);
    for (int p : c.marks) editor.drop_marks.insert(base + p);
    editor.status_fails_from = c.status_fails_at < 5 ? base + c.status_fails_at : INT_MAX;

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), c.saveno, c.frame), c.expected);

    for (int p = 0; p < 5; ++p) {
        ASSERT_EQ(DecisionCache.group_marks.count(g0 + p), 1u) << "position " << p;
        EXPECT_EQ(DecisionCache.group_marks.at(g0 + p), p == c.expected) << "position " << p;
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(DecisionCache.change_flags.count(base + i), 1u);
    if (c.flag_before == MISSING) {
        EXPECT_EQ(DecisionCache.change_flags.count(base - 1), 0u);
    }
    // The pairs of the window were judged before: nothing was judged again.
    EXPECT_TRUE(DecisionCache.mse_marks.empty());
    EXPECT_TRUE(editor.source_frames.empty());
    // Negative save indices never become keys.
    EXPECT_TRUE(DecisionCache.group_marks.empty() || DecisionCache.group_marks.begin()->first >= std::min(g0, 0));
}

INSTANTIATE_TEST_SUITE_P(GroupDecision, GroupTable, testing::ValuesIn(group_cases),
                         [](const testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

TEST(GroupDecision, PreviousGroupEntriesAreCreatedFalse) {
    DecideTestEditor editor;
    put_window(110, "11011", "11011");

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 10, 110), 2);

    // Positions 4 to 1 of the unanalysed predecessor were looked at; 0 never.
    EXPECT_EQ(DecisionCache.group_marks.count(5), 0u);
    for (int s = 6; s < 10; ++s) EXPECT_EQ(DecisionCache.group_marks.at(s), false) << s;
}

TEST(GroupDecision, CycleSearchStopsAtTheDrop) {
    DecideTestEditor editor;
    put_window(110, "00000", "00000");
    DecisionCache.group_marks[8] = true;

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 10, 110), 3);

    EXPECT_EQ(DecisionCache.group_marks.at(9), false);
    EXPECT_EQ(DecisionCache.group_marks.count(7), 0u);
    EXPECT_EQ(DecisionCache.group_marks.count(6), 0u);
}

TEST(GroupDecision, NegativeKeysOfAnEarlierGroupAreNotTheCycle) {
    DecideTestEditor editor;
    // Editing before the save range left a drop at save index -7 (position 3
    // of the group before); the group from -5 skips negative predecessors.
    put_window(102, "00000", "00000");
    DecisionCache.group_marks[-7] = true;

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), -7, 100), 0);
    EXPECT_EQ(DecisionCache.group_marks.at(-5), true);
    EXPECT_EQ(DecisionCache.group_marks.count(-10), 0u);
    EXPECT_EQ(DecisionCache.group_marks.count(-6), 0u);
}

TEST(GroupDecision, NegativeSaveIndexAnalysesTheGroupFromZero) {
    DecideTestEditor editor;
    put_window(103, "11101", "11101");

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), -3, 100), 3);
    EXPECT_EQ(DecisionCache.group_marks.at(3), true);
    EXPECT_EQ(DecisionCache.group_marks.size(), 5u);
}

TEST(GroupDecision, MissingStatusFunctionCountsAsFailure) {
    DecideTestEditor editor;
    editor.exfunc.get_frame_status = nullptr;
    put_window(110, "11011", "11011");

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 10, 110), -2);
    for (int s = 10; s < 15; ++s) EXPECT_EQ(DecisionCache.group_marks.at(s), false);
}

TEST(GroupDecision, MissingHostTableCountsAsFailure) {
    DecideTestEditor editor;
    editor.filter.exfunc = nullptr;
    put_window(110, "11011", "11011");
    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 10, 110), -2);
}

TEST(GroupDecision, StatusAskedForTheGroupsEditFrames) {
    DecideTestEditor editor;
    put_window(110, "11011", "11011");
    editor.drop_marks.insert(115);  // the next group's first frame is not looked at
    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 13, 113), 2);
    EXPECT_EQ(editor.status_calls, 5);
}

TEST(GroupDecision, KeepsAnExistingEntryOfTheGroup) {
    DecideTestEditor editor;
    put_window(110, "11011", "11011");
    DecisionCache.group_marks[14] = true;  // left by an earlier analysis with other settings

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 10, 110), 2);
    EXPECT_EQ(DecisionCache.group_marks.at(12), true);
    EXPECT_EQ(DecisionCache.group_marks.at(14), true);
}

// The window judged from measures alone: flags, marks and group entries come
// from judge_frame.
TEST(GroupDecision, JudgesTheWindowFromMeasures) {
    DecideTestEditor editor;
    const char* flags = "1101111011";
    for (int i = 0; i < 10; ++i)
        DecideTestEditor::put_measures(200 + i, flags[i] == '1' ? 1e-2 : 1e-6, flags[i] == '1' ? 0.3 : 1.0);
    DecisionCache.group_marks[48] = true;  // previous group dropped position 3

    EXPECT_EQ(analyse_group(editor.fp(), editor.editp(), 52, 202), 3);

    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(DecisionCache.change_flags.at(200 + i), flags[i] - '0') << i;
        EXPECT_EQ(DecisionCache.mse_marks.at(50 + i), flags[i] == '1' ? '|' : '=') << i;
    }
    EXPECT_EQ(DecisionCache.group_marks.count(55), 0u);
    EXPECT_EQ(DecisionCache.group_marks.at(53), true);
    EXPECT_TRUE(editor.source_frames.empty());
}

}  // namespace
