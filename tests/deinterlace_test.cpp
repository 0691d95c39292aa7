/*
 * Checks deinterlace and deinterlace_rows on synthetic pictures. Progressive pictures built by
 * natural_picture must come back unchanged. Frames woven from two fields whose objects differ must
 * have their combed bottom-field pixels rebuilt as the rounded average of the rows above and
 * below, with nothing else touched. Image buffers may have a stride wider than the picture, and
 * run fills its destination with a -9 sentinel so that any pixel the filter leaves unwritten stays
 * visible. changed_pixels and combed_pixels measure the results, and Noise makes every picture
 * repeatable from its seed.
 */
#include "fieldmatch/deinterlace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/pixel_test_support.h"

namespace {

// Pixels of row y start at y * stride. Columns from w up to stride are padding, which the filter
// must neither read as picture nor write. A stride of 0 means the width.
struct Image {
    int w, h, stride;
    std::vector<PIXEL_YC> px;
    Image(int w_, int h_, int stride_ = 0, PIXEL_YC fill = PIXEL_YC{0, 0, 0})
        : w(w_), h(h_), stride(stride_ ? stride_ : w_), px(std::size_t(stride) * std::size_t(h_), fill) {}
    PIXEL_YC& at(int x, int y) { return px[std::size_t(y) * std::size_t(stride) + std::size_t(x)]; }
    const PIXEL_YC& at(int x, int y) const { return px[std::size_t(y) * std::size_t(stride) + std::size_t(x)]; }
};

// Small deterministic generator with Gaussian samples.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 747796405u + 2891336453u) {}
    double uniform() {
        // A linear congruential step that wraps modulo 2^32, so the same seed always gives the
        // same sequence and every test outcome repeats.
        state_ = state_ * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1).
        return (state_ >> 8) / 16777216.0;
    }
    double gaussian() {
        // Box–Muller transform. u is held at 1e-9 or more so that log never sees 0.
        double u = std::max(uniform(), 1e-9), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    std::uint32_t state_;
};

// Clamps to the int16 range before rounding, so noise near either end cannot wrap; for example,
// 32770.4 becomes 32767.
std::int16_t clamp16(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0))); }

// One 8-bit code in the editor's scale.
constexpr double CODE = 4096.0 / 219.0;

// A progressive picture like real video: gradients and soft texture, sharp
// horizontal and vertical step edges on even and odd rows, a diagonal edge,
// one- and two-pixel-thin horizontal lines, a letter of one-pixel strokes,
// and camera noise of `sigma` codes.  `shift` moves the foreground objects to
// the right.
Image natural_picture(int w, int h, double sigma, std::uint32_t seed, int shift = 0) {
    Image img(w, h);
    Noise noise(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double v = 1200 + 900.0 * x / w + 500.0 * y / h + 250 * std::sin(x * 0.21) * std::cos(y * 0.17);
            double cb = 200 * std::sin(x * 0.05), cr = -150 + 100 * std::cos(y * 0.07);
            // Only the foreground objects use ox, so shift moves them while the background and the
            // horizontal lines stay put.
            int ox = x - shift;
            if (ox >= w / 8 && ox < w / 3 && y >= h / 5 && y < h / 2 + 1) v = 3500, cb = -400;  // box, odd bottom row
            if (ox >= w / 2 && ox < w * 3 / 4 && y >= h / 3 + 1 && y < h * 3 / 4) v = 300, cr = 600;  // dark box
            if (ox > w * 3 / 4 && y > h - (ox - w * 3 / 4) * 2) v = 3900;                             // diagonal
            if (y == 2 * (h / 10) + 1 && x > 4) v = 4000;             // 1-px line, odd row
            if (y == 2 * (h / 9) && x > 4) v = 100;                   // 1-px line, even row
            if ((y == h - 12 || y == h - 11) && x < w / 2) v = 3800;  // 2-px line
            // A letter E of one-pixel strokes near the top left.
            int lx = ox - 6, ly = y - 3;
            if (lx >= 0 && lx < 6 && ly >= 0 && ly < 9 && (lx == 0 || ly == 0 || ly == 4 || ly == 8)) v = 4000;
            // Noise is drawn for Y, Cb and Cr of every pixel in a fixed order, even with sigma 0.
            // Because the shapes never depend on the seed, a sigma-0 call gives the same picture
            // without noise.
            v += sigma * CODE * noise.gaussian();
            img.at(x, y) = PIXEL_YC{clamp16(v), clamp16(cb + sigma * CODE * noise.gaussian()),
                                    clamp16(cr + sigma * CODE * noise.gaussian())};
        }
    }
    return img;
}

// Even rows from `top`, odd rows from `bottom`: a frame made of two fields.
Image weave(const Image& top, const Image& bottom) {
    Image out(top.w, top.h);
    for (int y = 0; y < top.h; ++y)
        for (int x = 0; x < top.w; ++x) out.at(x, y) = (y & 1) ? bottom.at(x, y) : top.at(x, y);
    return out;
}

Image run(const Image& src, int dst_stride = 0) {
    // The sentinel marks every pixel, padding included, that deinterlace does not write.
    Image dst(src.w, src.h, dst_stride, PIXEL_YC{-9, -9, -9});
    deinterlace(src.px.data(), src.stride, dst.px.data(), dst.stride, src.w, src.h);
    return dst;
}

// Counts only over a's width and height, so stride padding is never compared.
int changed_pixels(const Image& a, const Image& b) {
    int n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) n += !same(a.at(x, y), b.at(x, y));
    return n;
}

// Bottom-field pixels passing the single-pixel combing test, counted where
// `mask` is set.
int combed_pixels(const Image& img, const std::vector<bool>& mask) {
    int n = 0;
    // Only bottom-field rows are tested. When the height is even, the last row is skipped because
    // it has no row below.
    for (int y = 1; y + 1 < img.h; y += 2) {
        for (int x = 0; x < img.w; ++x) {
            if (!mask[std::size_t(y * img.w + x)]) continue;
            int a = img.at(x, y - 1).y, b = img.at(x, y).y, c = img.at(x, y + 1).y;
            // A pixel counts when it lies above or below both of its vertical neighbours (a
            // positive product) and differs from each by more than COMB_STEP; for example, a=3500,
            // b=1200, c=3500 gives a product of 2300*2300.
            n += (a - b) * (c - b) > COMB_PRODUCT && std::abs(a - b) > COMB_STEP && std::abs(c - b) > COMB_STEP;
        }
    }
    return n;
}

}  // namespace

// The cases cover odd widths and heights and noise of up to 4 codes. Thin single-row lines and
// one-pixel letter strokes must not be taken for combing.
TEST(Deinterlace, ProgressivePicturesPassBitForBit) {
    struct Case {
        int w, h;
        double sigma;
        std::uint32_t seed;
    } cases[] = {{720, 480, 0.0, 1}, {720, 480, 2.0, 2},   {720, 481, 3.0, 3},
                 {640, 360, 4.0, 4}, {1440, 1080, 3.0, 5}, {333, 97, 4.0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " noise " << c.sigma);
        Image src = natural_picture(c.w, c.h, c.sigma, c.seed);
        EXPECT_EQ(changed_pixels(src, run(src)), 0);
    }
}

TEST(Deinterlace, RebuildsTheBottomFieldWhereTwoMovingFieldsComb) {
    const int w = 720, h = 480;
    // Foreground objects 8 px further right in the bottom field.
    Image top = natural_picture(w, h, 2.0, 11, 0);
    // The different seed also makes the two fields' noise independent.
    Image bottom = natural_picture(w, h, 2.0, 12, 8);
    Image woven = weave(top, bottom);
    Image out = run(woven);

    // Where the two fields show different pictures (beyond noise).
    std::vector<bool> moved(std::size_t(w * h), false), near_motion(std::size_t(w * h), false);
    // With sigma 0 these have the same shapes as the noisy fields, so moved marks luma differences
    // over 1000 that come from the objects alone, not from noise.
    Image clean_top = natural_picture(w, h, 0.0, 11, 0), clean_bottom = natural_picture(w, h, 0.0, 12, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(clean_top.at(x, y).y - clean_bottom.at(x, y).y) > 1000) moved[std::size_t(y * w + x)] = true;
    // near_motion widens moved by three rows and two columns each way; this is the area in which a
    // rebuilt pixel is allowed.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -3; dy <= 3 && !near_motion[std::size_t(y * w + x)]; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    if (y + dy >= 0 && y + dy < h && x + dx >= 0 && x + dx < w &&
                        moved[std::size_t((y + dy) * w + x + dx)])
                        near_motion[std::size_t(y * w + x)] = true;

    int combed_before = combed_pixels(woven, moved);
    int combed_after = combed_pixels(out, moved);
    EXPECT_GT(combed_before, 1000);
    // At least 95 percent of the combing inside the moved area must go.
    EXPECT_LT(combed_after, combed_before / 20) << combed_before;

    int rebuilt = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const PIXEL_YC& o = out.at(x, y);
            if (same(o, woven.at(x, y))) continue;
            ++rebuilt;
            ASSERT_EQ(y & 1, 1) << "top field changed at " << x << "," << y;
            ASSERT_TRUE(near_motion[std::size_t(y * w + x)]) << "changed away from motion at " << x << "," << y;
            // The last odd row of an even height has no row below, so its value is not checked
            // here; the next test covers it.
            if (y + 1 < h) {
                const PIXEL_YC &a = woven.at(x, y - 1), &c = woven.at(x, y + 1);
                // Rounded average: a=3500 and c=300 give (3500+300+1)>>1 = 1900.
                ASSERT_EQ(o.y, (a.y + c.y + 1) >> 1);
                ASSERT_EQ(o.cb, (a.cb + c.cb + 1) >> 1);
                ASSERT_EQ(o.cr, (a.cr + c.cr + 1) >> 1);
            }
        }
    }
    // Changed pixels must number more than 90 percent of the combed pixels found before.
    EXPECT_GT(rebuilt, combed_before * 9 / 10);
}

TEST(Deinterlace, TheLastRowOfAnEvenHeightFollowsTheRowsAbove) {
    // A box whose right edge moves, reaching the bottom edge of the picture.
    const int w = 40, h = 20;
    Image top(w, h, 0, PIXEL_YC{500, 10, 20}), bottom(w, h, 0, PIXEL_YC{500, 10, 20});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < 20) top.at(x, y) = PIXEL_YC{3500, -300, 300};
            if (x < 26) bottom.at(x, y) = PIXEL_YC{3500, -300, 300};
        }
    Image out = run(weave(top, bottom));
    for (int x = 0; x < w; ++x) {
        // Columns 20 to 25 are bright only in the bottom field. There, odd rows must take the top
        // field, which is uniform down each column, so the average of the rows around equals
        // top.at(x, y). Row 19 has only row 18 above it and copies that row.
        bool moving = x >= 20 && x < 26;
        for (int y = 1; y < h; y += 2) {
            const PIXEL_YC& expected = moving ? (y == h - 1 ? top.at(x, y - 1) : top.at(x, y)) : bottom.at(x, y);
            EXPECT_TRUE(same(out.at(x, y), expected)) << x << "," << y;
        }
    }
}

TEST(Deinterlace, RowRangesGiveTheSamePictureAsOneCall) {
    Image woven = weave(natural_picture(101, 61, 2.0, 21, 0), natural_picture(101, 61, 2.0, 22, 7));
    Image whole = run(woven);
    ASSERT_GT(changed_pixels(woven, whole), 0);
    Image split(101, 61, 0, PIXEL_YC{-9, -9, -9});
    // The cuts give one-row ranges and boundaries on both even and odd rows. Each range starts
    // where the previous one ends, so all 61 rows are covered, and the sentinel reveals any row
    // left unwritten.
    const int cuts[] = {0, 1, 2, 5, 6, 30, 33, 60, 61};
    for (int i = 0; i + 1 < 9; ++i)
        deinterlace_rows(woven.px.data(), woven.stride, split.px.data(), split.stride, 101, 61, cuts[i], cuts[i + 1]);
    EXPECT_EQ(changed_pixels(whole, split), 0);
}

TEST(Deinterlace, KeepsToThePictureWithinWiderRows) {
    Image picture = weave(natural_picture(50, 30, 1.0, 31, 0), natural_picture(50, 30, 1.0, 32, 9));
    // Source padding of 4000 would change the right-edge results if it were read as picture.
    Image src(50, 30, 57, PIXEL_YC{4000, 4000, 4000});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) src.at(x, y) = picture.at(x, y);
    // A destination stride of 53 leaves columns 50 to 52 as padding, which must keep the sentinel.
    Image out = run(src, 53);
    Image expected = run(picture);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 53; ++x) {
            if (x < 50)
                ASSERT_TRUE(same(out.at(x, y), expected.at(x, y))) << x << "," << y;
            else
                ASSERT_TRUE(same(out.at(x, y), PIXEL_YC{-9, -9, -9})) << "padding written at " << x << "," << y;
        }
    }
}

TEST(Deinterlace, ExtremeValuesCombWithoutOverflow) {
    // Alternate rows at both ends of the 16-bit range over a block.
    Image src(16, 16, 0, PIXEL_YC{0, 0, 0});
    // A swing of 65535 between rows makes (a-b)*(c-b) about 4.29e9, above the int32 maximum of
    // 2147483647, so the comb test must not wrap to a negative product.
    for (int y = 0; y < 16; ++y)
        for (int x = 4; x < 12; ++x)
            src.at(x, y) = (y & 1) ? PIXEL_YC{32767, 32767, -32768} : PIXEL_YC{-32768, -32768, 32767};
    Image out = run(src);
    // Odd rows inside the block become the average of equal even rows: (-32768 + -32768 + 1) >> 1
    // = -32768, and 32767 for Cr.
    for (int y = 3; y <= 11; y += 2)
        for (int x = 4; x < 12; ++x) {
            ASSERT_TRUE(same(out.at(x, y), PIXEL_YC{-32768, -32768, 32767})) << x << "," << y;
        }
}

// Every width and height from 1 to 3, with rows alternating between 0 and 4000, must come back
// unchanged.
TEST(Deinterlace, TinyPicturesAreCopied) {
    for (int w = 1; w <= 3; ++w) {
        for (int h = 1; h <= 3; ++h) {
            Image src(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) src.at(x, y) = PIXEL_YC{std::int16_t((y & 1) ? 4000 : 0), 0, 0};
            EXPECT_EQ(changed_pixels(src, run(src)), 0) << w << "x" << h;
        }
    }
}
