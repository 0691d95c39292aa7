// The cadence marks one decision calls for, on decisions written by hand:
// groups of one repeat are never marked, the phase is read forward at the
// start of a clip, groups between stretches of different phases and groups
// the user marked get none, a lone misreading does not split a stretch.
#include "tune/cadence_marks.h"

#include <gtest/gtest.h>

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

}  // namespace
