// The command's own judgement of film and video: the change of a pair where
// it is largest, and a group's kind from its five pairs.
#ifdef VARNELO_HAVE_CLI

#include "cli/cadence_evidence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A picture of flat grey with a block of `block` x `block` at (x, y) set to
// `value`.
std::vector<PIXEL_YC> picture(int w, int h, int x, int y, int block, short value) {
    std::vector<PIXEL_YC> p(static_cast<std::size_t>(w * h), PIXEL_YC{2048, 0, 0});
    for (int r = y; r < y + block && r < h; ++r)
        for (int c = x; c < x + block && c < w; ++c) p[static_cast<std::size_t>(r * w + c)].y = value;
    return p;
}

// A change confined to one block is seen whole in the peak and diluted in
// the mean; the last, partial blocks count by their own area.
std::vector<std::int16_t> luma(const std::vector<PIXEL_YC>& p) {
    std::vector<std::int16_t> y;
    for (const PIXEL_YC& s : p) y.push_back(s.y);
    return y;
}

TEST(PairChange, PeakIsTheMostChangedBlockAndMeanThePicture) {
    const int w = 100, h = 60;  // blocks of 8: the last column and row are partial
    ASSERT_EQ(change_block_size(h), 8);
    ASSERT_EQ(change_block_size(1080), 32);
    const std::vector<std::int16_t> a = luma(picture(w, h, 0, 0, 0, 0));
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{96, 56}}) {
        SCOPED_TRACE(x);
        const std::vector<std::int16_t> b = luma(picture(w, h, x, y, 4, 2048 + 16 * 40));
        const PairChange c = measure_pair_change(a.data(), b.data(), w, w, h);
        const double block_area = x == 96 ? 4.0 * 4 : 8.0 * 8;
        EXPECT_DOUBLE_EQ(c.peak, 40.0 * 16 / block_area);
        EXPECT_DOUBLE_EQ(c.mean, 40.0 * 16 / (w * h));
    }
    EXPECT_EQ(measure_pair_change(a.data(), a.data(), w, w, h).peak, 0.0);
}

TEST(PairChange, MeterMeasuresAPairOnceBothPicturesAreSeenInAnyOrder) {
    const int w = 32, h = 16;
    const std::vector<PIXEL_YC> a = picture(w, h, 0, 0, 0, 0), b = picture(w, h, 0, 0, 8, 2048 + 16 * 10);
    PairChangeMeter meter;
    meter.observe(5, b.data(), w, w, h);
    EXPECT_FALSE(meter.change(4));
    meter.observe(4, a.data(), w, w, h);
    ASSERT_TRUE(meter.change(4));
    EXPECT_DOUBLE_EQ(meter.change(4)->peak, 10.0);
    meter.observe(4, b.data(), w, w, h);  // seen again: the first picture stays
    EXPECT_DOUBLE_EQ(meter.change(4)->peak, 10.0);
    EXPECT_FALSE(meter.change(5));
    EXPECT_FALSE(meter.change(-1));
}

// Left out on every side: a change in the margin (a burnt-in counter, lines
// of data) is none; one just inside it is seen.
TEST(PairChange, MeterLeavesOutTheFiltersMarginsWhenAsked) {
    const int w = 100, h = 100;  // margins of 3 pixels
    const std::vector<PIXEL_YC> grey = picture(w, h, 0, 0, 0, 0);
    const struct {
        const char* name;
        int x, y;
        bool seen_inside_margins;
    } cases[] = {{"top left corner", 0, 0, false}, {"bottom rows", 40, 97, false}, {"just inside", 3, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PIXEL_YC> changed = picture(w, h, c.x, c.y, 3, 2048 + 16 * 40);
        PairChangeMeter whole, inside(3, PairChangeMeter::SAVE_PICTURES_KEPT);
        for (PairChangeMeter* meter : {&whole, &inside}) {
            meter->observe(0, grey.data(), w, w, h);
            meter->observe(1, changed.data(), w, w, h);
        }
        EXPECT_GT(whole.change(0)->peak, 0.0);
        EXPECT_EQ(inside.change(0)->peak > 0.0, c.seen_inside_margins);
    }
}

// A meter that keeps few pictures measures pairs seen in order, and no pair
// whose first picture it has let go.
TEST(PairChange, MeterKeepingFewPicturesMeasuresPairsInOrder) {
    const int w = 32, h = 16;
    const std::vector<PIXEL_YC> a = picture(w, h, 0, 0, 0, 0);
    PairChangeMeter meter(0, 2);
    for (int frame : {0, 1, 2, 5, 4, 3}) meter.observe(frame, a.data(), w, w, h);
    for (int pair : {0, 1, 3, 4}) EXPECT_TRUE(meter.change(pair)) << pair;
    EXPECT_FALSE(meter.change(2));
}

PairChange peak(double value, double mean = 1.0) { return {value, mean}; }

// Groups judged in order, each after the ones before it.
TEST(CadenceEvidence, KindsOfGroups) {
    const struct {
        const char* name;
        std::vector<std::array<PairChange, 5>> groups;  // the last is judged
        GroupKind kind;
    } cases[] = {
        {"exact repeat", {{peak(40), peak(0), peak(50), peak(45), peak(60)}}, GroupKind::film},
        {"repeat in compression noise", {{peak(40), peak(50), peak(4.5), peak(45), peak(60)}}, GroupKind::film},
        {"every pair alike", {{peak(40), peak(50), peak(30), peak(45), peak(60)}}, GroupKind::video},
        {"small moving part over a still", {{peak(25), peak(34), peak(24), peak(33), peak(35)}}, GroupKind::video},
        {"still", {{peak(0), peak(0), peak(1.5), peak(0), peak(0)}}, GroupKind::still},
        {"drawings on twos", {{peak(0), peak(30), peak(0), peak(30), peak(0)}}, GroupKind::still},
        // The lowest pair stands out but is no repeat: a group across a cut.
        {"lowest above the repeat level", {{peak(28), peak(90), peak(87), peak(95), peak(99)}}, GroupKind::video},
        // New grain over the whole picture, with noisy worst blocks.
        {"grain",
         {{peak(8.6, 5.0), peak(9.9, 15.9), peak(9.5, 15.0), peak(9.7, 16.0), peak(9.8, 15.2)}},
         GroupKind::film},
        // After film whose repeats are noisy, a group changing no more than
        // three times that noise is still.
        {"noise of the film before",
         {{peak(40), peak(50), peak(4.5), peak(45), peak(60)}, {peak(12), peak(13), peak(12.5), peak(13), peak(12)}},
         GroupKind::still},
        // After film, small motion with a low mean does not pass as grain.
        {"small motion after film",
         {{peak(40), peak(50), peak(4.5), peak(45), peak(60)},
          {peak(24, 0.05), peak(35, 0.15), peak(25, 0.16), peak(34, 0.15), peak(36, 0.17)}},
         GroupKind::video},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CadenceEvidence evidence;
        GroupEvidence e;
        for (const auto& group : c.groups) e = evidence.judge(group);
        EXPECT_STREQ(group_kind_name(e.kind), group_kind_name(c.kind));
    }
}

TEST(CadenceEvidence, RunsOfVideoGroupsWithTheFilterWhereUnmeasured) {
    PairChangeMeter meter;
    const int w = 16, h = 8;
    std::vector<std::vector<PIXEL_YC>> pictures;
    // Frames 0-9 film (frame 2 repeats frame 1), 10-19 video, 20-29 not seen.
    for (int f = 0; f < 20; ++f) {
        const int picture_number = f < 10 ? f - (f % 5 >= 2 ? 1 : 0) : f;
        pictures.push_back(picture(w, h, 0, 0, 8, static_cast<short>(16 * 40 * (picture_number % 2) + 16 * f)));
    }
    for (int f = 0; f < 20; ++f) meter.observe(f, pictures[static_cast<std::size_t>(f)].data(), w, w, h);
    const auto runs = cadence_video_runs(meter, 0, 29, [](int group) { return group == 25; });
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], std::make_pair(10, 14));  // pair 19-20 unmeasured: the filter's no
    EXPECT_EQ(runs[1], std::make_pair(25, 29));
}

}  // namespace

#endif
