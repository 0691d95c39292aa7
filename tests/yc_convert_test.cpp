/*
 * Tests the conversion between 8- and 10-bit sample codes and the editor's signed scale, on which
 * nominal luma black to white runs 0 to 4096 and chroma runs -2048 to 2048 about 0. The per-code
 * tests check known values, agreement with a floating-point formula for every code, rounding of
 * exact halves, clamping of the whole int16 range and that every code comes back unchanged. The
 * frame tests convert planar frames of each chroma layout to PIXEL_YC rows with a stride wider
 * than the picture. They check every pixel against its samples and check that converting back,
 * whole or in row ranges, restores the frame byte for byte.
 */
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/yc_convert.h"
#include "tests/media_test_support.h"

namespace {

// The scale written out in floating point, rounded half away from zero.
int expected_yc(int code, int offset, int range) { return int(std::lround((code - offset) * 4096.0 / range)); }

}  // namespace

// Worked numbers: luma 0 at 8 bits is (0 - 16) * 4096 / 219 = -299.25, so -299. Back, 2048 gives
// 16 + 109.5 = 125.5, so 126. The half is rounded on the distance from the offset, not on the
// code: chroma -64 gives 128 - 3.5, rounded to 128 - 4 = 124 rather than 125.
TEST(YcScale, KnownValues) {
    struct Case {
        int got, expected;
    } cases[] = {
        {luma_to_yc(16, 8), 0},
        {luma_to_yc(235, 8), 4096},
        {luma_to_yc(0, 8), -299},
        {luma_to_yc(255, 8), 4470},
        {chroma_to_yc(128, 8), 0},
        {chroma_to_yc(240, 8), 2048},
        {chroma_to_yc(16, 8), -2048},
        {luma_to_yc(64, 10), 0},
        {luma_to_yc(940, 10), 4096},
        {chroma_to_yc(960, 10), 2048},
        {chroma_to_yc(64, 10), -2048},
        {luma_to_yc(1023, 10), 4484},
        // Exact halves round away from zero.
        {yc_to_luma(2048, 8), 126},
        {yc_to_chroma(64, 8), 132},
        {yc_to_chroma(-64, 8), 124},
        {yc_to_luma(512, 10), 174},
        {yc_to_chroma(16, 10), 516},
        {yc_to_chroma(-16, 10), 508},
        // Clamped to the sample range.
        {yc_to_luma(32767, 8), 255},
        {yc_to_luma(-32768, 8), 0},
        {yc_to_chroma(32767, 8), 255},
        {yc_to_chroma(-32768, 8), 0},
        {yc_to_luma(32767, 10), 1023},
        {yc_to_chroma(-32768, 10), 0},
    };
    // The message names the failing case by its index, found by pointer difference.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << "case " << (&c - cases);
}

// At 10 bits the offsets and ranges are four times the 8-bit ones (luma 64 and 876, chroma 512 and
// 896). Getting every code back shows that no two codes share a value on the scale.
TEST(YcScale, EveryCodeMatchesTheScaleAndComesBackUnchanged) {
    for (int depth : {8, 10}) {
        int scale = 1 << (depth - 8);
        for (int code = 0; code < (1 << depth); ++code) {
            // ASSERT stops the test at the first failing code instead of reporting thousands.
            ASSERT_EQ(luma_to_yc(code, depth), expected_yc(code, 16 * scale, 219 * scale)) << depth << " " << code;
            ASSERT_EQ(chroma_to_yc(code, depth), expected_yc(code, 128 * scale, 224 * scale)) << depth << " " << code;
            ASSERT_EQ(yc_to_luma(luma_to_yc(code, depth), depth), code) << depth << " " << code;
            ASSERT_EQ(yc_to_chroma(chroma_to_yc(code, depth), depth), code) << depth << " " << code;
        }
    }
}

// A step of 7 over the whole int16 range samples values both inside and far outside the sample
// range.
TEST(YcScale, TheWayBackIsTheNearestCode) {
    // Any editor value goes to the code whose value is nearest.
    for (int depth : {8, 10}) {
        int scale = 1 << (depth - 8);
        for (int v = -32768; v <= 32767; v += 7) {
            // The exact inverse of the scale, e.g. v = 4096 at 8 bits gives 16 + 219 = 235.
            double luma = 16 * scale + v * 219.0 * scale / 4096;
            double chroma = 128 * scale + v * 224.0 * scale / 4096;
            int max = (1 << depth) - 1;
            // Clamping the exact value first means values past either end must land on 0 or max,
            // and a difference of at most 0.5 means the nearest code.
            ASSERT_LE(std::abs(yc_to_luma(v, depth) - std::clamp(luma, 0.0, double(max))), 0.5) << v;
            ASSERT_LE(std::abs(yc_to_chroma(v, depth) - std::clamp(chroma, 0.0, double(max))), 0.5) << v;
        }
    }
}

namespace {

// One frame shape for the frame tests.
struct FrameCase {
    const char* name;
    ChromaLayout chroma;
    int bit_depth;
    int width, height;
};

// Odd widths and heights leave the last column or row of a subsampled block without its partner
// pixel.
const FrameCase FRAMES[] = {
    {"420 even", ChromaLayout::c420, 8, 16, 10},
    {"420 odd", ChromaLayout::c420, 8, 13, 7},
    {"422 odd", ChromaLayout::c422, 8, 11, 5},
    {"444", ChromaLayout::c444, 8, 9, 6},
    {"mono", ChromaLayout::mono, 8, 9, 5},
    {"420 10-bit odd", ChromaLayout::c420, 10, 13, 7},
    {"422 10-bit", ChromaLayout::c422, 10, 8, 4},
    {"444 10-bit", ChromaLayout::c444, 10, 5, 5},
    // Large enough for every code in every plane.
    {"420 all codes", ChromaLayout::c420, 8, 64, 32},
    {"420 10-bit all codes", ChromaLayout::c420, 10, 64, 64},
};

// A frame holding every code of its depth, spread over the planes.
std::vector<std::uint8_t> every_code_frame(const PlanarFormat& f) {
    std::vector<std::uint8_t> frame = pattern_bytes(f.frame_bytes(), 7);
    int max = (1 << f.bit_depth) - 1;
    // The samples of all planes are counted as one run, so i walks the frame with the planes back
    // to back.
    std::size_t samples = f.frame_bytes() / std::size_t(f.bytes_per_sample());
    for (std::size_t i = 0; i < samples; ++i) {
        // 37 is odd, so it shares no factor with 256 or 1024. Any 2^depth consecutive samples
        // therefore hold each code exactly once, e.g. at 8 bits i = 7 gives 259 % 256 = 3.
        int v = int((i * 37) % std::size_t(max + 1));
        if (f.bit_depth > 8) {
            // Samples of more than 8 bits take two bytes, low byte first.
            frame[2 * i] = std::uint8_t(v);
            frame[2 * i + 1] = std::uint8_t(v >> 8);
        } else {
            frame[i] = std::uint8_t(v);
        }
    }
    return frame;
}

// Reads the sample at (x, y) of a plane, taking its rows as packed at plane_width with no padding.
int sample(const PlanarFormat& f, const std::vector<std::uint8_t>& frame, int plane, int x, int y) {
    std::size_t i = std::size_t(y) * std::size_t(f.plane_width(plane)) + std::size_t(x);
    const std::uint8_t* p = frame.data() + f.plane_offset(plane);
    return f.bit_depth > 8 ? p[2 * i] | (p[2 * i + 1] << 8) : p[i];
}

// Any other fields of PlanarFormat keep their defaults.
PlanarFormat format_of(const FrameCase& c) {
    PlanarFormat f;
    f.width = c.width;
    f.height = c.height;
    f.chroma = c.chroma;
    f.bit_depth = c.bit_depth;
    return f;
}

}  // namespace

TEST(YcFrames, EveryPixelFollowsItsSamplesAndTheFrameComesBackBitForBit) {
    for (const FrameCase& c : FRAMES) {
        SCOPED_TRACE(c.name);
        PlanarFormat f = format_of(c);
        std::vector<std::uint8_t> frame = every_code_frame(f);
        // The extra three columns per row must keep the sentinel, showing that the conversion
        // writes only width pixels of each row.
        const int max_w = c.width + 3;  // stride wider than the picture
        const PIXEL_YC sentinel{-7, -7, -7};
        std::vector<PIXEL_YC> image(std::size_t(max_w) * std::size_t(c.height), sentinel);
        planes_to_yc(f, frame.data(), image.data(), max_w, 0, c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < max_w; ++x) {
                const PIXEL_YC& p = image[std::size_t(y) * std::size_t(max_w) + std::size_t(x)];
                if (x >= c.width) {
                    ASSERT_EQ(p.y, sentinel.y) << "padding written at " << x << "," << y;
                    continue;
                }
                ASSERT_EQ(p.y, luma_to_yc(sample(f, frame, 0, x, y), c.bit_depth)) << x << "," << y;
                // Chroma comes from the block holding the pixel, e.g. at 4:2:0 pixel (5, 3) reads
                // chroma sample (2, 1).
                int cx = x >> f.chroma_shift_x(), cy = y >> f.chroma_shift_y();
                // Monochrome pixels are expected to carry 0, the centre of the chroma scale.
                int cb = c.chroma == ChromaLayout::mono ? 0 : chroma_to_yc(sample(f, frame, 1, cx, cy), c.bit_depth);
                int cr = c.chroma == ChromaLayout::mono ? 0 : chroma_to_yc(sample(f, frame, 2, cx, cy), c.bit_depth);
                ASSERT_EQ(p.cb, cb) << x << "," << y;
                ASSERT_EQ(p.cr, cr) << x << "," << y;
            }
        }
        // Prefilling with 0xA5 makes any byte the conversion leaves unwritten show up as a
        // mismatch.
        std::vector<std::uint8_t> back(f.frame_bytes(), 0xA5);
        yc_to_planes(f, image.data(), max_w, back.data(), 0, c.height);
        // An exact match is possible because every pixel of a chroma block carries that block's
        // chroma.
        EXPECT_EQ(back, frame);
    }
}

// Converting in the ranges 0-1, 1-3, 3-4 and 4-height must give the same pixels and bytes as one
// call. For the 4-row frame the last range is empty.
TEST(YcFrames, RowRangesTogetherGiveTheWholeFrame) {
    for (const FrameCase& c : FRAMES) {
        SCOPED_TRACE(c.name);
        PlanarFormat f = format_of(c);
        std::vector<std::uint8_t> frame = every_code_frame(f);
        std::vector<PIXEL_YC> whole(std::size_t(c.width) * std::size_t(c.height));
        std::vector<PIXEL_YC> split(whole.size(), PIXEL_YC{-7, -7, -7});
        planes_to_yc(f, frame.data(), whole.data(), c.width, 0, c.height);
        // Odd boundaries split 4:2:0 chroma rows between ranges.
        const int cuts[] = {0, 1, 3, 4, c.height};
        // split is prefilled with the sentinel, so a row that no range writes fails the
        // comparison.
        for (int i = 0; i + 1 < 5; ++i) planes_to_yc(f, frame.data(), split.data(), c.width, cuts[i], cuts[i + 1]);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(split[i].y, whole[i].y) << i;
            ASSERT_EQ(split[i].cb, whole[i].cb) << i;
            ASSERT_EQ(split[i].cr, whole[i].cr) << i;
        }
        std::vector<std::uint8_t> back(f.frame_bytes(), 0xA5);
        // Writes the ranges back last first, so the bytes must not depend on the order of the
        // ranges.
        for (int i = 4; i-- > 0;) yc_to_planes(f, whole.data(), c.width, back.data(), cuts[i], cuts[i + 1]);
        EXPECT_EQ(back, frame);
    }
}

// Changes the cb of one pixel after the forward conversion and checks whether it reaches its
// block's chroma sample on the way back. Case (4, 4) at 4:2:0 in a 5 by 5 frame is a block holding
// one pixel.
TEST(YcFrames, SubsampledChromaIsTakenFromTheTopLeftPixelOfItsBlock) {
    struct Case {
        ChromaLayout chroma;
        int x, y;     // pixel changed
        bool counts;  // whether its chroma reaches the samples
    } cases[] = {{ChromaLayout::c420, 2, 2, true},  {ChromaLayout::c420, 3, 2, false},
                 {ChromaLayout::c420, 2, 3, false}, {ChromaLayout::c420, 3, 3, false},
                 {ChromaLayout::c422, 2, 3, true},  {ChromaLayout::c422, 3, 3, false},
                 {ChromaLayout::c444, 3, 3, true},  {ChromaLayout::c420, 4, 4, true}};
    for (const Case& c : cases) {
        PlanarFormat f;
        f.width = 5;
        f.height = 5;
        f.chroma = c.chroma;
        std::vector<std::uint8_t> frame = every_code_frame(f);
        std::vector<PIXEL_YC> image(25);
        planes_to_yc(f, frame.data(), image.data(), 5, 0, 5);
        // Only cb is changed, so only chroma plane 1 can differ.
        image[std::size_t(c.y * 5 + c.x)].cb = 1000;
        std::vector<std::uint8_t> back(f.frame_bytes());
        yc_to_planes(f, image.data(), 5, back.data(), 0, 5);
        int cx = c.x >> f.chroma_shift_x(), cy = c.y >> f.chroma_shift_y();
        // When it counts, the sample is 128 + 1000 * 224 / 4096 = 182.7, so 183. Otherwise the
        // block's other pixels still hold its original chroma and the sample must stay as it was.
        EXPECT_EQ(sample(f, back, 1, cx, cy), c.counts ? yc_to_chroma(1000, 8) : sample(f, frame, 1, cx, cy))
            << c.x << "," << c.y;
    }
}

// 4096 is white, so every luma byte must be 235. The four extra bytes past the frame must keep
// 0x11, showing that the chroma is written nowhere.
TEST(YcFrames, MonochromeDropsChromaOnTheWayBack) {
    PlanarFormat f;
    f.width = 4;
    f.height = 2;
    f.chroma = ChromaLayout::mono;
    std::vector<PIXEL_YC> image(8, PIXEL_YC{4096, 1500, -1500});
    std::vector<std::uint8_t> back(f.frame_bytes() + 4, 0x11);
    yc_to_planes(f, image.data(), 4, back.data(), 0, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 8), std::vector<std::uint8_t>(8, 235));
    EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 8, back.end()), std::vector<std::uint8_t>(4, 0x11));
}

// Bytes of 0xFF give 65535, above the 10-bit maximum, and must convert as code 1023.
TEST(YcFrames, DamagedTenBitSamplesAreClamped) {
    PlanarFormat f;
    f.width = 2;
    f.height = 2;
    f.chroma = ChromaLayout::c444;
    f.bit_depth = 10;
    std::vector<std::uint8_t> frame(f.frame_bytes(), 0xFF);  // 65535 everywhere
    std::vector<PIXEL_YC> image(4);
    planes_to_yc(f, frame.data(), image.data(), 2, 0, 2);
    EXPECT_EQ(image[3].y, luma_to_yc(1023, 10));
    EXPECT_EQ(image[3].cr, chroma_to_yc(1023, 10));
}

#endif  // VARNELO_HAVE_CLI
