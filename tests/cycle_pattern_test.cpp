// The five-frame pattern classifier, checked on every one of the 32 windows.
#include <gtest/gtest.h>

#include "decide/cycle_pattern.h"

namespace {

// One expected classification for each five-frame window: `f` holds one 0/1 entry per frame, and
// `kind`, `phase` and `unique` are the values that `classify_cycle_pattern` must return for that
// window.
struct Row {
    unsigned char f[5];
    int kind, phase, unique;
};

// There are 32 rows, in the order of the window read as a five-bit number with `f[0]` as the
// highest bit, so row i is window i.
const Row kAllWindows[] = {
    {{0, 0, 0, 0, 0}, 5, 0, 1}, {{0, 0, 0, 0, 1}, 5, 0, 1}, {{0, 0, 0, 1, 0}, 4, 0, 1}, {{0, 0, 0, 1, 1}, 4, 0, 1},
    {{0, 0, 1, 0, 0}, 3, 3, 1}, {{0, 0, 1, 0, 1}, 3, 0, 1}, {{0, 0, 1, 1, 0}, 3, 0, 1}, {{0, 0, 1, 1, 1}, 3, 0, 1},
    {{0, 1, 0, 0, 0}, 4, 2, 1}, {{0, 1, 0, 0, 1}, 3, 2, 1}, {{0, 1, 0, 1, 0}, 2, 0, 0}, {{0, 1, 0, 1, 1}, 2, 0, 0},
    {{0, 1, 1, 0, 0}, 3, 3, 1}, {{0, 1, 1, 0, 1}, 2, 0, 0}, {{0, 1, 1, 1, 0}, 2, 0, 0}, {{0, 1, 1, 1, 1}, 2, 0, 1},
    {{1, 0, 0, 0, 0}, 5, 1, 1}, {{1, 0, 0, 0, 1}, 4, 1, 1}, {{1, 0, 0, 1, 0}, 3, 1, 1}, {{1, 0, 0, 1, 1}, 3, 1, 1},
    {{1, 0, 1, 0, 0}, 3, 3, 1}, {{1, 0, 1, 0, 1}, 2, 1, 0}, {{1, 0, 1, 1, 0}, 2, 1, 0}, {{1, 0, 1, 1, 1}, 2, 1, 1},
    {{1, 1, 0, 0, 0}, 4, 2, 1}, {{1, 1, 0, 0, 1}, 3, 2, 1}, {{1, 1, 0, 1, 0}, 2, 2, 0}, {{1, 1, 0, 1, 1}, 2, 2, 1},
    {{1, 1, 1, 0, 0}, 3, 3, 1}, {{1, 1, 1, 0, 1}, 2, 3, 1}, {{1, 1, 1, 1, 0}, 2, 4, 1}, {{1, 1, 1, 1, 1}, 1, 0, 1},
};

TEST(CyclePattern, EveryWindowMapsAsTabled) {
    bool seen[32] = {};
    for (const Row& row : kAllWindows) {
        // Packs the window into the same index, with `f[0]` as the highest bit; {1,0,1,1,0} gives
        // 16 + 4 + 2 = 22, which is the position of that row in the table.
        const int index = row.f[0] << 4 | row.f[1] << 3 | row.f[2] << 2 | row.f[3] << 1 | row.f[4];
        seen[index] = true;
        const CyclePattern p = classify_cycle_pattern(row.f);
        // Prints the window as five digits so that a failed expectation names its window; the
        // `int` casts stop `unsigned char` from printing as a character.
        SCOPED_TRACE(::testing::Message()
                     << int(row.f[0]) << int(row.f[1]) << int(row.f[2]) << int(row.f[3]) << int(row.f[4]));
        EXPECT_EQ(p.kind, row.kind);
        EXPECT_EQ(p.phase, row.phase);
        EXPECT_EQ(p.unique, row.unique);
    }
    // A duplicated row would set one index twice and leave another unset, so this loop catches
    // both a duplicated row and a missing one.
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(seen[i]) << "window " << i << " missing from the table";
}

}  // namespace
