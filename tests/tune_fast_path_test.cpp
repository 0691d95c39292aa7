// The tune engine's fast path: the filter's answers from one measuring pass
// and func_is_saveframe alone are those of a full save through the editor,
// setting by setting; and the pieces around it (the grid, the pins, how a
// setting is given to the filter, the ranking).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "decide/block_shift_memo.h"
#include "tests/session_support.h"
#include "tests/tune_test_clips.h"
#include "tune/tune_search.h"

namespace {

constexpr int W = 96, H = 72;

// A clip with a bit of everything the rules care about: a cut inside a
// group, plain video (groups without a repeat: the panic rule), a still,
// held drawings, a slow pan (pairs in the band: the block shift test) and
// noisy repeats.
TruthClip mixed_clip() {
    TruthClip clip(W, H);
    const TruthScene scenes[] = {
        {23, 3, 2.0, 1, 1, 6, 3, 31}, {15, -1, 2.0, 1, 1, 6, 3, 32}, {14, 1, 0.0, 0, 0, 6, 3, 33},
        {21, 4, 3.0, 2, 3, 8, 3, 34}, {22, 0, 0.5, 1, 1, 5, 3, 35},  {17, 2, 2.0, 1, 1, 6, 25, 36},
    };
    for (const TruthScene& s : scenes) add_truth_scene(clip, s);
    return clip;
}

TuneSetting setting(int same, int diff, int ssim, int motion, int prefer, int keep_cycle) {
    return TuneSetting{{same, diff, ssim, motion, prefer, keep_cycle}};
}

const TuneSetting compared_settings[] = {
    setting(-44, -32, 87, 2, 0, 0),  // defaults
    setting(-44, -32, 87, 2, 1, 0), setting(-44, -32, 87, 2, 0, 1), setting(-40, -28, 80, 4, 1, 1),
    setting(-52, -24, 95, 9, 0, 1), setting(-52, -24, 0, 1, 1, 0),  setting(-36, -36, 87, 2, 0, 1),
    setting(-48, -32, 87, 0, 1, 1), setting(-38, -24, 0, 9, 1, 1),  setting(-42, -36, 95, 1, 0, 0),
};

class TuneFastPath : public testing::Test {
protected:
    TruthClip clip = mixed_clip();
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;

    void SetUp() override {
        reset_session_state();
        host = std::make_unique<TestHost>(clip.video);
        fp = host->install(GetFilterTable());
    }
    void TearDown() override {
        host.reset();
        reset_session_state();
    }

    std::vector<unsigned char> full_save(const TuneSetting& s, int first, int last) {
        apply_tune_setting(*host, fp, s);
        const std::vector<int> kept = host->save(first, last);
        std::vector<unsigned char> keep(last - first + 1, 0);
        for (int f : kept) keep[f - first] = 1;
        return keep;
    }
};

TEST_F(TuneFastPath, AnswersOfAFullSave) {
    struct Range {
        int first, last;
    };
    // From the start; and from inside a group to a range end past which the
    // filter still looks.
    for (const Range range : {Range{0, clip.frame_count() - 1}, Range{7, clip.frame_count() - 6}}) {
        SCOPED_TRACE("range " + std::to_string(range.first) + ".." + std::to_string(range.last));
        host->set_drop_mark(range.first + 41, true);
        std::vector<std::vector<unsigned char>> fast;
        {
            const std::vector<TuneSetting> all(std::begin(compared_settings), std::end(compared_settings));
            TuneSession session(*host, fp, range.first, range.last, all);
            const std::size_t fetched = host->calls.get_ycp_source_cache + host->calls.auto_filter;
            for (const TuneSetting& s : compared_settings) fast.push_back(session.keep_drop(s));
            EXPECT_EQ(host->calls.get_ycp_source_cache + host->calls.auto_filter, fetched)
                << "deciding must not fetch a frame: every measure and block shift outcome is known";
        }
        EXPECT_FALSE(BlockShiftMemo.enabled);
        for (std::size_t k = 0; k < fast.size(); ++k) {
            SCOPED_TRACE(tune_compact(compared_settings[k]));
            EXPECT_EQ(fast[k], full_save(compared_settings[k], range.first, range.last));
        }
        host->set_drop_mark(range.first + 41, false);
    }
}

TEST_F(TuneFastPath, SettingsThatDisagreeAreTold) {
    // The comparison above means something only if the settings lead to
    // different answers on this clip.
    const std::vector<TuneSetting> all(std::begin(compared_settings), std::end(compared_settings));
    TuneSession session(*host, fp, 0, clip.frame_count() - 1, all);
    std::vector<std::vector<unsigned char>> distinct;
    for (const TuneSetting& s : compared_settings) {
        std::vector<unsigned char> keep = session.keep_drop(s);
        if (std::find(distinct.begin(), distinct.end(), keep) == distinct.end()) distinct.push_back(keep);
    }
    EXPECT_GE(distinct.size(), 4u);
}

TEST_F(TuneFastPath, SettingsOfOneClassShareTheFiltersOwnAnswers) {
    // The search asks the filter about one setting of each class and gives
    // the rest its answers: every candidate's answers must be those the
    // filter gives that candidate, and the classes must save work.
    host->set_drop_mark(41, true);
    std::vector<TuneEvaluation> seen;
    TuneOptions options;
    options.cadence_marks = false;
    options.on_evaluated = [&](const TuneEvaluation& e) { seen.push_back(e); };
    const TuneResult r = run_tune(*host, fp, 0, clip.frame_count() - 1, options);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(r.candidates));
    EXPECT_LT(r.decided, r.candidates / 4) << "most settings share a class on this clip";
    EXPECT_GE(r.decided, 4);

    const std::vector<TuneSetting> candidates = tune_candidates({});
    TuneSession session(*host, fp, 0, clip.frame_count() - 1, candidates);
    const std::vector<int> classes = session.decision_classes(candidates);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        const std::vector<unsigned char> own = session.keep_drop(seen[k].setting);
        ASSERT_EQ(seen[k].keep, own) << tune_compact(seen[k].setting);
        EXPECT_DOUBLE_EQ(seen[k].score.objective, score_decisions(session.basis(), own).objective);
    }
    // Settings the classes keep apart include some whose answers agree, but
    // never the other way round: equal classes, equal answers.
    std::map<int, std::vector<unsigned char>> by_class;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const std::vector<unsigned char> keep = session.keep_drop(candidates[k]);
        const auto [at, fresh] = by_class.emplace(classes[k], keep);
        if (!fresh) {
            EXPECT_EQ(at->second, keep) << tune_compact(candidates[k]);
        }
    }
    host->set_drop_mark(41, false);
}

TEST_F(TuneFastPath, SessionGivesTheSettingBack) {
    const TuneSetting before = setting(-40, -30, 50, 3, 1, 0);
    apply_tune_setting(*host, fp, before);
    {
        TuneSession session(*host, fp, 0, 30, {setting(-52, -24, 0, 9, 0, 1)});
        EXPECT_TRUE(BlockShiftMemo.enabled);
        EXPECT_TRUE(ProcContext.saving);
        session.keep_drop(setting(-52, -24, 0, 9, 0, 1));
        EXPECT_EQ(current_tune_setting(fp), setting(-52, -24, 0, 9, 0, 1));
    }
    EXPECT_EQ(current_tune_setting(fp), before);
    EXPECT_FALSE(BlockShiftMemo.enabled);
    EXPECT_TRUE(BlockShiftMemo.moved.empty());
    EXPECT_FALSE(ProcContext.saving);
}

TEST_F(TuneFastPath, RunTuneReportsTheStartingSettingAsBaseline) {
    apply_tune_setting(*host, fp, setting(-40, -30, 50, 3, 1, 0));
    TuneOptions options;
    options.pins.value[0] = -40;
    options.pins.value[1] = -30;
    options.pins.value[2] = 50;
    options.pins.value[3] = 3;
    int seen = 0;
    options.on_evaluated = [&](const TuneEvaluation&) { ++seen; };
    const TuneResult r = run_tune(*host, fp, 0, clip.frame_count() - 1, options);
    EXPECT_EQ(r.candidates, 4);
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(r.baseline.setting, setting(-40, -30, 50, 3, 1, 0));
    EXPECT_EQ(r.runners_up.size(), 3u);
    EXPECT_EQ(r.chosen.keep.size(), static_cast<std::size_t>(clip.frame_count()));
    EXPECT_EQ(r.basis.db.size(), static_cast<std::size_t>(clip.frame_count() - 1));
}

TEST(TuneGrid, Candidates) {
    const std::vector<TuneSetting> all = tune_candidates({});
    EXPECT_EQ(all.size(), 3200u);
    for (const TuneSetting& s : all) EXPECT_GE(s.value[1], s.value[0]);
    EXPECT_NE(std::find(all.begin(), all.end(), default_tune_setting()), all.end());

    TunePins pins;
    pins.value[0] = -30;  // off the grid: only mse_diff -28 and -24 remain
    pins.value[4] = 1;
    const std::vector<TuneSetting> pinned = tune_candidates(pins);
    EXPECT_EQ(pinned.size(), 2u * 4 * 5 * 2);
    for (const TuneSetting& s : pinned) {
        EXPECT_EQ(s.value[0], -30);
        EXPECT_EQ(s.value[4], 1);
    }

    pins.value[1] = -40;
    EXPECT_TRUE(tune_candidates(pins).empty());
}

TEST(TuneGrid, Closeness) {
    const TuneSetting d = default_tune_setting();
    EXPECT_EQ(d, setting(-44, -32, 87, 2, 0, 0));
    EXPECT_EQ(settings_changed(d, d), 0);
    EXPECT_EQ(settings_changed(setting(-52, -32, 87, 2, 1, 0), d), 2);
    EXPECT_EQ(grid_steps(setting(-52, -32, 87, 2, 1, 0), d), 2 + 1);
    EXPECT_EQ(grid_steps(setting(-44, -24, 0, 9, 0, 0), d), 2 + 2 + 2);
    EXPECT_EQ(grid_steps(setting(-45, -32, 87, 2, 0, 0), d), 0) << "off the grid: the nearest grid value";
}

TEST(TuneGrid, RankingBreaksTiesTowardTheDefaults) {
    auto eval = [](TuneSetting s, double objective) {
        TuneEvaluation e;
        e.setting = s;
        e.score.objective = objective;
        return e;
    };
    const TuneEvaluation defaults = eval(setting(-44, -32, 87, 2, 0, 0), 5);
    const TuneEvaluation one_far = eval(setting(-52, -32, 87, 2, 0, 0), 5);
    const TuneEvaluation one_near = eval(setting(-42, -32, 87, 2, 0, 0), 5);
    const TuneEvaluation two_near = eval(setting(-42, -28, 87, 2, 0, 0), 5);
    const TuneEvaluation better = eval(setting(-36, -24, 0, 9, 1, 1), 4.9);
    EXPECT_TRUE(ranked_before(defaults, one_near));
    EXPECT_TRUE(ranked_before(one_near, one_far));
    EXPECT_TRUE(ranked_before(one_far, two_near)) << "fewer settings changed first, then fewer steps";
    EXPECT_TRUE(ranked_before(better, defaults));
    EXPECT_FALSE(ranked_before(defaults, eval(setting(-44, -32, 87, 2, 0, 0), 5 + 1e-9)));
}

TEST(TuneGrid, EverySettingReachesTheFilterUnmoved) {
    // The filter keeps mse_same <= mse_diff by moving the other level: the
    // order of the writes must never trip it, from any setting to any other.
    reset_session_state();
    InMemoryVideo video(8, 8);
    video.add_flat_frame(100);
    TestHost host(video);
    FILTER* fp = host.install(GetFilterTable());
    const std::vector<TuneSetting> all = tune_candidates({});
    std::vector<TuneSetting> levels;
    for (const TuneSetting& s : all)
        if (s.value[2] == 87 && s.value[3] == 2 && s.value[4] == 0 && s.value[5] == 0) levels.push_back(s);
    ASSERT_EQ(levels.size(), 40u);
    for (const TuneSetting& from : levels)
        for (const TuneSetting& to : levels) {
            apply_tune_setting(host, fp, from);
            EXPECT_NO_THROW(apply_tune_setting(host, fp, to)) << tune_compact(from) << " -> " << tune_compact(to);
        }
    reset_session_state();
}

TEST(TuneGrid, Texts) {
    const TuneSetting s = setting(-48, -28, 80, 4, 1, 0);
    EXPECT_EQ(tune_set_arguments(s),
              "--set mse_same=-48 --set mse_diff=-28 --set ssim_diff=80 --set small_motion=4 --set prefer_cycle=1 "
              "--set keep_cycle_on_panic=0");
    EXPECT_EQ(tune_editor_values(s),
              "MSE同 -48, MSE異 -28, SSIM異 80, 微小動き 4, 連長より周期保存を優先 on, パニック時に周期を保存する off");
}

}  // namespace
