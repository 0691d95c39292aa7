// Cadence marks on synthetic telecined clips with known film frames: held
// drawings at every pulldown phase, starting the clip and after a stretch of
// film, stills, a fade to black, a cut between two phases.  The marks may
// only fall on groups that show more than one repeat, and they win back the
// film frames the filter's rules lose there.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/session_support.h"
#include "tests/tune_test_clips.h"
#include "tune/tune_search.h"

namespace {

constexpr int W = 96, H = 72;

struct MarksCase {
    std::string name;
    std::vector<TruthScene> scenes;
    int max_lost;  // film frames the marked decision may lose at most
};

void PrintTo(const MarksCase& c, std::ostream* os) { *os << c.name; }

// Scenes: frames, repeat phase, pan, hold min and max, grain, video noise, seed.
std::vector<MarksCase> marks_cases() {
    std::vector<MarksCase> cases;
    // At phases 2 and 4 the filter's rules drop the wrong copy of held
    // drawings in every group, at 0 the clip's first group loses its first
    // film frame whatever is dropped.
    for (int phase = 0; phase < 5; ++phase) {
        const std::string p = std::to_string(phase);
        const unsigned seed = 40u + static_cast<unsigned>(phase);
        const int start_loss = phase == 0 ? 2 : 0;
        cases.push_back({"twos_from_the_start_phase" + p, {{100, phase, 3.0, 2, 2, 3, 2, seed}}, start_loss});
        cases.push_back({"threes_from_the_start_phase" + p, {{100, phase, 3.0, 3, 3, 3, 2, seed}}, start_loss});
    }
    for (int phase : {2, 4}) {
        const std::string p = std::to_string(phase);
        const unsigned seed = 50u + static_cast<unsigned>(phase);
        cases.push_back({"noisy_twos_phase" + p, {{100, phase, 3.0, 2, 2, 8, 6, seed}}, 0});
        cases.push_back({"twos_after_film_phase" + p,
                         {{40, phase, 2.0, 1, 1, 3, 2, seed}, {60, phase, 3.0, 2, 2, 3, 2, seed + 9}},
                         0});
    }
    cases.push_back({"still_inside_film",
                     {{40, 2, 2.0, 1, 1, 3, 2, 61}, {30, 2, 0.0, 0, 0, 3, 2, 61}, {30, 2, 2.0, 1, 1, 3, 2, 62}},
                     0});
    cases.push_back({"cut_between_phases", {{48, 3, 3.0, 2, 2, 3, 2, 63}, {52, 0, 3.0, 2, 2, 3, 2, 64}}, 2});
    return cases;
}

// Whether the truth shows more than one picture repeated in group g (frames
// 5g .. 5g + 4, each against the frame before).
bool truth_shows_several_repeats(const TruthClip& clip, int g) {
    int repeats = 0;
    for (int i = 5 * g; i < 5 * g + 5; ++i) repeats += i > 0 && clip.drawing[i] == clip.drawing[i - 1];
    return repeats > 1;
}

class CadenceMarksTruth : public testing::TestWithParam<MarksCase> {
protected:
    void SetUp() override { reset_session_state(); }
    void TearDown() override { reset_session_state(); }
};

TEST_P(CadenceMarksTruth, MarksWinBackFilmFrames) {
    const MarksCase& c = GetParam();
    TruthClip clip(W, H);
    for (const TruthScene& s : c.scenes) add_truth_scene(clip, s);
    auto host = std::make_unique<TestHost>(clip.video);
    FILTER* fp = host->install(GetFilterTable());
    // The defaults only: the marks are those of whichever setting is chosen.
    TuneOptions options;
    const TuneSetting defaults = default_tune_setting();
    for (int k = 0; k < TUNE_DIMENSIONS; ++k) options.pins.value[k] = defaults.value[k];
    const TuneResult r = run_tune(*host, fp, 0, clip.frame_count() - 1, options);
    const int before = lost_pictures(clip.film, 0, r.chosen.keep);
    const int after = lost_pictures(clip.film, 0, r.marked.keep);
    std::printf("%-30s lost %2d -> %2d with %3zu marks (%s)\n", c.name.c_str(), before, after, r.cadence.frames.size(),
                tune_compact(r.chosen.setting).c_str());
    EXPECT_LE(after, before);
    EXPECT_LE(after, c.max_lost);
    for (int f : r.cadence.frames) EXPECT_TRUE(truth_shows_several_repeats(clip, f / 5)) << "mark on frame " << f;
    for (int f : r.cadence.frames) EXPECT_EQ(host->edit_flag(f) & 4, 0) << "the tune leaves no mark behind";
}

INSTANTIATE_TEST_SUITE_P(Clips, CadenceMarksTruth, testing::ValuesIn(marks_cases()),
                         [](const testing::TestParamInfo<MarksCase>& info) { return info.param.name; });

}  // namespace
