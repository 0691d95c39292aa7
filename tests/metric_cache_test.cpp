// The metric cache: every pair measured once between clears, in a fixed
// order of frame cache uses, over the picture less margins of 3 % for the
// picture size now measured.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "compare/frame_cache.h"
#include "compare/metric_cache.h"
#include "host_fixture.h"

namespace {

// Returns top, bottom, left and right in that order, so the expected vectors below read {top,
// bottom, left, right}; -1 in every place means no margins have been fixed yet.
std::vector<int> margins() {
    return {MetricCache.margin_top, MetricCache.margin_bottom, MetricCache.margin_left, MetricCache.margin_right};
}

struct MetricCacheTest : ::testing::Test {
    std::unique_ptr<InMemoryVideo> video;
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;
    std::unique_ptr<CurrentFilterScope> scope;

    // Plugin state is global, so every test starts from a reset and ends by clearing.
    void SetUp() override { reset_plugin_state(); }
    void TearDown() override { clear_all(); }

    // A video of flat frames with luma 100, after a func_proc of frame 0.
    void open(int w, int h, int frames, bool proc_done = true) {
        video = std::make_unique<InMemoryVideo>(w, h);
        for (int i = 0; i < frames; ++i) video->add_flat_frame(100);
        // Only the first open installs the host, the filter and the current-filter scope. A later
        // open just swaps the video under the same filter, so margins fixed by an earlier size
        // stay in the same load, as LaterPictureSizeGetsItsOwnMargins needs.
        if (!host) {
            host = std::make_unique<TestHost>(*video);
            fp = host->install(GetFilterTable());
            scope = std::make_unique<CurrentFilterScope>(fp);
        } else {
            host->set_video(*video);
        }
        // With proc_done false the process info stays default-built, so the picture size must come
        // from the editor instead.
        ProcContext.info = proc_done ? host->make_proc_info(0) : FILTER_PROC_INFO{};
        // The call counts start over, so tests see only what ensure asks for.
        host->reset_calls();
    }
    void ensure(int n) { MetricCache.ensure_metrics(n, fp, host->editp()); }

    // MSE of frames 0 and 1 when frame 1 differs from frame 0 by 4096 at (x, y) only.
    double mse_with_difference_at(int x, int y) {
        // Raises frame 1's luma at one pixel by 4096, one full scale step, then drops the host's
        // copies and clears so that pair 0 is measured afresh. The change is undone before
        // returning, so each call starts from flat frames. A counted pixel gives an MSE of 1 /
        // region area.
        PIXEL_YC& p = video->picture(1)[static_cast<std::size_t>(y) * video->width() + x];
        p.y += 4096;
        host->set_video(*video);  // forget the host's copies of the source
        clear_all();
        ensure(0);
        p.y -= 4096;
        return MetricCache.mse.at(0);
    }
};

TEST_F(MetricCacheTest, PairIsMeasuredOnce) {
    open(64, 48, 10);
    ensure(3);
    // Pair 3 is frames 3 and 4, fetched in that order.
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{3, 4}));
    EXPECT_EQ(MetricCache.mse.count(3), 1u);
    EXPECT_EQ(MetricCache.ssim.count(3), 1u);
    host->reset_calls();
    // Eleven entries of the recency order are copied so the second call can be shown to leave them
    // untouched.
    const std::vector<int> recency_before(FrameCache.recency, FrameCache.recency + 11);
    ensure(3);
    EXPECT_TRUE(host->calls.fetched_frames.empty());
    EXPECT_EQ(std::vector<int>(FrameCache.recency, FrameCache.recency + 11), recency_before)
        << "a measured pair does not even touch the frame cache";
}

TEST_F(MetricCacheTest, FramesAreUsedInTheFixedOrderEndingWithFrameN) {
    open(64, 48, 10);
    ensure(5);
    // After ensure(5), frame 5 is in slot 0 and frame 6 in slot 1.
    EXPECT_EQ(FrameCache.recency[0], 5);
    EXPECT_EQ(FrameCache.recency[1], 6);
    EXPECT_EQ(FrameCache.slot_frame[0], 5) << "frame n is fetched first";
    EXPECT_EQ(FrameCache.slot_frame[1], 6);
}

TEST_F(MetricCacheTest, NextPairFetchesOnlyTheNewFrame) {
    open(64, 48, 10);
    ensure(2);
    host->reset_calls();
    // Pair 3 shares frame 3 with pair 2, so only frame 4 is new; the loop then fetches one frame
    // per step.
    ensure(3);
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{4}));
    host->reset_calls();
    for (int n = 4; n < 8; ++n) ensure(n);
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{5, 6, 7, 8}));
}

TEST_F(MetricCacheTest, MarginsOf1920x1080AndTheirRegion) {
    open(1920, 1080, 2);
    ensure(0);
    // 3 % of 1080 is 32.4 and of 1920 is 57.6, kept as 32 and 57.
    EXPECT_EQ(margins(), (std::vector<int>{32, 32, 57, 57}));
    // With 57-pixel left and right margins and 32-pixel top and bottom margins, 1920 - 114 = 1806
    // columns and 1080 - 64 = 1016 rows remain.
    const double one_pixel = 1.0 / 1806 / 1016;  // columns 57..1862, rows 32..1047
    EXPECT_EQ(mse_with_difference_at(57, 32), one_pixel);
    EXPECT_EQ(mse_with_difference_at(1862, 1047), one_pixel);
    // Each of these four pixels lies one step outside an edge of the region, so it must not count.
    EXPECT_EQ(mse_with_difference_at(56, 500), 0.0);
    EXPECT_EQ(mse_with_difference_at(1863, 500), 0.0);
    EXPECT_EQ(mse_with_difference_at(900, 31), 0.0);
    EXPECT_EQ(mse_with_difference_at(900, 1048), 0.0);
}

// A video of another picture size in the same load gets margins of its own
// size: a small one after a large one keeps a region to compare, a large one
// after a small one its full border.
TEST_F(MetricCacheTest, LaterPictureSizeGetsItsOwnMargins) {
    struct Case {
        int first_w, first_h, w, h;
        std::vector<int> margins;
        int x0, y0, x1, y1;  // first and last column and row compared
    };
    const Case cases[] = {
        {1920, 1080, 64, 48, {1, 1, 1, 1}, 1, 1, 62, 46},
        {1920, 1080, 640, 480, {14, 14, 19, 19}, 19, 14, 620, 465},
        {640, 480, 1920, 1080, {32, 32, 57, 57}, 57, 32, 1862, 1047},
        {64, 48, 64, 48, {1, 1, 1, 1}, 1, 1, 62, 46},
    };
    for (const Case& c : cases) {
        // Scope, host and plugin state are torn down so that each case opens its first size in a
        // new load.
        scope.reset();
        host.reset();
        reset_plugin_state();
        open(c.first_w, c.first_h, 2);
        ensure(0);
        open(c.w, c.h, 2);
        // Clearing forces pair 0 to be measured again, now at the second size.
        clear_all();
        ensure(0);
        EXPECT_EQ(margins(), c.margins) << c.first_w << " then " << c.w;
        // The bounds are inclusive: for 640x480, columns 19..620 and rows 14..465 give 602 * 452
        // pixels.
        const double one_pixel = 1.0 / (c.x1 - c.x0 + 1) / (c.y1 - c.y0 + 1);
        EXPECT_EQ(mse_with_difference_at(c.x0, c.y0), one_pixel) << c.w;
        EXPECT_EQ(mse_with_difference_at(c.x1, c.y1), one_pixel) << c.w;
        // The pixels just left of the first column and just below the last row must not count.
        EXPECT_EQ(mse_with_difference_at(c.x0 - 1, c.y0), 0.0) << c.w;
        EXPECT_EQ(mse_with_difference_at(c.x1, c.y1 + 1), 0.0) << c.w;
    }
}

TEST_F(MetricCacheTest, MarginsOf800x600) {
    open(800, 600, 2);
    ensure(0);
    // 3 % of 600 and 800, truncated, gives 18 and 24, leaving a region of 752 * 564 pixels.
    EXPECT_EQ(margins(), (std::vector<int>{18, 18, 24, 24}));
    EXPECT_EQ(mse_with_difference_at(24, 18), 1.0 / 752 / 564);
}

TEST_F(MetricCacheTest, BeforeAnyProcTheSizeComesFromTheEditor) {
    open(800, 600, 2, false);
    ensure(0);
    // No process info was given, so the size could only have come from the editor's frame size
    // call.
    EXPECT_GT(host->calls.get_frame_size, 0);
    EXPECT_EQ(margins(), (std::vector<int>{18, 18, 24, 24}));
    EXPECT_EQ(mse_with_difference_at(24, 18), 1.0 / 752 / 564);
}

TEST_F(MetricCacheTest, EmptyPictureDoesNotFixTheMargins) {
    // Each geometry has one field that is zero or negative for the 64x48 video.
    for (HostGeometry g : {HostGeometry{0, 48, 64, 48}, HostGeometry{64, -5, 64, 48}, HostGeometry{64, 48, -3, 48}}) {
        reset_plugin_state();
        open(64, 48, 4);
        host->set_geometry(g);
        ProcContext.info = host->make_proc_info(0);
        ensure(0);
        // An empty picture leaves the margins unfixed at -1 and records the neutral pair: MSE 0
        // and SSIM 1.
        EXPECT_EQ(margins(), (std::vector<int>{-1, -1, -1, -1}));
        EXPECT_EQ(MetricCache.mse.at(0), 0.0);
        EXPECT_EQ(MetricCache.ssim.at(0), 1.0);
        host->set_geometry(HostGeometry{64, 48, 64, 48});
        ProcContext.info = host->make_proc_info(0);
        ensure(1);
        // A sound geometry afterwards still fixes the 64x48 margins of 1.
        EXPECT_EQ(margins(), (std::vector<int>{1, 1, 1, 1}));
    }
}

// Sizes no editor should report: every measurement stays inside the images
// (the sanitizer build checks the reads).
TEST_F(MetricCacheTest, UnsoundSizesGiveSoundMeasurements) {
    // Sizes larger than, smaller than or negative against the 64x48 video must still give three
    // recorded pairs with SSIM no higher than 1.
    const HostGeometry cases[] = {
        {100, 60, 64, 48}, {64, 48, 64, 30}, {64, 48, 32, 48}, {-64, 48, 64, 48}, {64, 48, -64, -48}, {5, 5, 64, 48},
    };
    for (const HostGeometry& g : cases) {
        reset_plugin_state();
        open(64, 48, 4);
        host->set_geometry(g);
        ProcContext.info = host->make_proc_info(0);
        for (int n = 0; n < 3; ++n) ensure(n);
        EXPECT_EQ(MetricCache.mse.size(), 3u);
        for (const auto& entry : MetricCache.ssim) EXPECT_LE(entry.second, 1.0);
    }
}

TEST_F(MetricCacheTest, FramesPastTheEndAreAskedForAndBlack) {
    open(64, 48, 3);
    // Frame 2 is lit, so the pair with the missing frame 3 differs.
    video->picture(2).assign(64 * 48, PIXEL_YC{2000, 0, 0});
    ensure(2);
    ensure(3);
    // Frames past the end are still requested from the host: pair 3 needs frames 3 and 4.
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{2, 3, 4}));
    EXPECT_GT(MetricCache.mse.at(2), 0.0) << "frame 3 does not exist and is black";
    // Frames 3 and 4 both lie past the end, both are black, so the difference is 0.
    EXPECT_EQ(MetricCache.mse.at(3), 0.0);
}

TEST_F(MetricCacheTest, ClearEmptiesTheMapsAndKeepsTheMargins) {
    open(800, 600, 4);
    ensure(0);
    ensure(1);
    MetricCache.clear();
    EXPECT_TRUE(MetricCache.mse.empty());
    EXPECT_TRUE(MetricCache.ssim.empty());
    // Clearing empties the measurements but keeps the margins fixed for 800x600.
    EXPECT_EQ(margins(), (std::vector<int>{18, 18, 24, 24}));
}

TEST_F(MetricCacheTest, FailedFetchRecordsNothing) {
    open(64, 48, 4);
    // Set to 1, the next image allocation fails with std::bad_alloc, and neither map may keep a
    // partial entry.
    failing_image_allocations = 1;
    EXPECT_THROW(ensure(0), std::bad_alloc);
    EXPECT_TRUE(MetricCache.mse.empty());
    EXPECT_TRUE(MetricCache.ssim.empty());
    failing_image_allocations = 0;
    // With allocations working again, the same pair is measured normally.
    ensure(0);
    EXPECT_EQ(MetricCache.mse.count(0), 1u);
}

}  // namespace
