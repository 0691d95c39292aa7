// The block shift test: the 18 sums of a block, their comparison, the grid of
// blocks shared over the thread team, and the vector kernels against the
// reference loop.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "decide/block_shift.h"
#include "decide/block_shift_kernels.h"
#include "tests/kernel_test_support.h"

namespace {

using Sums = std::int64_t[BLOCK_SHIFT_SUMS];

// A 3 x 3 block visits its centre only.  a there is 5, b is the grid below
// (dy = -1 first row, dx = -1 first column); the sums are worked by hand,
// with the floor average of a negative odd sum rounding down.
TEST(BlockShiftSums, OnePixelWorkedByHand) {
    const int b_grid[3][3] = {{0, 10, -8}, {7, -3, 4}, {-6, 5, 2}};
    //                        S(dx, dy)                          H(dx, dy)
    const std::int64_t want[BLOCK_SHIFT_SUMS] = {
        9,   0,  121,  // S(+1,+1) S(0,+1) S(-1,+1)
        1,   64, 4,    // S(+1, 0) S(0, 0) S(-1, 0)
        169, 25, 25,   // S(+1,-1) S(0,-1) S(-1,-1)
        36,  16, 100,  // H(+1,+1): (5 - (2 - 3 >> 1))^2 = 36, ...
        25,  64, 9,    //
        121, 4,  49,   // H(-1,-1): (5 - (0 - 3 >> 1))^2 = 49
    };
    // The block sits inside a larger picture whose other pixels must not count.
    Picture a(9, 6), b(9, 6);
    for (PIXEL_YC& p : a.px) p.y = INT16_MIN;
    for (PIXEL_YC& p : b.px) p.y = INT16_MAX;
    a.at(5, 3).y = 5;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) b.at(5 + dx, 3 + dy).y = static_cast<std::int16_t>(b_grid[dy + 1][dx + 1]);
    for (KernelIsa isa : runnable_isas()) {
        Sums got;
        block_shift_kernel(isa)(a.ptr(4, 2), b.ptr(4, 2), a.line_w, 3, 3, got);
        for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) EXPECT_EQ(got[k], want[k]) << kernel_isa_name(isa) << " slot " << k;
    }
}

struct BlockCase {
    int w, h;    // block size
    int lo, hi;  // luma range of both pictures
};

// Sizes across the chunk and strip widths of both vector kernels and their
// tails; value ranges inside and beyond what the 16-bit fast paths take.
const BlockCase kBlockCases[] = {
    {3, 3, 0, 4096},
    {4, 5, 0, 4096},
    {10, 3, 0, 4096},
    {17, 4, -300, 4400},
    {18, 9, 0, 4096},
    {33, 12, 0, 4096},
    {258, 7, 0, 4096},
    {259, 6, 0, 4096},
    {300, 5, 0, 4096},
    {514, 4, 0, 4096},
    {515, 3, 0, 4096},
    {700, 6, 0, 4096},
    {1100, 4, -300, 4400},
    {2100, 4, 0, 4096},
    {61, 40, 0, 8191},
    {61, 40, 0, 8192},
    {61, 40, -4096, 4095},
    {61, 40, 24576, 32767},
    {61, 40, 24575, 32767},
    {45, 20, INT16_MIN, INT16_MAX},
    {300, 9, INT16_MIN, INT16_MAX},
};

TEST(BlockShiftSums, VectorKernelsMatchReference) {
    std::mt19937 rng(21);
    for (const BlockCase& c : kBlockCases) {
        const int line_w = c.w + 13, rows = c.h + 4;
        Picture a(line_w, rows), b(line_w, rows);
        fill_uniform(a, rng, c.lo, c.hi);
        fill_uniform(b, rng, c.lo, c.hi);
        Sums want;
        block_shift_sums_ref(a.ptr(5, 2), b.ptr(5, 2), line_w, c.w, c.h, want);
        EXPECT_EQ(want[4], want[13]);
        for (KernelIsa isa : runnable_isas()) {
            Sums got;
            block_shift_kernel(isa)(a.ptr(5, 2), b.ptr(5, 2), line_w, c.w, c.h, got);
            for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k)
                ASSERT_EQ(got[k], want[k]) << kernel_isa_name(isa) << " block " << c.w << "x" << c.h << " range "
                                           << c.lo << ".." << c.hi << " slot " << k;
        }
    }
}

TEST(BlockShiftSums, VectorKernelsAtTheWidestSpreads) {
    // Values only at the two ends of a spread, in constant and checkered
    // blocks: the largest full- and half-pel differences the fast paths take
    // (spread 8191) and the first they leave to the reference loop.
    for (int spread : {8191, 8192, 65535})
        for (int low : {INT16_MIN, -4096, 0, INT16_MAX - spread}) {
            const int high = low + spread;
            if (low < INT16_MIN || high > INT16_MAX) continue;
            for (int pattern = 0; pattern < 3; ++pattern) {
                Picture a(530, 9), b(530, 9);
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 530; ++x) {
                        const bool odd = (x + y) % 2 == 1;
                        const bool a_high = pattern == 0 || (pattern == 2 && odd);
                        a.at(x, y).y = static_cast<std::int16_t>(a_high ? high : low);
                        b.at(x, y).y = static_cast<std::int16_t>(pattern == 1 || (pattern == 2 && !odd) ? high : low);
                    }
                Sums want;
                block_shift_sums_ref(a.data(), b.data(), a.line_w, 530, 9, want);
                for (KernelIsa isa : runnable_isas()) {
                    Sums got;
                    block_shift_kernel(isa)(a.data(), b.data(), a.line_w, 530, 9, got);
                    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k)
                        ASSERT_EQ(got[k], want[k]) << kernel_isa_name(isa) << " spread " << spread << " from " << low
                                                   << " pattern " << pattern << " slot " << k;
                }
            }
        }
}

TEST(BlockShiftSums, VectorKernelsMatchReferenceOnPictures) {
    std::mt19937 rng(22);
    Picture a(640, 200), b(640, 200);
    fill_textured(a, rng);
    fill_textured(b, rng, 1);
    Sums want;
    block_shift_sums_ref(a.ptr(1, 3), b.ptr(1, 3), a.line_w, 600, 190, want);
    for (KernelIsa isa : runnable_isas()) {
        Sums got;
        block_shift_kernel(isa)(a.ptr(1, 3), b.ptr(1, 3), a.line_w, 600, 190, got);
        for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) EXPECT_EQ(got[k], want[k]) << kernel_isa_name(isa) << " slot " << k;
    }
}

TEST(BlockShiftSums, BlocksUnderThreePixelsGiveZeros) {
    Picture a(10, 10), b(10, 10);
    std::mt19937 rng(23);
    fill_uniform(a, rng, 0, 4096);
    fill_uniform(b, rng, 0, 4096);
    for (KernelIsa isa : runnable_isas())
        for (const auto& size : {std::pair<int, int>{2, 8}, {8, 2}, {0, 5}, {1, 1}}) {
            Sums got;
            for (std::int64_t& s : got) s = -1;
            block_shift_kernel(isa)(a.data(), b.data(), a.line_w, size.first, size.second, got);
            for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) EXPECT_EQ(got[k], 0) << kernel_isa_name(isa) << " slot " << k;
        }
}

TEST(BlockShowsMotion, OnlyAStrictlySmallerDisplacedSumCounts) {
    const auto sums_with = [](int slot, std::int64_t value) {
        std::array<std::int64_t, BLOCK_SHIFT_SUMS> s;
        s.fill(1000);
        s[slot] = value;
        return s;
    };
    std::array<std::int64_t, BLOCK_SHIFT_SUMS> s;
    s.fill(1000);
    EXPECT_FALSE(block_shows_motion(s.data(), 10, 10)) << "equal sums";
    for (int k = 0; k < BLOCK_SHIFT_SUMS; ++k) {
        if (k == 4 || k == 13) continue;
        EXPECT_TRUE(block_shows_motion(sums_with(k, 999).data(), 10, 10)) << "slot " << k;
        EXPECT_FALSE(block_shows_motion(sums_with(k, 1001).data(), 10, 10)) << "slot " << k;
    }
    // S(0, 0) is no displacement; a larger centre H(0, 0) makes all others smaller.
    EXPECT_FALSE(block_shows_motion(sums_with(4, 0).data(), 10, 10));
    EXPECT_TRUE(block_shows_motion(sums_with(13, 1001).data(), 10, 10));
    // Nothing was visited in a block under three pixels.
    EXPECT_FALSE(block_shows_motion(sums_with(0, -1).data(), 2, 10));
    EXPECT_FALSE(block_shows_motion(sums_with(0, -1).data(), 10, 2));
}

// ---- the test over a grid of blocks ----

struct GridCase {
    const char* name;
    std::function<void(Picture& a, Picture& b)> make;  // builds the two pictures
    int divisions, block_w, block_h;
    bool moved;
};

void textured_pair(Picture& a, Picture& b, int seed) {
    std::mt19937 rng(seed);
    fill_textured(a, rng);
    b = a;
}

// b shows the picture of a moved one pixel right inside [x_lo, x_hi) x [y_lo, y_hi).
void shift_right(const Picture& a, Picture& b, int x_lo, int y_lo, int x_hi, int y_hi) {
    for (int y = y_lo; y < y_hi; ++y)
        for (int x = x_hi - 1; x > x_lo; --x) b.at(x, y) = a.at(x - 1, y);
}

constexpr int W = 200, H = 120;  // picture size; line_w is larger

const GridCase kGridCases[] = {
    {"identical", [](Picture& a, Picture& b) { textured_pair(a, b, 31); }, 2, W / 2, H / 2, false},
    {"shifted one pixel",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 32);
         shift_right(a, b, 0, 0, W, H);
     },
     2, W / 2, H / 2, true},
    {"shifted, one block",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 33);
         shift_right(a, b, 0, 0, W, H);
     },
     1, W, H, true},
    {"flat pictures of different brightness",
     [](Picture& a, Picture& b) {
         for (PIXEL_YC& p : a.px) p.y = 700;
         for (PIXEL_YC& p : b.px) p.y = 3100;
     },
     3, W / 3, H / 3, false},
    {"shifted, blocks two pixels wide",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 34);
         shift_right(a, b, 0, 0, W, H);
     },
     9, 2, H / 9, false},
    {"shifted, blocks two pixels high",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 35);
         shift_right(a, b, 0, 0, W, H);
     },
     9, W / 9, 2, false},
    {"motion in the last block of nine by nine",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 36);
         shift_right(a, b, 8 * (W / 9), 8 * (H / 9), 9 * (W / 9), 9 * (H / 9));
     },
     9, W / 9, H / 9, true},
    {"motion only right of and below the grid",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 37);
         shift_right(a, b, 9 * (W / 9), 0, W, H);
         shift_right(a, b, 0, 9 * (H / 9), W, H);
     },
     9, W / 9, H / 9, false},
    {"noise beyond the grid",
     [](Picture& a, Picture& b) {
         textured_pair(a, b, 38);
         for (int y = 0; y < H; ++y)
             for (int x = 0; x < b.line_w; ++x)
                 if (x >= 7 * (W / 7) || y >= 7 * (H / 7))
                     b.at(x, y).y = static_cast<std::int16_t>((x * 7919 + y * 104729) % 4096);
     },
     7, W / 7, H / 7, false},
};

class BlockShiftGrid : public ::testing::Test {
protected:
    void SetUp() override { reset_kernel_isa(); }
    void TearDown() override { reset_kernel_isa(); }
};

TEST_F(BlockShiftGrid, ReportsMotionOfAnyBlockWhateverTheTeam) {
    for (const GridCase& c : kGridCases) {
        Picture a(W + 9, H), b(W + 9, H);
        c.make(a, b);
        for (KernelIsa isa : runnable_isas()) {
            IsaScope use(isa);
            for (int team : team_sizes()) {
                TeamSize size(team);
                std::atomic<bool> moved(!c.moved);
                BlockShiftJob job = {a.data(), b.data(), 0, 0, a.line_w, c.divisions, c.block_w, c.block_h, &moved};
                EXPECT_EQ(run_block_shift_test(&job), c.moved)
                    << c.name << ", " << kernel_isa_name(isa) << ", team " << team;
                EXPECT_EQ(moved.load(), c.moved) << c.name;
            }
        }
    }
}

TEST_F(BlockShiftGrid, TheGridStartsAtTheOrigin) {
    // Motion only in the 40 x 30 block at (60, 40); a grid there sees it, the
    // grid at (0, 0) with the same blocks does not.
    Picture a(W + 9, H), b(W + 9, H);
    textured_pair(a, b, 39);
    shift_right(a, b, 60, 40, 100, 70);
    std::atomic<bool> moved(false);
    BlockShiftJob at_motion = {a.data(), b.data(), 60, 40, a.line_w, 1, 40, 30, &moved};
    EXPECT_TRUE(run_block_shift_test(&at_motion));
    BlockShiftJob elsewhere = {a.data(), b.data(), 0, 0, a.line_w, 1, 40, 30, &moved};
    EXPECT_FALSE(run_block_shift_test(&elsewhere));
}

TEST_F(BlockShiftGrid, OutsideAParallelRegionOneCallDoesEveryBlock) {
    Picture a(W + 9, H), b(W + 9, H);
    textured_pair(a, b, 40);
    shift_right(a, b, 8 * (W / 9), 8 * (H / 9), 9 * (W / 9), 9 * (H / 9));
    std::atomic<bool> moved(false);
    BlockShiftJob job = {a.data(), b.data(), 0, 0, a.line_w, 9, W / 9, H / 9, &moved};
    block_shift_test(&job);
    EXPECT_TRUE(moved.load());
}

TEST_F(BlockShiftGrid, TheBodyNeverClearsTheFlag) {
    Picture a(W + 9, H), b(W + 9, H);
    textured_pair(a, b, 41);
    std::atomic<bool> moved(true);
    BlockShiftJob job = {a.data(), b.data(), 0, 0, a.line_w, 2, W / 2, H / 2, &moved};
#pragma omp parallel
    block_shift_test(&job);
    EXPECT_TRUE(moved.load());
}

}  // namespace
