// The filter's measures carried over a save's start: only pairs with both
// measures, only those the pair change meter knows when the save's pictures
// are watched, and never over a measure the filter took since.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <vector>

#include "cli/carried_measures.h"
#include "compare/metric_cache.h"

namespace {

// Builds a w by h picture in which every pixel has the given luma and zero chroma; the pixel count
// is multiplied as std::size_t.
std::vector<PIXEL_YC> flat_picture(int w, int h, short luma) {
    return std::vector<PIXEL_YC>(static_cast<std::size_t>(w) * h, PIXEL_YC{luma, 0, 0});
}

// Returns the keys of a std::map, which come out in ascending order, so comparing with an expected
// vector checks both which pairs are present and their order.
std::vector<int> pairs_of(const std::map<int, double>& measures) {
    std::vector<int> pairs;
    for (const auto& entry : measures) pairs.push_back(entry.first);
    return pairs;
}

struct CarriedMeasuresTest : ::testing::Test {
    void SetUp() override {
        // Pairs 0 to 3 get both measures, derived from the pair number (pair 2: MSE 12.0, SSIM
        // 0.52), so each carried value can be traced back to its pair; pair 4 has only an MSE and
        // is expected never to be carried.
        MetricCache.clear();
        for (int pair = 0; pair < 4; ++pair) {
            MetricCache.mse[pair] = 10.0 + pair;
            MetricCache.ssim[pair] = 0.5 + pair / 100.0;
        }
        MetricCache.mse[4] = 99.0;  // its SSIM never came
    }
    void TearDown() override { MetricCache.clear(); }
};

TEST_F(CarriedMeasuresTest, PairsWithBothMeasuresOnlyAndOnlyThoseTheMeterKnowsWhenWatched) {
    const int w = 16, h = 8;
    const std::vector<PIXEL_YC> dark = flat_picture(w, h, 0), light = flat_picture(w, h, 1024);
    PairChangeMeter meter;  // pictures 1, 2 and 3 seen: pairs 1 and 2 known
    meter.observe(1, dark.data(), w, w, h);
    meter.observe(2, light.data(), w, w, h);
    meter.observe(3, dark.data(), w, w, h);

    const struct {
        const char* what;
        int first;
        const PairChangeMeter* watched;
        std::vector<int> pairs;
    } cases[] = {
        {"nobody watches the save's pictures", 0, nullptr, {0, 1, 2, 3}},
        {"the save's pictures watched", 0, &meter, {1, 2}},
        {"none before the save's first frame", 2, nullptr, {2, 3}},
        {"watched, from the save's first frame", 2, &meter, {2}},
    };
    // Example: with first frame 2 and no meter, pairs 0 and 1 are dropped for lying before the
    // start, and pair 4 for having no SSIM, which leaves {2, 3}.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CarriedMeasures carried = measures_to_carry(c.first, c.watched);
        EXPECT_EQ(pairs_of(carried.mse), c.pairs);
        EXPECT_EQ(pairs_of(carried.ssim), c.pairs);
        for (int pair : c.pairs) {
            EXPECT_EQ(carried.mse.at(pair), 10.0 + pair);
            EXPECT_EQ(carried.ssim.at(pair), 0.5 + pair / 100.0);
        }
    }
}

TEST_F(CarriedMeasuresTest, HandedBackBesideTheMeasuresTakenSinceWithoutReplacingThem) {
    const CarriedMeasures carried = measures_to_carry(0, nullptr);
    MetricCache.clear();  // as the save's start does
    MetricCache.mse[2] = 77.0;
    MetricCache.ssim[2] = 0.9;
    MetricCache.mse[7] = 1.0;
    MetricCache.ssim[7] = 1.0;
    // Pair 2 was measured again after the clear, so the expected result keeps 77.0 rather than the
    // carried 12.0; pair 7 was never carried and stays.
    hand_back_measures(carried);
    EXPECT_EQ(pairs_of(MetricCache.mse), (std::vector<int>{0, 1, 2, 3, 7}));
    EXPECT_EQ(pairs_of(MetricCache.ssim), (std::vector<int>{0, 1, 2, 3, 7}));
    EXPECT_EQ(MetricCache.mse.at(2), 77.0);
    EXPECT_EQ(MetricCache.ssim.at(2), 0.9);
    // Pair 3 was not measured again, so its carried MSE comes back: 10.0 + 3 = 13.0.
    EXPECT_EQ(MetricCache.mse.at(3), 13.0);
}

}  // namespace

#endif
