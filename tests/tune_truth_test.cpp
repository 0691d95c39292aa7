// tune on synthetic telecined clips with known truth: its choice loses no
// more film frames than the defaults and at most one per 100 groups more
// than the best setting of the grid judged by the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/session_support.h"
#include "tests/tune_test_clips.h"
#include "tune/tune_search.h"

namespace {

constexpr int W = 96, H = 72;

enum class Truth { film_frames, drawings };

struct TruthCase {
    const char* name;
    std::vector<TruthScene> scenes;
    Truth truth;
};

void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.name; }

// Scenes: frames, repeat phase, pan, hold min and max, grain, video noise, seed.
const TruthCase truth_cases[] = {
    {"clean_telecine", {{300, 3, 2.0, 1, 1, 6, 2, 11}}, Truth::film_frames},
    // Capture noise well above the film's grain: repeats far from clean.
    {"noisy_repeats", {{300, 3, 2.0, 1, 1, 6, 30, 12}}, Truth::film_frames},
    // Animation on twos, then on twos and threes at random.
    {"held_drawings", {{150, 1, 3.0, 2, 2, 8, 3, 13}, {150, 4, 3.0, 2, 3, 8, 3, 14}}, Truth::film_frames},
    {"held_drawings_irregular", {{300, 1, 3.0, 1, 3, 8, 3, 21}}, Truth::film_frames},
    // Without grain of the film a held drawing and a telecine repeat look
    // alike, and no measure of frame pairs can tell which one the cadence
    // put where: count drawings instead of film frames.
    {"held_drawings_no_grain", {{150, 1, 3.0, 2, 2, 0, 8, 13}, {150, 4, 3.0, 2, 3, 0, 8, 14}}, Truth::drawings},
    {"stills",
     {{100, 2, 2.0, 1, 1, 8, 3, 15}, {100, 2, 0.0, 0, 0, 8, 3, 15}, {100, 2, 2.0, 1, 1, 8, 3, 16}},
     Truth::film_frames},
    // The cut falls inside a group and moves the repeat.
    {"cut", {{148, 3, 2.0, 1, 1, 6, 3, 17}, {152, 0, 2.0, 1, 1, 6, 3, 18}}, Truth::film_frames},
    {"slow_pan", {{300, 2, 0.4, 1, 1, 4, 2, 19}}, Truth::film_frames},
    {"noisy_slow_pan", {{300, 1, 0.7, 1, 1, 6, 14, 20}}, Truth::film_frames},
    // Everything in one clip, with a stretch of plain video (no repeat).
    {"mixed",
     {{100, 3, 2.0, 1, 1, 6, 3, 22},
      {50, 3, 0.0, 0, 0, 6, 3, 22},
      {103, 0, 0.5, 1, 1, 5, 3, 23},
      {40, -1, 2.0, 1, 1, 6, 3, 24},
      {107, 2, 3.0, 2, 3, 8, 3, 25},
      {100, 4, 2.0, 1, 1, 6, 25, 26}},
     Truth::film_frames},
};

class TuneTruth : public testing::TestWithParam<TruthCase> {
protected:
    void SetUp() override { reset_session_state(); }
    void TearDown() override { reset_session_state(); }
};

TEST_P(TuneTruth, ChoiceLosesLittle) {
    const TruthCase& c = GetParam();
    TruthClip clip(W, H);
    for (const TruthScene& s : c.scenes) add_truth_scene(clip, s);
    auto host = std::make_unique<TestHost>(clip.video);
    FILTER* fp = host->install(GetFilterTable());
    const int first = 0, last = clip.frame_count() - 1;
    const std::vector<int>& truth = c.truth == Truth::film_frames ? clip.film : clip.drawing;

    int best_lost = clip.frame_count();
    TuneOptions options;
    options.on_evaluated = [&](const TuneEvaluation& e) {
        best_lost = std::min(best_lost, lost_pictures(truth, first, e.keep));
    };
    const TuneResult r = run_tune(*host, fp, first, last, options);
    const int chosen_lost = lost_pictures(truth, first, r.chosen.keep);
    const int default_lost = lost_pictures(truth, first, r.baseline.keep);
    const double groups = clip.frame_count() / 5.0;

    std::printf("%-24s %3.0f groups, %s lost: tune %2d (%s), defaults %2d, best of the grid %2d\n", c.name, groups,
                c.truth == Truth::film_frames ? "film frames" : "drawings", chosen_lost,
                tune_compact(r.chosen.setting).c_str(), default_lost, best_lost);
    EXPECT_LE(chosen_lost, default_lost);
    EXPECT_LE(chosen_lost - best_lost, groups / 100.0);
}

INSTANTIATE_TEST_SUITE_P(Clips, TuneTruth, testing::ValuesIn(truth_cases),
                         [](const testing::TestParamInfo<TruthCase>& info) { return std::string(info.param.name); });

}  // namespace
