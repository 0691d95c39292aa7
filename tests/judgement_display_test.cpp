// The judgement display: its text from the decision cache and the editor's
// frame status, and what it asks of the editor and does to the shown image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "decide/decision_cache.h"
#include "overlay/judgement_display.h"
#include "platform/platform.h"

namespace {

// A minimal editor: frame status from a list of marked frames, draw_text that
// only measures, every call written to a log.
struct FakeEditor {
    // Frames whose status reports a deleted frame; every other frame reports only the mark flag.
    std::vector<int> drop_marks;
    bool saving = false;
    bool status_fails = false;
    // The size that draw_text reports when it only measures; the tests set it to zero or negative
    // values as well.
    int text_w = 40, text_h = 20;  // what a measurement reports
    std::vector<std::string> log;
    std::vector<std::string> texts;
    std::vector<HFONT> fonts;
    // The live font count seen at each draw_text call shows whether the font existed at that
    // moment.
    std::vector<int> live_fonts_at_draw;
    EXFUNC exfunc = {};

    // The editor callbacks get no pointer to this object, so the constructor registers it as the
    // one instance that they reach, and only one FakeEditor may be alive at a time.
    FakeEditor() {
        exfunc.is_saving = &is_saving;
        exfunc.get_frame_status = &frame_status;
        exfunc.draw_text = &draw_text;
        instance() = this;
    }
    ~FakeEditor() { instance() = nullptr; }

    static FakeEditor*& instance() {
        static FakeEditor* editor = nullptr;
        return editor;
    }
    static BOOL is_saving(void*) {
        instance()->log.push_back("is_saving");
        return instance()->saving ? TRUE : FALSE;
    }
    // A frame with a drop mark gets the delete bit together with the keyframe bit, and every frame
    // gets the mark bit, so the display must test the delete bit itself and not just any flag. On
    // failure fs is left untouched.
    static BOOL frame_status(void*, int n, FRAME_STATUS* fs) {
        FakeEditor& e = *instance();
        e.log.push_back("status " + std::to_string(n));
        if (e.status_fails) return FALSE;
        *fs = FRAME_STATUS{};
        for (int m : e.drop_marks)
            if (m == n) fs->edit_flag = EDIT_FRAME_DEL_FRAME | EDIT_FRAME_KEYFRAME;
        fs->edit_flag |= EDIT_FRAME_MARK_FRAME;
        return TRUE;
    }
    // A null ycp means a measurement: only then are w and h written. A draw call is logged the
    // same way but leaves them alone.
    static void draw_text(PIXEL_YC* ycp, int x, int y, char* text, int r, int g, int b, int tr, HFONT font, int* w,
                          int* h) {
        FakeEditor& e = *instance();
        e.log.push_back(std::string(ycp ? "draw" : "measure") + " " + std::to_string(x) + "," + std::to_string(y) +
                        " " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " tr " +
                        std::to_string(tr));
        e.texts.push_back(text);
        e.fonts.push_back(font);
        e.live_fonts_at_draw.push_back(live_font_count());
        if (!ycp) {
            *w = e.text_w;
            *h = e.text_h;
        }
    }
};

class JudgementDisplayTest : public ::testing::Test {
protected:
    // Per-filter check settings indexed by the check enum; in this setup show_judgement is on.
    int check[CHECK_COUNT] = {-1, -1, 0, 1, 1, 0, 0, 1};  // show_judgement on
    FILTER filter = {};
    FakeEditor editor;

    // Clears the global DecisionCache and ProcContext so that marks from one test never reach the
    // next, then wires the fake editor in through the filter.
    void SetUp() override {
        clear_all();
        ProcContext = {};
        filter.check = check;
        filter.exfunc = &editor.exfunc;
        ProcContext.filter = &filter;
    }
    void TearDown() override {
        clear_all();
        ProcContext = {};
    }

    std::string text(int saveno, int frame) {
        return judgement_text(DecisionCache, &editor.exfunc, this, saveno, frame);
    }

    // Group records for save indices first .. first + 4.
    static void analysed_group(int first, const char* drops, const char* mse, const char* ssim, const char* motion,
                               const char* panic) {
        // Marks save indices first to first + 4; 'x' in drops sets the group mark true and
        // anything else sets it false. A space in the other rows leaves that entry absent, so
        // tests can build missing marks.
        for (int j = 0; j < 5; ++j) {
            DecisionCache.group_marks[first + j] = drops[j] == 'x';
            if (mse[j] != ' ') DecisionCache.mse_marks[first + j] = mse[j];
            if (ssim[j] != ' ') DecisionCache.ssim_marks[first + j] = ssim[j];
            if (motion[j] != ' ') DecisionCache.motion_marks[first + j] = motion[j];
            if (panic[j] != ' ') DecisionCache.panic_marks[first + j] = panic[j];
        }
    }

    // Splits the text at line feeds; a last line without a line feed would be lost, which the
    // expectation below reports.
    static std::vector<std::string> lines(const std::string& t) {
        std::vector<std::string> out;
        std::string::size_type start = 0, end;
        while ((end = t.find('\n', start)) != std::string::npos) {
            out.push_back(t.substr(start, end - start));
            start = end + 1;
        }
        EXPECT_EQ(start, t.size()) << "text must end with a line feed";
        return out;
    }
};

TEST_F(JudgementDisplayTest, WorkedExample) {
    // Save index 7 is position 2 of the group starting at 5, so the edit frames run from 107 - 2 =
    // 105 to 109. Frame 106 is position 1 and carries the USER x, and the brackets go around the
    // current position 2.
    analysed_group(5, "ooxoo", "||=|?", "||=|=", "    *", "     ");
    editor.drop_marks = {106};
    EXPECT_EQ(text(7, 107),
              "MSE   :  | | = | ?\n"
              "SSIM  :  | | = | =\n"
              "SCROLL:          *\n"
              "USER  :   x       \n"
              "DROP  : o o[x]o o \n"
              "PANIC :           \n");
    const std::vector<std::string> expected_status = {"status 105", "status 106", "status 107", "status 108",
                                                      "status 109"};
    EXPECT_EQ(editor.log, expected_status);
}

TEST_F(JudgementDisplayTest, BracketsFrameTheCurrentFrame) {
    analysed_group(0, "xoooo", "|||||", "=====", "=====", "     ");
    analysed_group(5, "oooox", "|||||", "=====", "=====", "    x");
    struct Case {
        int saveno;
        const char* drop_line;
    };
    const Case cases[] = {
        {0, "DROP  :[x]o o o o "},
        {1, "DROP  : x[o]o o o "},
        {4, "DROP  : x o o o[o]"},
        {9, "DROP  : o o o o[x]"},
    };
    // Frames are 100 + saveno, so the edit frames line up with the group at every position tried.
    for (const Case& c : cases) EXPECT_EQ(lines(text(c.saveno, 100 + c.saveno))[4], c.drop_line) << c.saveno;
    EXPECT_EQ(lines(text(9, 109))[5], "PANIC :         x ");
}

TEST_F(JudgementDisplayTest, NegativeSaveIndexShowsTheTruncatedGroupWithoutBrackets) {
    // Save index -3: pos -3, group from save index 0, edit frames from 100.
    analysed_group(0, "oxooo", "?||||", "|====", "*====", "     ");
    // The group row comes from save index 0, but position -3 is outside 0..4, so no cell gets
    // brackets. The status calls still run over edit frames 100 to 104.
    const std::vector<std::string> t = lines(text(-3, 97));
    EXPECT_EQ(t[0], "MSE   :  ? | | | |");
    EXPECT_EQ(t[4], "DROP  : o x o o o ");
    const std::vector<std::string> expected_status = {"status 100", "status 101", "status 102", "status 103",
                                                      "status 104"};
    EXPECT_EQ(editor.log, expected_status);
}

TEST_F(JudgementDisplayTest, NeverAnalysedGroupShowsSlashesAndLogsEveryFrame) {
    const std::string expected_table =
        "MSE   :  / / / / /\n"
        "SSIM  :  / / / / /\n"
        "SCROLL:  / / / / /\n"
        "USER  : / / / / / \n"
        "DROP  :[ ]        \n"
        "PANIC : / / / / / \n";
    // The group map has no entry for indices 5 to 9, so each lookup fails with map::at. Each
    // failure adds one "except@index" line after the table, and the row shows slashes.
    EXPECT_EQ(text(5, 105), expected_table +
                                "except@5: map::at\n"
                                "except@6: map::at\n"
                                "except@7: map::at\n"
                                "except@8: map::at\n"
                                "except@9: map::at\n");
    EXPECT_TRUE(editor.log.empty()) << "no frame status is asked for a frame without a group mark";
    EXPECT_TRUE(DecisionCache.group_marks.empty()) << "looking must not create entries";

    // With no_judge_while_editing set, the table is the same but the exception lines are left out.
    check[no_judge_while_editing] = 1;
    EXPECT_EQ(text(5, 105), expected_table);
}

TEST_F(JudgementDisplayTest, NegativeIndicesInTheLogAndPartlyAnalysedGroups) {
    // Only -9 and -7 carry marks, so the group -5..-1 of save index -7 is still not analysed. The
    // size check below shows that the lookups added no entries.
    DecisionCache.group_marks[-9] = true;
    DecisionCache.group_marks[-7] = false;
    const std::string t = text(-7, 3);  // pos -2, group from -5: none of -5..-1 analysed
    EXPECT_NE(t.find("except@-5: map::at\nexcept@-4: map::at\nexcept@-3: map::at\nexcept@-2: map::at\n"
                     "except@-1: map::at\n"),
              std::string::npos);
    EXPECT_EQ(DecisionCache.group_marks.size(), 2u);

    // Group 10..14 has only index 11 marked, so 11 shows its x with a blank MSE mark. The current
    // position 2 shows empty brackets, and indices 10, 12, 13 and 14 each add a log line.
    DecisionCache.group_marks[11] = true;
    const std::vector<std::string> mixed = lines(text(12, 12));
    EXPECT_EQ(mixed[4], "DROP  :   x[ ]    ");
    EXPECT_EQ(mixed[0], "MSE   :  /   / / /");
    EXPECT_EQ(mixed.size(), 10u);  // six table lines and four log lines
    EXPECT_EQ(mixed[6], "except@10: map::at");
}

TEST_F(JudgementDisplayTest, StoredZeroAndMissingMarksAreBlank) {
    analysed_group(0, "ooooo", "     ", "     ", "     ", "     ");
    // A stored zero is shown blank, just like a missing mark.
    DecisionCache.mse_marks[1] = 0;
    DecisionCache.panic_marks[2] = 0;
    DecisionCache.motion_marks[3] = '=';
    const std::vector<std::string> t = lines(text(0, 0));
    EXPECT_EQ(t[0], "MSE   :           ");
    EXPECT_EQ(t[2], "SCROLL:        =  ");
    EXPECT_EQ(t[5], "PANIC :           ");
}

TEST_F(JudgementDisplayTest, FailingFrameStatusShowsNoUserMark) {
    analysed_group(0, "ooooo", "     ", "     ", "     ", "     ");
    editor.drop_marks = {0, 1, 2, 3, 4};
    // With a failed status no frame gets a user mark, even where a drop mark is set.
    EXPECT_EQ(lines(text(0, 0))[3], "USER  : x x x x x ");
    editor.status_fails = true;
    EXPECT_EQ(lines(text(0, 0))[3], "USER  :           ");
}

// An image with a stride wider than the picture and a distinct value in
// every pixel.
struct TestImage {
    int w, h, max_w, max_h;
    std::vector<PIXEL_YC> pixels;
    TestImage(int w_, int h_, int max_w_, int max_h_) : w(w_), h(h_), max_w(max_w_), max_h(max_h_) {
        pixels.resize(static_cast<std::size_t>(max_w) * max_h);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The values cycle every 8191 entries through -4095..4095, so they are distinct within
            // the buffer of each test here, which has fewer than 8191 pixels. Cb and Cr are
            // derived from the same value.
            const int v = static_cast<int>(i % 8191) - 4095;
            pixels[i] = PIXEL_YC{static_cast<std::int16_t>(v), static_cast<std::int16_t>(v / 3),
                                 static_cast<std::int16_t>(-v / 5)};
        }
    }
    FILTER_PROC_INFO info(void* editp) {
        FILTER_PROC_INFO fpip = {};
        fpip.ycp_edit = pixels.data();
        fpip.w = w;
        fpip.h = h;
        fpip.max_w = max_w;
        fpip.max_h = max_h;
        fpip.editp = editp;
        return fpip;
    }
};

// Expects the luma of the rectangle halved toward zero and every other value as
// in the original image.
void expect_darkened(const TestImage& original, const TestImage& shown, int x0, int y0, int x1, int y1) {
    // Walks the whole buffer including the stride padding past w and h, so a write outside the
    // picture is caught too.
    for (int row = 0; row < original.max_h; ++row) {
        for (int col = 0; col < original.max_w; ++col) {
            const PIXEL_YC& a = original.pixels[static_cast<std::size_t>(row) * original.max_w + col];
            const PIXEL_YC& b = shown.pixels[static_cast<std::size_t>(row) * original.max_w + col];
            const bool inside = row >= y0 && row < y1 && col >= x0 && col < x1;
            // Integer division in C++ truncates toward zero, which sets the expected halving of
            // negative luma.
            ASSERT_EQ(b.y, inside ? a.y / 2 : a.y) << "row " << row << " col " << col;
            ASSERT_EQ(b.cb, a.cb) << "row " << row << " col " << col;
            ASSERT_EQ(b.cr, a.cr) << "row " << row << " col " << col;
        }
    }
}

TEST_F(JudgementDisplayTest, DrawsAtTheCornerOverADarkenedRectangle) {
    analysed_group(0, "ooxoo", "|||||", "=====", "=====", "     ");
    editor.text_w = 37;
    editor.text_h = 21;
    TestImage image(120, 80, 136, 90);
    const TestImage original = image;
    FILTER_PROC_INFO fpip = image.info(this);
    const int fonts_before = created_font_count();
    const int live_before = live_font_count();

    // Position 2 in the group of save index 0 is the x drop; the text is drawn at (32, 32) in
    // white with tr 0, measured first and then drawn with the same text.
    draw_judgement(DecisionCache, &editor.exfunc, &fpip, 2, 2);

    const std::vector<std::string> expected_log = {"is_saving",
                                                   "status 0",
                                                   "status 1",
                                                   "status 2",
                                                   "status 3",
                                                   "status 4",
                                                   "measure 32,32 255,255,255 tr 0",
                                                   "draw 32,32 255,255,255 tr 0"};
    EXPECT_EQ(editor.log, expected_log);
    ASSERT_EQ(editor.texts.size(), 2u);
    EXPECT_EQ(editor.texts[0], text(2, 2));
    EXPECT_EQ(editor.texts[1], editor.texts[0]);
    // One font, created before the measurement and deleted after the drawing.
    EXPECT_EQ(created_font_count(), fonts_before + 1);
    EXPECT_EQ(editor.fonts[0], editor.fonts[1]);
    EXPECT_NE(editor.fonts[0], nullptr);
    EXPECT_EQ(editor.live_fonts_at_draw, (std::vector<int>{live_before + 1, live_before + 1}));
    EXPECT_EQ(live_font_count(), live_before);
    // The rectangle covers x 32 to 32 + 37 = 69 and y 32 to 32 + 21 = 53, exclusive.
    expect_darkened(original, image, 32, 32, 32 + 37, 32 + 21);
}

TEST_F(JudgementDisplayTest, DarkeningHalvesTowardZero) {
    analysed_group(0, "ooxoo", "|||||", "=====", "=====", "     ");
    editor.text_w = 4;
    editor.text_h = 1;
    TestImage image(64, 40, 64, 40);
    const std::int16_t values[4] = {4095, -3, -4096, 1};
    // Row 32, column 32 is the text origin, so these four pixels are the first of the darkened
    // rectangle.
    for (int i = 0; i < 4; ++i) image.pixels[32 * 64 + 32 + i].y = values[i];
    FILTER_PROC_INFO fpip = image.info(this);
    draw_judgement(DecisionCache, &editor.exfunc, &fpip, 0, 0);
    // 4095 / 2 = 2047, -3 / 2 = -1, -4096 / 2 = -2048 and 1 / 2 = 0, each truncated toward zero.
    const std::int16_t expected[4] = {2047, -1, -2048, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image.pixels[32 * 64 + 32 + i].y, expected[i]) << values[i];
}

TEST_F(JudgementDisplayTest, DarkeningIsCutToThePicture) {
    editor.text_w = 500;
    editor.text_h = 300;
    TestImage image(50, 40, 64, 48);  // picture 50 x 40 in a 64 x 48 buffer
    const TestImage original = image;
    FILTER_PROC_INFO fpip = image.info(this);
    draw_judgement(DecisionCache, &editor.exfunc, &fpip, 0, 0);
    // The measured 500 × 300 text is cut at the picture's width and height, 50 and 40, and not at
    // the 64 × 48 buffer.
    expect_darkened(original, image, 32, 32, 50, 40);

    // A picture that ends before the text starts is left alone.
    TestImage small(20, 20, 24, 24);
    const TestImage small_original = small;
    FILTER_PROC_INFO small_info = small.info(this);
    draw_judgement(DecisionCache, &editor.exfunc, &small_info, 0, 0);
    // A 20 × 20 picture ends before the origin at (32, 32), so no pixel is changed.
    expect_darkened(small_original, small, 0, 0, 0, 0);
}

TEST_F(JudgementDisplayTest, NothingIsDarkenedForAnEmptyMeasure) {
    TestImage image(80, 60, 80, 60);
    const TestImage original = image;
    FILTER_PROC_INFO fpip = image.info(this);
    // A zero or negative width or height darkens nothing, but the text is still drawn, as the last
    // log entry shows.
    for (const auto& size : {std::pair<int, int>{0, 20}, {20, 0}, {-5, 20}}) {
        editor.text_w = size.first;
        editor.text_h = size.second;
        editor.log.clear();
        draw_judgement(DecisionCache, &editor.exfunc, &fpip, 0, 0);
        expect_darkened(original, image, 0, 0, 0, 0);
        ASSERT_FALSE(editor.log.empty());
        EXPECT_EQ(editor.log.back(), "draw 32,32 255,255,255 tr 0");
    }
}

TEST_F(JudgementDisplayTest, OffOrSavingDrawsNothing) {
    analysed_group(0, "ooxoo", "|||||", "=====", "=====", "     ");
    TestImage image(80, 60, 80, 60);
    const TestImage original = image;
    FILTER_PROC_INFO fpip = image.info(this);
    const int fonts_before = created_font_count();

    check[show_judgement] = 0;
    draw_judgement(DecisionCache, &editor.exfunc, &fpip, 0, 0);
    EXPECT_TRUE(editor.log.empty()) << "no editor function is called with the box off";

    // Without a current filter the default (off) applies.
    ProcContext.filter = nullptr;
    draw_judgement(DecisionCache, &editor.exfunc, &fpip, 0, 0);
    EXPECT_TRUE(editor.log.empty());

    ProcContext.filter = &filter;
    check[show_judgement] = 1;
    editor.saving = true;
    draw_judgement(DecisionCache, &editor.exfunc, &fpip, 0, 0);
    // While saving, the display asks only whether the editor is saving and then stops, before any
    // status or drawing call.
    EXPECT_EQ(editor.log, std::vector<std::string>{"is_saving"});

    // None of the three cases creates a font.
    EXPECT_EQ(created_font_count(), fonts_before);
    expect_darkened(original, image, 0, 0, 0, 0);
}

}  // namespace
