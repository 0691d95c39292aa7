// The tune objective on hand-built measures: what a clean cadence, a wrong
// drop and a moved drop cost, and how the range's ends are counted.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tune/tune_objective.h"

namespace {

constexpr double CHANGE = -20, REPEAT = -50;  // dB of a new picture and of a repeat
constexpr double GAP = CHANGE - REPEAT;

// dB of the pairs of a range of `frames` frames in which frame 5g + 3
// repeats frame 5g + 2 (pair 5g + 2 is the repeat).
std::vector<double> cadence_db(int frames) {
    std::vector<double> db;
    for (int p = 0; p + 1 < frames; ++p) db.push_back(p % 5 == 2 ? REPEAT : CHANGE);
    return db;
}

// Keeps every frame but those at the given positions of every group, with
// per-group exceptions.
std::vector<unsigned char> drops(int frames, std::vector<int> positions,
                                 std::vector<std::pair<int, std::vector<int>>> groups = {}) {
    std::vector<unsigned char> keep(frames, 1);
    for (int g = 0; 5 * g < frames; ++g) {
        std::vector<int> here = positions;
        for (const auto& [group, own] : groups)
            if (group == g) here = own;
        for (int p : here)
            if (5 * g + p < frames) keep[5 * g + p] = 0;
    }
    return keep;
}

struct ObjectiveCase {
    const char* name;
    int frames;
    std::vector<unsigned char> keep;
    double margin;
    int changes;
    double objective;
};

void PrintTo(const ObjectiveCase& c, std::ostream* os) { *os << c.name; }

const ObjectiveCase objective_cases[] = {
    {"clean_cadence_scores_zero", 21, drops(21, {3}), 0, 0, 0},
    {"the_other_frame_of_the_repeat_too", 21, drops(21, {2}), 0, 0, 0},
    // Frame 0 of each group has changes on both sides: each drop costs the
    // dB between a change and the group's repeat.  Frame 20 is a group of its
    // own whose only pair is the change before it: no cost.
    {"wrong_drop_costs_its_db", 21, drops(21, {0}), 4 * GAP, 0, 4 * GAP},
    {"one_wrong_drop", 21, drops(21, {3}, {{2, {1}}}), GAP, 2, GAP + 2 * GAP},
    // Group 2 drops the other frame of its repeat: nothing lost, but its set
    // of drops differs from both neighbours.
    {"moved_drop_costs_a_gap_per_change", 21, drops(21, {3}, {{2, {2}}}), 0, 2, 2 * GAP},
    {"moved_for_good_costs_one_gap", 21, drops(21, {3}, {{2, {2}}, {3, {2}}, {4, {2}}}), 0, 1, GAP},
    // Frames 2, 3 and 4 dropped: 3 has no kept neighbour (c = 0).
    {"drop_without_kept_neighbour", 11, drops(11, {3}, {{0, {2, 3, 4}}}),
     (CHANGE - REPEAT) + (0 - REPEAT) + (CHANGE - REPEAT), 1, 2 * GAP - REPEAT + GAP},
    {"group_without_a_drop_is_a_change", 16, drops(16, {3}, {{1, {}}}), 0, 2, 2 * GAP},
    // Only groups with all five frames in the range count for changes: the
    // last frame alone dropping elsewhere is no change.
    {"incomplete_last_group_no_change", 16, drops(16, {0}, {{0, {3}}, {1, {3}}, {2, {3}}}), 0, 0, 0},
};

class ObjectiveTable : public testing::TestWithParam<ObjectiveCase> {};

TEST_P(ObjectiveTable, Score) {
    const ObjectiveCase& c = GetParam();
    const ObjectiveBasis basis = objective_basis(cadence_db(c.frames), c.frames);
    ASSERT_DOUBLE_EQ(basis.gap, GAP);
    const TuneScore s = score_decisions(basis, c.keep);
    EXPECT_DOUBLE_EQ(s.margin, c.margin);
    EXPECT_EQ(s.changes, c.changes);
    EXPECT_DOUBLE_EQ(s.objective, c.objective);
}

INSTANTIATE_TEST_SUITE_P(TuneObjective, ObjectiveTable, testing::ValuesIn(objective_cases),
                         [](const testing::TestParamInfo<ObjectiveCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TuneObjective, PairDbFloor) {
    EXPECT_DOUBLE_EQ(pair_db(1e-3), -30);
    EXPECT_DOUBLE_EQ(pair_db(1.0), 0);
    EXPECT_DOUBLE_EQ(pair_db(1e-12), -90);
    EXPECT_DOUBLE_EQ(pair_db(0.0), -90);
}

TEST(TuneObjective, GapFromCompleteRunsOnly) {
    // 11 frames: pairs 0..9, two complete runs.  The pair of the last frame
    // with the frame after the range is not given and not counted.
    std::vector<double> db = {-20, -22, -60, -24, -26, /**/ -30, -32, -40, -34, -36};
    const ObjectiveBasis b = objective_basis(db, 11);
    // Repeats -60 and -40: median -50.  Changes -20 -22 -24 -26 -30 -32 -34
    // -36: median (-26 + -30) / 2 = -28.
    EXPECT_DOUBLE_EQ(b.gap, -28 - -50);

    // 10 frames: the second run lacks its pair 9, so only the first counts.
    db.pop_back();
    EXPECT_DOUBLE_EQ(objective_basis(db, 10).gap, -23 - -60);

    // Fewer than six frames: no complete run.
    EXPECT_DOUBLE_EQ(objective_basis({-20, -30, -40, -50}, 5).gap, 0);
}

TEST(TuneObjective, FloorOfAGroupReachesThePairBeforeIt) {
    // Group 1's frame 5 is joined to frame 4 by pair 4, the smallest here:
    // dropping frame 6 (changes on both sides) costs against it.
    const std::vector<double> db = {-20, -20, -20, -20, -70, -20, -20, -20, -20, -20};
    const ObjectiveBasis b = objective_basis(db, 11);
    EXPECT_DOUBLE_EQ(b.group_floor[1], -70);
    std::vector<unsigned char> keep(11, 1);
    keep[6] = 0;
    EXPECT_DOUBLE_EQ(score_decisions(b, keep).margin, -20 - -70);
}

TEST(TuneObjective, LastFrameOfTheRange) {
    // 6 frames: frame 5 forms a group of its own, touched only by pair 4.
    const std::vector<double> db = {-20, -20, -50, -20, -35};
    const ObjectiveBasis b = objective_basis(db, 6);
    std::vector<unsigned char> keep = {1, 1, 1, 0, 1, 0};
    const TuneScore s = score_decisions(b, keep);
    EXPECT_EQ(s.dropped, 2);
    EXPECT_DOUBLE_EQ(s.margin, 0) << "frame 5 is joined to kept frame 4 by the group's only pair";
    EXPECT_EQ(s.changes, 0);

    // A single frame has no pair: a drop there costs nothing.
    const ObjectiveBasis one = objective_basis({}, 1);
    EXPECT_DOUBLE_EQ(score_decisions(one, {0}).objective, 0);
}

TEST(TuneObjective, RejectsMismatchedInput) {
    EXPECT_THROW(objective_basis({-20, -30}, 4), std::invalid_argument);
    const ObjectiveBasis b = objective_basis({-20, -30}, 3);
    EXPECT_THROW(score_decisions(b, {1, 1}), std::invalid_argument);
}

}  // namespace
