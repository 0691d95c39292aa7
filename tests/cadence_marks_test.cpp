// The cadence marks one decision calls for, on decisions written by hand:
// groups of one repeat are never marked, the phase is read forward at the
// start of a clip, groups between stretches of different phases and groups
// the user marked get none, a lone misreading does not split a stretch.
#include "tune/cadence_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One group of five as the filter saw it: the positions whose frame repeats
// the frame before, the one of them closest to its frame before (-1: none
// stands out), the position dropped.
struct Group {
    std::vector<int> repeats;
    int closest;
    int dropped;
    bool user_mark = false;
};

CadenceView view_of(const std::vector<Group>& groups) {
    CadenceView v;
    const int frames = 5 * static_cast<int>(groups.size());
    v.db.assign(frames - 1, -20.0);
    v.repeat.assign(frames - 1, 0);
    v.keep.assign(frames, 1);
    v.user_mark.assign(frames, 0);
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        const Group& group = groups[static_cast<std::size_t>(g)];
        for (int r : group.repeats) {
            if (5 * g + r == 0) continue;  // the first frame repeats nothing seen
            v.repeat[5 * g + r - 1] = 1;
            v.db[5 * g + r - 1] = r == group.closest ? -52.0 : -46.0;
        }
        v.keep[5 * g + group.dropped] = 0;
        if (group.user_mark) v.user_mark[5 * g + group.dropped] = 1;
    }
    return v;
}

struct Case {
    const char* name;
    std::vector<Group> groups;
    std::vector<int> marks;
};

const Case cases[] = {
    {"held drawings from the start, read forward",
     {{{1, 2, 4}, 2, 0}, {{1, 2, 4}, 2, 0}, {{2}, 2, 2}, {{1, 2, 4}, 2, 1}, {{2}, 2, 2}},
     {2, 7}},
    {"a group of one repeat is never marked", {{{2}, 2, 0}, {{2}, 2, 4}, {{1, 2}, -1, 0}, {{2}, 2, 2}}, {12}},
    {"no repeat, no mark", {{{2}, 2, 2}, {{}, -1, 0}, {{2}, 2, 2}, {{2}, 2, 2}}, {}},
    {"between two phases the cut is unknown: no mark",
     {{{3}, 3, 3}, {{3}, 3, 3}, {{0, 3}, -1, 1}, {{0}, 0, 0}, {{0, 2}, -1, 2}, {{0}, 0, 0}},
     {20}},
    {"the user's mark wins", {{{2}, 2, 2}, {{1, 2, 4}, 2, 0, true}, {{2}, 2, 2}}, {}},
    {"a lone misreading does not split the stretch",
     {{{2}, 2, 2}, {{2}, 2, 2}, {{4}, 4, 4}, {{2, 4}, -1, 4}, {{2}, 2, 2}, {{2}, 2, 2}},
     {17}},
    {"phase 0: the frame before is the last of the group before",
     {{{0}, 0, 0}, {{0, 2}, 0, 4}, {{0, 2}, 0, 2}, {{0}, 0, 0}},
     {10}},
};

TEST(CadenceMarks, FollowTheStretchesPhase) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CadenceMarks marks = propose_cadence_marks(view_of(c.groups));
        EXPECT_EQ(marks.frames, c.marks);
    }
}

TEST(CadenceMarks, FrameListsJoinRuns) {
    EXPECT_EQ(frame_list_text({}), "");
    EXPECT_EQ(frame_list_text({3}), "3");
    EXPECT_EQ(frame_list_text({3, 4, 5, 9, 11, 12}), "3-5,9,11-12");
}

// Marks that move a drop off a picture shown once: per group the change of
// its five pairs where the picture changes most (pair p joins positions p
// and p + 1; -1: not measured; the noise is 2 everywhere), the positions the
// filter drops and whether a frame of the group carries a mark.
struct LookGroup {
    std::array<double, 5> changes;
    std::vector<int> dropped;
    bool marked = false;
};

struct LookCase {
    const char* name;
    std::vector<LookGroup> groups;
    std::vector<int> marks;
};

constexpr std::array<double, 5> REPEAT_AT_2 = {10, 10, 0.5, 10, 10};
constexpr std::array<double, 5> VIDEO = {10, 10, 10, 10, 10};

const LookCase look_cases[] = {
    {"a drop on either frame of a copy keeps every picture", {{REPEAT_AT_2, {2}}, {REPEAT_AT_2, {3}}}, {}},
    {"a drop of a picture shown once moves to the copy's later frame", {{REPEAT_AT_2, {2}}, {REPEAT_AT_2, {0}}}, {8}},
    {"a copy into the next group: the group's last frame",
     {{REPEAT_AT_2, {2}}, {{10, 10, 10, 10, 0.5}, {1}}, {VIDEO, {0}}},
     {9}},
    {"a copy from the group before: the group's first frame", {{{10, 10, 10, 10, 0.5}, {4}}, {VIDEO, {2}}}, {5}},
    {"video drops a picture whatever it drops: no mark", {{VIDEO, {2}}, {VIDEO, {0}}}, {}},
    {"the closest of several copies", {{REPEAT_AT_2, {2}}, {{10, 1.5, 10, 0.3, 10}, {0}}}, {9}},
    {"a neighbour within the noise or not standing out from the copy is no change",
     {{REPEAT_AT_2, {2}}, {{10, 1.8, 10, 0.5, 10}, {2}}, {{10, 1.2, 10, 0.5, 10}, {2}}},
     {}},
    {"pairs not measured show no copy and no change", {{REPEAT_AT_2, {2}}, {{10, -1, 10, -1, 10}, {0}}}, {}},
    {"a group that keeps all, drops two or has a mark is left alone",
     {{REPEAT_AT_2, {}}, {REPEAT_AT_2, {0, 4}}, {REPEAT_AT_2, {0}, true}},
     {}},
    {"the first frame has no pair before it", {{REPEAT_AT_2, {0}}}, {}},
};

TEST(CopyDropMarks, MoveDropsOffPicturesShownOnce) {
    for (const LookCase& c : look_cases) {
        SCOPED_TRACE(c.name);
        std::vector<PairLook> pairs;
        std::vector<unsigned char> keep(5 * c.groups.size(), 1), marked(keep.size(), 0);
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            for (double change : c.groups[g].changes) pairs.push_back({change, 2.0});
            for (int d : c.groups[g].dropped) keep[5 * g + static_cast<std::size_t>(d)] = 0;
            if (c.groups[g].marked) marked[5 * g + 2] = 1;
        }
        pairs.pop_back();  // the last frame's pair leaves the range
        EXPECT_EQ(copy_drop_marks(pairs, keep, marked), c.marks);
    }
}

}  // namespace
