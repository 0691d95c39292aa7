// compare_frames: the mean squared luma difference and the smallest block
// SSIM, against a term-by-term model of their definition, for every team size
// and instruction set; and the vector kernels against the reference ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "compare/metrics.h"
#include "compare/metrics_kernels.h"
#include "tests/kernel_test_support.h"

namespace {

// Half-open: columns x0 up to but not including x1, rows y0 up to but not including y1, as the
// model and poison_outside read it.
struct Region {
    int x0, y0, x1, y1;
};

struct Measures {
    double mse, ssim;
};

// The definition, one term at a time in floating point, on one thread.
Measures model_measures(const Picture& a, const Picture& b, Region r) {
    // Each luma difference is scaled so that 4096 counts as 1, squared, and averaged over w * h.
    // SSIM starts at 1.0, so a region too small for any block reports 1.
    const int w = r.x1 - r.x0, h = r.y1 - r.y0;
    double sum = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const double d = (a.at(x, y).y - b.at(x, y).y) / 4096.0;
            sum += d * d;
        }
    Measures m = {sum / w / h, 1.0};
    // Each block samples 63 * 63 = 3969 pixels.
    const double n = 63 * 63;
    for (int j = 0; j < h / 64; ++j)
        for (int i = 0; i < w / 64; ++i) {
            // Blocks lie on a 64-pixel grid centred in the region, with the smaller half of the
            // leftover on the left and top. For a 100 x 70 region, 36 / 2 = 18 and 6 / 2 = 3 put
            // the only block at (18, 3).
            const int left = r.x0 + (w % 64) / 2 + 64 * i, top = r.y0 + (h % 64) / 2 + 64 * j;
            // 64-bit sums, since 3969 * 32768 * 32768 is about 4.3e12, beyond 32 bits.
            std::int64_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = top; y < top + 63; ++y)
                for (int x = left; x < left + 63; ++x) {
                    const std::int64_t va = a.at(x, y).y, vb = b.at(x, y).y;
                    sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
                }
            // Sums are scaled by 4096 for the means and by 4096 squared, 16777216, for the second
            // moments, before dividing by the sample count.
            const double mu_a = sa / 4096.0 / n, mu_b = sb / 4096.0 / n;
            const double e_aa = saa / 16777216.0 / n, e_bb = sbb / 16777216.0 / n, e_ab = sab / 16777216.0 / n;
            const double var_a = e_aa - mu_a * mu_a, var_b = e_bb - mu_b * mu_b, cov = e_ab - mu_a * mu_b;
            // 0.0001 and 0.0009 are the two constants; FlatBlackAgainstFlatWhiteBlock traces the
            // first.
            const double s =
                (2 * e_ab + 0.0001) * (2 * cov + 0.0009) / (e_aa + e_bb + 0.0001) / (var_a + var_b + 0.0009);
            if (s < m.ssim) m.ssim = s;
        }
    return m;
}

Measures measure(const Picture& a, const Picture& b, Region r) {
    // -1 in both results shows if compare_frames leaves either unwritten.
    Measures m = {-1, -1};
    // The pictures are passed from their first pixel, together with the region's corners and the
    // line width as stride.
    compare_frames(&m.mse, &m.ssim, a.data(), b.data(), r.x0, r.y0, r.x1, r.y1, a.line_w);
    return m;
}

// Outside the region the two pictures differ as much as they can, so any
// sample read from there shows in the results.
void poison_outside(Picture& a, Picture& b, Region r) {
    // INT16_MIN against INT16_MAX is a difference of 65535, so a stray read changes the MSE
    // unmistakably.
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.line_w; ++x)
            if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) {
                a.at(x, y).y = INT16_MIN;
                b.at(x, y).y = INT16_MAX;
            }
}

std::string where(KernelIsa isa, int team) {
    return std::string(kernel_isa_name(isa)) + ", team " + (team ? std::to_string(team) : "default");
}

class CompareFramesTest : public ::testing::Test {
protected:
    // The instruction set is global, so it is reset before and after each test to keep tests
    // independent.
    void SetUp() override { reset_kernel_isa(); }
    void TearDown() override { reset_kernel_isa(); }

    // Both measures equal the model's, bit for bit, on every team size and
    // instruction set.
    static void expect_model(const Picture& a, const Picture& b, Region r) {
        // The model is computed once, and every team size and instruction set must then match it
        // exactly, since EXPECT_EQ compares the doubles bit for bit.
        const Measures want = model_measures(a, b, r);
        for (KernelIsa isa : runnable_isas()) {
            // Both scopes restore their setting on leaving the loop body.
            IsaScope use(isa);
            for (int team : team_sizes()) {
                TeamSize size(team);
                const Measures got = measure(a, b, r);
                EXPECT_EQ(got.mse, want.mse) << where(isa, team);
                EXPECT_EQ(got.ssim, want.ssim) << where(isa, team);
            }
        }
    }
};

TEST_F(CompareFramesTest, MatchesTheDefinitionOnAwkwardRegions) {
    const Region regions[] = {
        {11, 7, 311, 207},  // several blocks, remainders 44 and 8
        {3, 5, 260, 136},   // odd width and height, remainders 1 and 3
        {0, 0, 64, 64},     // exactly one block
        {5, 9, 105, 79},    // 100 x 70: one block at (18, 3)
        {20, 1, 83, 200},   // 63 wide: no block
        {7, 3, 8, 4},       // one pixel
        {1, 2, 330, 3},     // one row
        {2, 0, 131, 130},   // 129 x 130: two by two blocks, odd remainder
    };
    // One generator across the regions, so each region gets pictures of its own.
    std::mt19937 rng(1);
    for (const Region& r : regions) {
        SCOPED_TRACE(::testing::Message() << "region " << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1);
        Picture a(340, 215), b(340, 215);
        fill_textured(a, rng);
        // A seed shift of 3 moves b's texture sideways, so the pictures differ.
        fill_textured(b, rng, 3);
        poison_outside(a, b, r);
        expect_model(a, b, r);
    }
}

TEST_F(CompareFramesTest, MatchesTheDefinitionOverTheWhole16BitRange) {
    std::mt19937 rng(2);
    const Region r = {1, 1, 200, 140};
    Picture a(203, 143), b(203, 143);
    // Luma over the full 16-bit range.
    fill_uniform(a, rng, INT16_MIN, INT16_MAX);
    fill_uniform(b, rng, INT16_MIN, INT16_MAX);
    expect_model(a, b, r);
    // Just below the limits of the fast paths and just above them.
    for (int limit : {11585, 11586, 16383, 32767}) {
        SCOPED_TRACE(limit);
        // Each limit refills both pictures with luma in [-limit, limit].
        fill_uniform(a, rng, -limit, limit);
        fill_uniform(b, rng, -limit, limit);
        expect_model(a, b, r);
    }
}

TEST_F(CompareFramesTest, IdenticalPicturesGiveZeroAndOne) {
    std::mt19937 rng(3);
    Picture a(300, 200);
    fill_textured(a, rng);
    for (KernelIsa isa : runnable_isas()) {
        IsaScope use(isa);
        // Identical pictures must give exactly 0 and 1 on every instruction set.
        const Measures m = measure(a, a, {9, 6, 291, 194});
        EXPECT_EQ(m.mse, 0.0) << kernel_isa_name(isa);
        EXPECT_EQ(m.ssim, 1.0) << kernel_isa_name(isa);
    }
}

TEST_F(CompareFramesTest, FullScaleOffsetGivesMseOne) {
    std::mt19937 rng(4);
    Picture a(150, 100), b(150, 100);
    fill_textured(a, rng);
    // fill_textured keeps luma in 0..4096, so adding 4096 stays within 16 bits and every scaled
    // difference is exactly 1, giving an MSE of exactly 1.
    for (std::size_t i = 0; i < a.px.size(); ++i) b.px[i] = {static_cast<std::int16_t>(a.px[i].y + 4096), 0, 0};
    for (KernelIsa isa : runnable_isas()) {
        IsaScope use(isa);
        const Measures m = measure(a, b, {4, 3, 146, 97});
        EXPECT_EQ(m.mse, 1.0) << kernel_isa_name(isa);
        EXPECT_LT(m.ssim, 1.0) << kernel_isa_name(isa);
    }
}

TEST_F(CompareFramesTest, FlatBlackAgainstFlatWhiteBlock) {
    // mu_a = 0, mu_b = 1, all variances 0: SSIM = C1 / (1 + C1).
    Picture a(64, 64), b(64, 64);
    for (PIXEL_YC& p : b.px) p.y = 4096;
    const Measures m = measure(a, b, {0, 0, 64, 64});
    EXPECT_EQ(m.mse, 1.0);
    // Traced through the model: e_ab, cov and both variances are 0, and e_bb is 1, so the result
    // is (C1 * C2) / ((1 + C1) * C2) = C1 / (1 + C1).
    EXPECT_NEAR(m.ssim, 0.0001 / 1.0001, 1e-18);
}

TEST_F(CompareFramesTest, NoBlockFitsANarrowRegion) {
    std::mt19937 rng(5);
    Picture a(100, 300), b(100, 300);
    fill_textured(a, rng);
    fill_textured(b, rng, 11);
    // 63 columns or 63 rows is one short of a block, so SSIM stays 1 while the MSE still follows
    // the model.
    for (const Region& r : {Region{10, 0, 73, 300}, Region{0, 20, 100, 83}}) {
        const Measures m = measure(a, b, r);
        EXPECT_EQ(m.ssim, 1.0);
        EXPECT_GT(m.mse, 0.0);
        EXPECT_EQ(m.mse, model_measures(a, b, r).mse);
    }
}

// In a 100 x 70 region the one block starts at (18, 3) and samples its
// top-left 63 x 63 pixels: a change counts exactly inside those.
TEST_F(CompareFramesTest, TheBlockOfA100By70RegionSitsAt18And3) {
    struct Case {
        int dx, dy;   // changed pixel, relative to the region's corner
        bool counts;  // lowers the SSIM
    };
    const Case cases[] = {
        {18, 3, true},   {80, 65, true},  {18, 65, true}, {80, 3, true},    // window corners
        {17, 30, false}, {81, 30, false}, {50, 2, false}, {50, 66, false},  // just outside
        {0, 0, false},   {99, 69, false},
    };
    // A 100 x 70 region, so the window spans relative columns 18..80 and rows 3..65.
    const Region r = {6, 4, 106, 74};
    std::mt19937 rng(6);
    Picture a(110, 80);
    fill_textured(a, rng);
    for (KernelIsa isa : runnable_isas()) {
        IsaScope use(isa);
        for (const Case& c : cases) {
            // A fresh copy for each case, so only one pixel differs.
            Picture b = a;
            // Textured luma is at most 4096, so adding 2000 cannot overflow 16 bits.
            b.at(r.x0 + c.dx, r.y0 + c.dy).y += 2000;
            const Measures m = measure(a, b, r);
            if (c.counts)
                EXPECT_LT(m.ssim, 1.0) << kernel_isa_name(isa) << " at " << c.dx << "," << c.dy;
            else
                EXPECT_EQ(m.ssim, 1.0) << kernel_isa_name(isa) << " at " << c.dx << "," << c.dy;
            EXPECT_GT(m.mse, 0.0);
        }
    }
}

TEST_F(CompareFramesTest, SmallestBlockWinsWhereverItLies) {
    // One changed block among many: whichever worker holds it, the minimum
    // reaches the result.
    std::mt19937 rng(7);
    // Exactly 5 by 7 blocks with no remainder, so block column 3 and row j are the grid cells the
    // loop inverts part of.
    Picture a(64 * 5, 64 * 7);
    fill_textured(a, rng);
    for (int j = 0; j < 7; ++j) {
        Picture b = a;
        for (int y = 64 * j + 10; y < 64 * j + 40; ++y)
            for (int x = 64 * 3 + 5; x < 64 * 3 + 50; ++x)
                b.at(x, y).y = static_cast<std::int16_t>(4096 - b.at(x, y).y);
        for (int team : team_sizes()) {
            TeamSize size(team);
            const Measures m = measure(a, b, {0, 0, a.line_w, a.rows});
            // The model stays the reference for the exact minimum, for every team size.
            EXPECT_EQ(m.ssim, model_measures(a, b, {0, 0, a.line_w, a.rows}).ssim) << "block row " << j;
            EXPECT_LT(m.ssim, 0.9);
        }
    }
}

// ---- kernels against the reference loops ----

void fill_row_values(std::vector<PIXEL_YC>& v, std::mt19937& rng, int lo, int hi) {
    // Like fill_uniform, but on a bare row of pixels.
    std::uniform_int_distribution<int> luma(lo, hi), chroma(INT16_MIN, INT16_MAX);
    for (PIXEL_YC& p : v)
        p = {static_cast<std::int16_t>(luma(rng)), static_cast<std::int16_t>(chroma(rng)),
             static_cast<std::int16_t>(chroma(rng))};
}

struct ValueRange {
    int lo, hi;
};

// The usual 0..4096, a little beyond it, the full range, the ±11585 and ±11586 limits also tried
// above, and a band of high values only.
const ValueRange kValueRanges[] = {
    {0, 4096}, {-300, 4400}, {INT16_MIN, INT16_MAX}, {-11585, 11585}, {-11586, 11586}, {16000, INT16_MAX},
};

TEST(MetricKernels, DiffRowMatchesReference) {
    std::mt19937 rng(8);
    std::vector<PIXEL_YC> a(2100), b(2100);
    for (KernelIsa isa : runnable_isas()) {
        // The kernel is taken straight from the table for each instruction set, without changing
        // the global choice.
        const DiffRowFn diff_row = metric_kernels(isa).diff_row;
        for (const ValueRange& vr : kValueRanges) {
            fill_row_values(a, rng, vr.lo, vr.hi);
            fill_row_values(b, rng, vr.lo, vr.hi);
            // Every length from 0 to 70, with start pointers shifted by 0, 1 and 5 pixels.
            for (int n = 0; n <= 70; ++n)
                for (int offset : {0, 1, 5}) {
                    ASSERT_EQ(diff_row(&a[offset], &b[offset], n, 0), diff_row_ref(&a[offset], &b[offset], n))
                        << kernel_isa_name(isa) << " n " << n << " offset " << offset << " range " << vr.lo;
                }
            // Long rows from the second pixel; the longest, 2099, ends at the last element.
            for (int n : {1000, 1919, 2048, 2099})
                ASSERT_EQ(diff_row(&a[1], &b[1], n, 3), diff_row_ref(&a[1], &b[1], n)) << kernel_isa_name(isa) << n;
        }
    }
}

TEST(MetricKernels, DiffRowOfExtremeValues) {
    // Every difference at the most the 16-bit range allows, both signs, and a
    // difference that overflows 16 bits in a single lane.
    std::vector<PIXEL_YC> a(40, PIXEL_YC{INT16_MAX, INT16_MIN, INT16_MAX}), b(40, PIXEL_YC{INT16_MIN, INT16_MAX, 0});
    // 65535 squared is 4294836225: the largest square of a 16-bit luma difference.
    const std::int64_t full = 65535LL * 65535LL;
    for (KernelIsa isa : runnable_isas()) {
        const DiffRowFn diff_row = metric_kernels(isa).diff_row;
        EXPECT_EQ(diff_row(a.data(), b.data(), 40, 0), 40 * full) << kernel_isa_name(isa);
        EXPECT_EQ(diff_row(b.data(), a.data(), 37, 0), 37 * full) << kernel_isa_name(isa);
        std::vector<PIXEL_YC> c = b;
        for (PIXEL_YC& p : c) p.y = 0;
        // d[17] - c[17] is 1 - (-32768) = 32769, and index 17 lies within the 32 pixels summed.
        c[17].y = INT16_MIN;
        std::vector<PIXEL_YC> d = c;
        d[17].y = 1;
        EXPECT_EQ(diff_row(d.data(), c.data(), 32, 0), 32769LL * 32769LL) << kernel_isa_name(isa);
    }
}

TEST(MetricKernels, DiffRowAtTheLimitsOfThe32BitPartialSums) {
    // Differences of 16383 in every pixel fill the 32-bit partial sums to
    // within 0.02 % of 2^32; one more goes to the reference loop.
    for (int d : {16383, -16383, 16384, -16384, 32767}) {
        // The chroma is equal in both rows, so only the luma difference d counts; the expected
        // value is computed in 64 bits through 1000LL.
        std::vector<PIXEL_YC> a(1000, PIXEL_YC{0, 1, 2}), b = a;
        for (PIXEL_YC& p : a) p.y = static_cast<std::int16_t>(d);
        for (KernelIsa isa : runnable_isas())
            EXPECT_EQ(metric_kernels(isa).diff_row(a.data(), b.data(), 1000, 0), 1000LL * d * d)
                << kernel_isa_name(isa) << " difference " << d;
    }
}

TEST(MetricKernels, SsimWindowOfConstantBlocks) {
    struct Case {
        int a, b;
    };
    const int line_w = 64;
    for (const Case c : {Case{11585, 11585}, Case{-11585, 11585}, Case{11586, -11586}, Case{INT16_MIN, INT16_MAX},
                         Case{INT16_MIN, INT16_MIN}}) {
        // Constant blocks, so every sum must be an exact multiple of the 3969 samples.
        const std::vector<PIXEL_YC> a(line_w * 64, PIXEL_YC{static_cast<std::int16_t>(c.a), 0, 0});
        const std::vector<PIXEL_YC> b(line_w * 64, PIXEL_YC{static_cast<std::int16_t>(c.b), 0, 0});
        // A 64-bit n makes the products below 64-bit too: 3969 * 32768 * 32768 would not fit in 32
        // bits.
        const std::int64_t n = 63 * 63;
        for (KernelIsa isa : runnable_isas()) {
            const SsimSums s = metric_kernels(isa).ssim_window(a.data(), b.data(), line_w, 0);
            const std::string ctx =
                std::string(kernel_isa_name(isa)) + " " + std::to_string(c.a) + "/" + std::to_string(c.b);
            EXPECT_EQ(s.sa, n * c.a) << ctx;
            EXPECT_EQ(s.sb, n * c.b) << ctx;
            EXPECT_EQ(s.saa, n * c.a * c.a) << ctx;
            EXPECT_EQ(s.sbb, n * c.b * c.b) << ctx;
            EXPECT_EQ(s.sab, n * c.a * c.b) << ctx;
        }
    }
}

TEST(MetricKernels, SsimWindowMatchesReference) {
    std::mt19937 rng(9);
    const int line_w = 131;
    std::vector<PIXEL_YC> a(line_w * 70), b(line_w * 70);
    for (KernelIsa isa : runnable_isas()) {
        const SsimWindowFn window = metric_kernels(isa).ssim_window;
        for (const ValueRange& vr : kValueRanges) {
            fill_row_values(a, rng, vr.lo, vr.hi);
            fill_row_values(b, rng, vr.lo, vr.hi);
            // Starts at the first pixel, the second, row 3 column 7, and row 6 column 67. The last
            // one's window ends at row 68, column 129, inside the 131-wide, 70-row picture.
            for (int at : {0, 1, 3 * line_w + 7, 6 * line_w + 67}) {
                const SsimSums want = ssim_window_ref(&a[at], &b[at], line_w);
                const SsimSums got = window(&a[at], &b[at], line_w, 2);
                const std::string ctx = std::string(kernel_isa_name(isa)) + " range " + std::to_string(vr.lo);
                EXPECT_EQ(got.sa, want.sa) << ctx;
                EXPECT_EQ(got.sb, want.sb) << ctx;
                EXPECT_EQ(got.saa, want.saa) << ctx;
                EXPECT_EQ(got.sbb, want.sbb) << ctx;
                EXPECT_EQ(got.sab, want.sab) << ctx;
            }
        }
    }
}

TEST(MetricKernels, SsimWindowSamples63By63) {
    // Ones inside the window, huge values in its 64th column and row: only
    // the 63 x 63 samples count.
    const int line_w = 70;
    // INT16_MIN everywhere outside the 63 x 63 corner, which is then set to 1 in a and 2 in b.
    std::vector<PIXEL_YC> a(line_w * 66, PIXEL_YC{INT16_MIN, 0, 0}), b = a;
    for (int y = 0; y < 63; ++y)
        for (int x = 0; x < 63; ++x) {
            a[y * line_w + x].y = 1;
            b[y * line_w + x].y = 2;
        }
    for (KernelIsa isa : runnable_isas()) {
        const SsimSums s = metric_kernels(isa).ssim_window(a.data(), b.data(), line_w, 0);
        // 3969 samples of 1 and 2 give sums of 3969 and 7938, squares of 3969 and 4 * 3969, and a
        // cross sum of 2 * 3969.
        EXPECT_EQ(s.sa, 3969) << kernel_isa_name(isa);
        EXPECT_EQ(s.sb, 2 * 3969) << kernel_isa_name(isa);
        EXPECT_EQ(s.saa, 3969) << kernel_isa_name(isa);
        EXPECT_EQ(s.sbb, 4 * 3969) << kernel_isa_name(isa);
        EXPECT_EQ(s.sab, 2 * 3969) << kernel_isa_name(isa);
    }
}

}  // namespace
