// Whole saves of synthetic telecined video through the in-memory editor:
// which pictures survive the decimation.  Every video frame carries the
// number of the film picture it shows; a drop that removes a repeat loses no
// picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "compare/metric_cache.h"
#include "decide/decision_cache.h"
#include "tests/session_support.h"

namespace {

constexpr int W = 128, H = 96;

// Film picture `id` of a scene: a detailed texture moved by `step` pixels per
// picture (horizontally, or vertically for odd scenes), with noise of a few
// luma steps that differs in every video frame.
std::vector<PIXEL_YC> film_picture(int scene, int id, int step, std::uint32_t noise_seed) {
    std::vector<PIXEL_YC> p(static_cast<std::size_t>(W) * H);
    std::uint32_t noise = noise_seed * 2654435761u + 1;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int u = scene % 2 ? x : x + step * id;
            const int v = scene % 2 ? y + step * id : y;
            const std::uint32_t h = (static_cast<std::uint32_t>(u) * 73856093u) ^
                                    (static_cast<std::uint32_t>(v) * 19349663u) ^ (scene * 83492791u);
            noise = noise * 1664525u + 1013904223u;
            const int luma = 600 + static_cast<int>((h * 2246822519u) >> 21) % 2800 + static_cast<int>(noise >> 30) - 2;
            p[static_cast<std::size_t>(y) * W + x] = PIXEL_YC{static_cast<std::int16_t>(luma), 0, 0};
        }
    }
    return p;
}

// A video assembled scene by scene, remembering which film picture each
// frame shows.
struct TelecinedClip {
    InMemoryVideo video{W, H};
    std::vector<int> picture_of;  // film picture (unique over all scenes) of each frame
    int next_picture = 0;

    // `frames` frames of a new scene; its frame k repeats frame k - 1 when
    // k % 5 == repeat_at (k counted from the scene's first frame).
    void add_scene(int scene, int frames, int repeat_at) {
        int id = -1;
        for (int k = 0; k < frames; ++k) {
            if (k == 0 || k % 5 != repeat_at) ++id;
            const int frame = video.frame_count();
            video.add_frame(film_picture(scene, id, 5, static_cast<std::uint32_t>(frame)));
            picture_of.push_back(next_picture + id);
        }
        next_picture += id + 1;
    }
};

class DecimationEndToEnd : public ::testing::Test {
protected:
    TelecinedClip clip;
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;

    void SetUp() override { reset_session_state(); }
    void TearDown() override {
        host.reset();
        reset_session_state();
    }

    void open() {
        host = std::make_unique<TestHost>(clip.video);
        fp = host->install(GetFilterTable());
    }

    // Frames s..e saved; returns the frames dropped.
    std::vector<int> save_and_collect_drops(int s, int e) {
        const std::vector<int> kept = host->save(s, e);
        const std::set<int> kept_set(kept.begin(), kept.end());
        std::vector<int> dropped;
        for (int f = s; f <= e; ++f)
            if (!kept_set.count(f)) dropped.push_back(f);
        return dropped;
    }

    // Pictures shown by frames s..e that no kept frame shows.
    std::set<int> lost_pictures(int s, int e, const std::vector<int>& dropped) const {
        std::set<int> lost;
        for (int f : dropped) lost.insert(clip.picture_of[f]);
        for (int f = s; f <= e; ++f)
            if (std::find(dropped.begin(), dropped.end(), f) == dropped.end()) lost.erase(clip.picture_of[f]);
        return lost;
    }
};

// Panic marks of the saved frames (the look-ahead of the last frames also
// asks about groups past the save's end).
std::map<int, char> panic_marks_before(int save_count) {
    std::map<int, char> marks;
    for (const auto& [s, mark] : DecisionCache.panic_marks)
        if (s < save_count) marks[s] = mark;
    return marks;
}

std::vector<int> every_fifth(int first, int last) {
    std::vector<int> v;
    for (int f = first; f <= last; f += 5) v.push_back(f);
    return v;
}

TEST_F(DecimationEndToEnd, SteadyCadenceDropsOnlyRepeats) {
    clip.add_scene(0, 60, 3);  // frames 3, 8, 13, ... repeat the frame before
    open();

    const std::vector<int> dropped = save_and_collect_drops(0, 59);

    // The repeated pair is frames 2 and 3: the analysis drops its first frame.
    EXPECT_EQ(dropped, every_fifth(2, 59));
    EXPECT_TRUE(lost_pictures(0, 59, dropped).empty());
    EXPECT_TRUE(panic_marks_before(60).empty());
}

TEST_F(DecimationEndToEnd, RepeatAtGroupStartIsDroppedAtTheGroupsEnd) {
    clip.add_scene(0, 65, 0);  // frames 5, 10, ..., 60 repeat frames 4, 9, ..., 59
    open();

    const std::vector<int> dropped = save_and_collect_drops(0, 59);

    EXPECT_EQ(dropped, every_fifth(4, 59));
    for (int f : dropped) EXPECT_EQ(clip.picture_of[f], clip.picture_of[f + 1]) << f;
    // Frame 59's picture goes on in frame 60, after the save's end.
    EXPECT_EQ(lost_pictures(0, 59, dropped), std::set<int>{clip.picture_of[59]});
    EXPECT_TRUE(panic_marks_before(60).empty());
}

// The save starts at frame 7: groups are counted from there, and the frame
// before the first group is never measured.  The repeat of frame 7 by frame 8
// sits at the first group's start.
TEST_F(DecimationEndToEnd, SaveFromALaterFrameKeepsEveryPicture) {
    clip.add_scene(0, 70, 3);
    open();

    const std::vector<int> dropped = save_and_collect_drops(7, 66);

    EXPECT_EQ(dropped, every_fifth(7, 66));
    EXPECT_TRUE(lost_pictures(7, 66, dropped).empty());
    EXPECT_EQ(DecisionCache.change_flags.count(6), 0u);
    EXPECT_TRUE(panic_marks_before(60).empty());
}

// Scene A (repeats at frames 3, 8, 13, 18) is cut after frame 22, before its
// next repeat; scene B starts at frame 23 and repeats its frame k at k % 5 ==
// 4, edit frames 27, 32, ...  Group 20..24 then shows five different pictures.
class CutInCadence : public DecimationEndToEnd {
protected:
    void SetUp() override {
        DecimationEndToEnd::SetUp();
        clip.add_scene(0, 23, 3);
        clip.add_scene(1, 37, 4);
        open();
    }

    void expect_new_phase_after_the_cut(const std::vector<int>& dropped) {
        for (int f : dropped) {
            if (f < 20) {
                EXPECT_EQ(f % 5, 2) << "scene A drops the first frame of its repeated pair: " << f;
            } else if (f >= 25) {
                EXPECT_EQ(f % 5, 1) << "scene B drops the first frame of its repeated pair: " << f;
            }
        }
        EXPECT_EQ(dropped.size(), 12u);
    }
};

TEST_F(CutInCadence, GroupWithoutRepeatLosesItsLeastDifferentFrame) {
    const std::vector<int> dropped = save_and_collect_drops(0, 59);
    expect_new_phase_after_the_cut(dropped);

    // The undecided group drops the frame whose pair has the smallest MSE.
    int least = 20;
    for (int f = 21; f < 25; ++f)
        if (MetricCache.mse.at(f) < MetricCache.mse.at(least)) least = f;
    std::vector<int> in_group;
    for (int f : dropped)
        if (f >= 20 && f < 25) in_group.push_back(f);
    EXPECT_EQ(in_group, std::vector<int>{least});
    for (int s = 20; s < 25; ++s) EXPECT_FALSE(DecisionCache.group_marks.at(s)) << s;
    EXPECT_EQ(panic_marks_before(60), (std::map<int, char>{{least, 'x'}}));
    EXPECT_EQ(lost_pictures(0, 59, dropped), std::set<int>{clip.picture_of[least]});
}

TEST_F(CutInCadence, GroupWithoutRepeatKeepsTheCycleWhenAsked) {
    host->set_check(keep_cycle_on_panic, 1);
    const std::vector<int> dropped = save_and_collect_drops(0, 59);
    expect_new_phase_after_the_cut(dropped);

    // Position 2 as in the group before, then scene B's phase from group 25.
    EXPECT_EQ(std::count(dropped.begin(), dropped.end(), 22), 1);
    EXPECT_EQ(panic_marks_before(60), (std::map<int, char>{{22, 'x'}}));
    EXPECT_EQ(lost_pictures(0, 59, dropped), std::set<int>{clip.picture_of[22]});
}

}  // namespace
