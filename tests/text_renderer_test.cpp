/*
 * Checks the text renderer against itself. measure() calls render_text with no image to get the
 * box a string needs, and the drawing tests compare what is painted on a filled Canvas with that
 * box. Sizes must grow by a fixed advance per character, by line count and by the widest line.
 * Drawing must stay inside both the box and the picture, blend toward the colour at opacity 4096
 * minus tr, and leave the canvas untouched when fully transparent. The fixture skips every test
 * when no font loads, and resets the shared canvas size, which draw_text_on_canvas reads.
 */
#ifdef VARNELO_HAVE_CLI

#include "host/text_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/yc_rgb.h"

namespace {

// Starting at -1 means that a call which never writes the sizes fails the checks for zero, rather
// than passing by chance.
struct Size {
    int w = -1, h = -1;
};

Size measure(const char* text) {
    Size s;
    // A null image with zero stride and size makes the call only measure; the box comes back
    // through the last two pointers.
    render_text(nullptr, 0, 0, 0, 0, 0, text, 255, 255, 255, 0, &s.w, &s.h);
    return s;
}

struct Canvas {
    // The stride may exceed the width and the rows may exceed the height, so that pixels outside
    // the picture but still in memory can be checked for stray writes.
    int w, h, max_w, rows;  // picture, stride and allocated rows (rows >= h)
    std::vector<PIXEL_YC> px;
    Canvas(int w_, int h_, int max_w_, int rows_, PIXEL_YC fill)
        : w(w_), h(h_), max_w(max_w_), rows(rows_), px(std::size_t(max_w_) * std::size_t(rows_), fill) {}
    // Rows are max_w apart, not w.
    const PIXEL_YC& at(int x, int y) const { return px[std::size_t(y) * std::size_t(max_w) + std::size_t(x)]; }
};

bool same(const PIXEL_YC& a, const PIXEL_YC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

class TextRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        // Skipping in SetUp skips the test body as well, with the reason text_font_ready gave.
        if (!text_font_ready(&problem)) GTEST_SKIP() << problem;
        // Clears the canvas size that draw_text_on_canvas uses, so a size set by an earlier test
        // does not carry over.
        set_text_canvas(0, 0, 0);
    }
};

}  // namespace

TEST_F(TextRenderer, WidthGrowsWithLengthAndHeightWithLines) {
    Size one = measure("A"), two = measure("AA"), four = measure("AAAA");
    ASSERT_GT(one.w, 0);
    ASSERT_GT(one.h, 0);
    EXPECT_EQ(two.w, 2 * one.w);
    EXPECT_EQ(four.w, 4 * one.w);
    EXPECT_EQ(four.h, one.h);
    // Narrow and wide glyphs measuring alike proves a fixed advance per character.
    EXPECT_EQ(measure("iiii").w, measure("MMMM").w) << "not a fixed-pitch face";

    Size lines2 = measure("A\nB"), lines3 = measure("A\nBB\nC");
    EXPECT_EQ(lines2.h, 2 * one.h);
    EXPECT_EQ(lines3.h, 3 * one.h);
    // In "A\nBB\nC" the widest line is BB, two cells.
    EXPECT_EQ(lines3.w, 2 * one.w) << "the widest line sets the width";
    Size trailing = measure("A\n");
    EXPECT_EQ(trailing.w, one.w);
    EXPECT_EQ(trailing.h, one.h) << "a line feed at the end adds no line";
    EXPECT_EQ(measure("A\n\nB").h, 3 * one.h) << "an empty line inside counts";

    Size empty = measure("");
    EXPECT_EQ(empty.w, 0);
    EXPECT_EQ(empty.h, 0);
    // Six lines of eighteen characters, like the judgement table.
    std::string table;
    for (int i = 0; i < 6; ++i) table += "MSE   :  | | = | ?\n";
    Size t = measure(table.c_str());
    // Each line is 18 characters; the last line feed adds no seventh line.
    EXPECT_EQ(t.w, 18 * one.w);
    EXPECT_EQ(t.h, 6 * one.h);
    EXPECT_GE(one.h, TEXT_PIXEL_SIZE);
}

TEST_F(TextRenderer, DrawsOnlyInsideTheMeasuredBox) {
    const PIXEL_YC grey{1000, 100, -100};
    // The picture is 200 x 120 in rows of 210, with 125 rows, so 10 columns to the right and 5
    // rows below lie outside it.
    Canvas c(200, 120, 210, 125, grey);
    const char* text = "MSE   :  | | = | ?\nDROP  : o o[x]o o \nW@#%&";
    Size box;
    render_text(c.px.data(), c.max_w, c.w, c.h, 13, 9, text, 255, 255, 255, 0, &box.w, &box.h);
    EXPECT_EQ(box.w, measure(text).w);
    EXPECT_EQ(box.h, measure(text).h);
    int inside = 0, outside = 0, brightest = 0;
    // Scans the whole buffer, spare area included; any pixel that is no longer grey counts as
    // inside or outside the box placed at (13, 9).
    for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.max_w; ++x) {
            if (same(c.at(x, y), grey)) continue;
            bool in_box = x >= 13 && x < 13 + box.w && y >= 9 && y < 9 + box.h;
            (in_box ? inside : outside)++;
            brightest = std::max(brightest, int(c.at(x, y).y));
            // Grey has luma 1000 and white is brighter, so blending toward white can only raise y.
            EXPECT_GE(c.at(x, y).y, grey.y) << "white text only brightens";
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(brightest, 4096) << "fully covered pixels take the colour";
}

TEST_F(TextRenderer, BlendsLumaAndChromaTowardTheColour) {
    struct Case {
        int r, g, b, tr;
    } cases[] = {{255, 255, 255, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 2048}, {0, 255, 0, 1024}};
    const PIXEL_YC grey{2048, 0, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.r << "," << k.g << "," << k.b << " tr " << k.tr);
        Canvas c(60, 30, 60, 30, grey);
        render_text(c.px.data(), c.max_w, c.w, c.h, 2, 2, "##", k.r, k.g, k.b, k.tr, nullptr, nullptr);
        PIXEL_YC colour = rgb_to_yc(k.r, k.g, k.b);
        // For example, tr 1024 gives opacity 3072, three quarters of the way to the colour.
        int opacity = 4096 - k.tr;
        int changed = 0;
        for (const PIXEL_YC& p : c.px) {
            if (same(p, grey)) continue;
            ++changed;
            // Each component lies between the background and its share of the colour.
            auto between = [&](int v, int from, int to) {
                // reach is where a fully covered pixel lands: with background luma 2048, a colour
                // luma of 4096 and opacity 2048, reach = 2048 + 2048 * 2048 / 4096 = 3072; the ±1
                // allows for rounding.
                int reach = from + (to - from) * opacity / 4096;
                EXPECT_GE(v, std::min(from, reach) - 1);
                EXPECT_LE(v, std::max(from, reach) + 1);
            };
            between(p.y, grey.y, colour.y);
            between(p.cb, grey.cb, colour.cb);
            between(p.cr, grey.cr, colour.cr);
        }
        EXPECT_GT(changed, 20);
        bool reaches = false;
        for (const PIXEL_YC& p : c.px) {
            // At least one pixel must hit the reach on all three components, so the glyphs have
            // some fully covered pixels.
            if (std::abs(p.y - (grey.y + (colour.y - grey.y) * opacity / 4096)) <= 1 &&
                std::abs(p.cr - (grey.cr + (colour.cr - grey.cr) * opacity / 4096)) <= 1 &&
                std::abs(p.cb - (grey.cb + (colour.cb - grey.cb) * opacity / 4096)) <= 1)
                reaches = true;
        }
        EXPECT_TRUE(reaches) << "a fully covered pixel gets the colour at the given opacity";
    }
    Canvas c(60, 30, 60, 30, grey);
    // tr 4096 gives opacity zero.
    render_text(c.px.data(), c.max_w, c.w, c.h, 2, 2, "##", 255, 255, 255, 4096, nullptr, nullptr);
    for (const PIXEL_YC& p : c.px) ASSERT_TRUE(same(p, grey)) << "fully transparent text draws nothing";
}

TEST_F(TextRenderer, ClipsToThePicture) {
    const PIXEL_YC black{0, 0, 0};
    std::string text = "WWWWWWWWWWWWWWWW\nWWWWWWWWWWWWWWWW\nWWWWWWWWWWWWWWWW";
    Size box = measure(text.c_str());
    struct Case {
        int x, y;
    } cases[] = {{-5, -7}, {20, 20}, {-box.w / 2, 10}, {25, -box.h / 2}, {-100000, 0}, {0, 100000}, {39, 29}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << k.x << "," << k.y);
        // Picture 40 x 30 in rows of 48, with 4 spare rows below.
        Canvas c(40, 30, 48, 34, black);
        Size got;
        render_text(c.px.data(), c.max_w, c.w, c.h, k.x, k.y, text.c_str(), 255, 255, 255, 0, &got.w, &got.h);
        // The reported box is the whole text, not the clipped part.
        EXPECT_EQ(got.w, box.w);
        EXPECT_EQ(got.h, box.h);
        int drawn = 0;
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.max_w; ++x) {
                if (same(c.at(x, y), black)) continue;
                // An ASSERT ends the whole test at the first stray pixel.
                ASSERT_TRUE(x < c.w && y < c.h) << "drawn outside the picture at " << x << "," << y;
                ASSERT_TRUE(x >= k.x && x < k.x + box.w && y >= k.y && y < k.y + box.h) << x << "," << y;
                ++drawn;
            }
        // A glyph cell or more inside the picture shows some of the text.
        int seen_w = std::min(k.x + box.w, c.w) - std::max(k.x, 0);
        int seen_h = std::min(k.y + box.h, c.h) - std::max(k.y, 0);
        // The text is 16 by 3 cells, so box.w / 16 is one glyph and box.h / 3 one line. At (39,
        // 29) seen_w = min(39 + box.w, 40) - 39 = 1, less than a cell, so nothing has to show.
        if (seen_w >= box.w / 16 && seen_h >= box.h / 3) EXPECT_GT(drawn, 0);
    }
}

TEST_F(TextRenderer, DrawTextOnTheCanvasUsesTheSizeSetLast) {
    const PIXEL_YC black{0, 0, 0};
    char text[] = "Hello\nWorld";
    Canvas direct(30, 20, 32, 24, black), via_canvas(30, 20, 32, 24, black);
    Size a, b;
    render_text(direct.px.data(), 32, 30, 20, 3, 4, text, 200, 100, 50, 0, &a.w, &a.h);
    // The arguments are stride, width and height, matching the 32, 30 and 20 passed to render_text
    // above.
    set_text_canvas(32, 30, 20);
    EXPECT_EQ(text_canvas().w, 30);
    draw_text_on_canvas(via_canvas.px.data(), 3, 4, text, 200, 100, 50, 0, nullptr, &b.w, &b.h);
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.h, b.h);
    // The two routes must give identical pixels, not just the same box.
    for (std::size_t i = 0; i < direct.px.size(); ++i) ASSERT_TRUE(same(direct.px[i], via_canvas.px[i])) << i;
    // Measuring through the canvas needs no image.
    Size m;
    // Assigning to DrawTextFn checks at compile time that the function has the host function type.
    DrawTextFn as_host_function = draw_text_on_canvas;
    as_host_function(nullptr, 0, 0, text, 255, 255, 255, 0, nullptr, &m.w, &m.h);
    EXPECT_EQ(m.w, a.w);
}

TEST_F(TextRenderer, ToleratesOddInput) {
    const PIXEL_YC black{0, 0, 0};
    Canvas c(20, 20, 20, 20, black);
    Size s;
    // A null string measures as empty.
    render_text(c.px.data(), 20, 20, 20, 0, 0, nullptr, 255, 255, 255, 0, &s.w, &s.h);
    EXPECT_EQ(s.w, 0);
    EXPECT_EQ(s.h, 0);
    // Control characters and bytes past ASCII neither crash nor widen oddly.
    std::string bytes = "a\tb\x01\xe9\xff";
    // -50 lies outside the 0 to 4096 range of tr.
    render_text(c.px.data(), 20, 20, 20, 0, 0, bytes.c_str(), 255, 255, 255, -50, &s.w, &s.h);
    EXPECT_GT(s.w, 0);
    // A stride narrower than the picture is refused rather than overrun.
    Canvas narrow(20, 20, 10, 20, black);
    render_text(narrow.px.data(), 10, 20, 20, 0, 0, "WWWW", 255, 255, 255, 0, &s.w, &s.h);
    // Nothing at all is drawn when the stride is narrower than the picture.
    for (const PIXEL_YC& p : narrow.px) ASSERT_TRUE(same(p, black));
}

#endif  // VARNELO_HAVE_CLI
