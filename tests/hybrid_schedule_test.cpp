// The schedule of film and video frames: which frames are written, when,
// and that held frames come out in order, once, whatever the group
// boundaries and the runs of groups without a repeat.
#ifdef VARNELO_HAVE_CLI

#include "cli/hybrid_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// A save described group by group: 'f' a film group whose filter drops
// position `drop`, 'v' a group without a repeat (the fallback drops `drop`).
struct GroupSpec {
    char kind;
    int drop;
};

// Runs the schedule as the command does, frame by frame; returns every
// outcome, in the order the schedule gives them.  The groups start at
// `grid` (first when negative), the first of them given from its start.
std::vector<FrameOutcome> run(int first, int last, int min_groups, const std::vector<GroupSpec>& groups,
                              const std::vector<int>& user_marks = {}, int grid = -1) {
    if (grid < 0) grid = first;
    HybridSchedule schedule(first, last, min_groups, grid);
    std::vector<FrameOutcome> outcomes;
    for (int frame = first; frame <= last; ++frame) {
        const GroupSpec& g = groups.at(static_cast<std::size_t>((frame - grid) / 5));
        bool user = false;
        for (int m : user_marks) user = user || m == frame;
        const int pos = (frame - grid) % 5;
        const int drop = user ? pos : g.drop;
        const bool kept = pos != drop;
        schedule.decide(frame, kept, user, GroupFacts{g.kind == 'v', drop});
        for (const FrameOutcome& o : schedule.take_resolved()) outcomes.push_back(o);
    }
    schedule.finish();
    for (const FrameOutcome& o : schedule.take_resolved()) outcomes.push_back(o);
    return outcomes;
}

std::vector<int> written_frames(const std::vector<FrameOutcome>& outcomes) {
    std::vector<int> frames;
    for (const FrameOutcome& o : outcomes)
        if (o.written) frames.push_back(o.frame);
    return frames;
}

// Every frame once, in order; written times strictly growing.
void expect_sound(const std::vector<FrameOutcome>& outcomes, int first, int last) {
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(last - first + 1));
    std::int64_t previous = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].frame, first + static_cast<int>(i));
        if (!outcomes[i].written) continue;
        EXPECT_GT(outcomes[i].time, previous) << "frame " << outcomes[i].frame;
        previous = outcomes[i].time;
    }
}

TEST(HybridSchedule, RunsOfGroupsWithoutRepeatBecomeVideoOnlyWhenLongEnough) {
    struct Case {
        std::string name;
        std::vector<GroupSpec> groups;
        int min_groups;
        std::vector<int> video;  // frames written at the source's rate
        int written;
    };
    const GroupSpec F{'f', 2}, V{'v', 1};
    const std::vector<Case> cases = {
        {"film only", {F, F, F}, 2, {}, 12},
        {"lone group without repeat stays film", {F, V, F, F}, 2, {}, 16},
        {"run of two at minimum two", {F, V, V, F}, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 18},
        {"run of two below minimum three", {F, V, V, F}, 3, {}, 16},
        {"run at the start", {V, V, V, F}, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 19},
        {"run to the end", {F, V, V}, 2, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 14},
        {"short run at the end stays film", {F, F, V}, 2, {}, 12},
        {"minimum one: every group without repeat", {V, F, V}, 1, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}, 14},
        {"constant rate: no video", {V, V, V}, 0, {}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int last = static_cast<int>(c.groups.size()) * 5 - 1;
        const std::vector<FrameOutcome> outcomes = run(0, last, c.min_groups, c.groups);
        expect_sound(outcomes, 0, last);
        std::vector<int> video;
        for (const FrameOutcome& o : outcomes) {
            if (!o.video) continue;
            video.push_back(o.frame);
            EXPECT_EQ(o.time, o.frame * TICKS_PER_FRAME);
        }
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(static_cast<int>(written_frames(outcomes).size()), c.written);
    }
}

// Film lies on the film's clock, four pictures to five frames, the frame a
// group drops being the one without a tick of that clock: every kept frame
// shown less than a frame before its own time and never after it, the
// frames of a steady cadence a film frame apart, whatever position the
// cadence drops and also after a stretch of video.
TEST(HybridSchedule, FilmFollowsTheClockOfItsCadence) {
    for (int drop = 0; drop < 5; ++drop) {
        SCOPED_TRACE("drop " + std::to_string(drop));
        const GroupSpec F{'f', drop}, V{'v', 0};
        const int first = 10;
        const std::vector<FrameOutcome> outcomes = run(first, 44, 2, {F, V, V, F, F, F, F});
        expect_sound(outcomes, first, 44);
        std::vector<std::int64_t> film_times;
        for (const FrameOutcome& o : outcomes) {
            const std::int64_t own = (o.frame - first) * TICKS_PER_FRAME;
            if (!o.written || o.video) continue;
            EXPECT_GT(o.time, own - TICKS_PER_FRAME) << "frame " << o.frame;
            EXPECT_LE(o.time, own) << "frame " << o.frame;
            const int cadence_start = first + 15 + drop - 1;  // after the video
            if (o.frame >= cadence_start) film_times.push_back(o.time);
        }
        ASSERT_EQ(film_times.size(), 16u - static_cast<std::size_t>(std::max(0, drop - 1)));
        for (std::size_t i = 1; i < film_times.size(); ++i)
            EXPECT_EQ(film_times[i] - film_times[i - 1], FILM_FRAME_TICKS) << "film frame " << i;
    }
}

// A save that starts inside the cadence starts its clock at the film's time
// of its first picture, which may lie before the first frame.
TEST(HybridSchedule, TheClockStartsAtTheFirstPictureOfTheCadence) {
    const struct {
        int drop;
        std::int64_t start;
    } cases[] = {{1, 0}, {0, 3}, {2, -3}, {3, -6}, {4, -9}};
    for (const auto& c : cases) {
        for (const int min_groups : {0, 2}) {
            SCOPED_TRACE("drop " + std::to_string(c.drop) + ", min groups " + std::to_string(min_groups));
            HybridSchedule schedule(0, 9, min_groups);
            schedule.decide(0, c.drop != 0, false, GroupFacts{false, c.drop});
            EXPECT_EQ(schedule.start_time(), c.start);
            const std::vector<FrameOutcome> first = schedule.take_resolved();
            if (c.drop != 0) {
                EXPECT_EQ(first.at(0).time, c.start);
            }
        }
    }
}

// A save that starts inside a group of the filter's grid (a range, whose
// filter began groups earlier) writes what the save from the grid writes
// from there, at the same times on the source's clock: the first group's
// drop may lie before the save, and still sets the film's clock.
TEST(HybridSchedule, AStartInsideAGroupKeepsTheWholeSavesFramesAndTimes) {
    const GroupSpec V{'v', 0};
    for (int drop = 0; drop < 5; ++drop) {
        const GroupSpec F{'f', drop};
        const std::vector<std::vector<GroupSpec>> saves = {{F, F, F, F}, {F, V, V, F}, {V, V, V, F}};
        for (std::size_t s = 0; s < saves.size(); ++s) {
            for (const int min_groups : {0, 2}) {
                const std::vector<FrameOutcome> whole = run(0, 19, min_groups, saves[s]);
                for (int first = 1; first < 5; ++first) {
                    SCOPED_TRACE("save " + std::to_string(s) + ", drop " + std::to_string(drop) + ", min groups " +
                                 std::to_string(min_groups) + ", from frame " + std::to_string(first));
                    const std::vector<FrameOutcome> part = run(first, 19, min_groups, saves[s], {}, 0);
                    expect_sound(part, first, 19);
                    const std::int64_t shift = first * TICKS_PER_FRAME;
                    for (const FrameOutcome& o : part) {
                        const FrameOutcome& w = whole.at(static_cast<std::size_t>(o.frame));
                        EXPECT_EQ(o.written, w.written) << "frame " << o.frame;
                        EXPECT_EQ(o.video, w.video) << "frame " << o.frame;
                        if (o.written && w.written) {
                            EXPECT_EQ(o.time + shift, w.time) << "frame " << o.frame;
                        }
                    }
                }
            }
        }
    }
}

// Without --vfr the kept frames follow one another at the film rate, also
// where a group kept all its frames or the last group is short.
TEST(HybridSchedule, ConstantRateFramesFollowOneAnother) {
    const std::vector<FrameOutcome> outcomes = run(0, 12, 0, {{'f', 1}, {'f', 9}, {'f', 4}});
    const std::vector<int> frames = written_frames(outcomes);
    ASSERT_EQ(frames, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    std::int64_t expected = 0;
    for (const FrameOutcome& o : outcomes) {
        if (!o.written) continue;
        EXPECT_EQ(o.time, expected) << "frame " << o.frame;
        expected += FILM_FRAME_TICKS;
    }
}

// In a video stretch the fallback's drop is not applied, the user's marks are.
TEST(HybridSchedule, UserMarksStillDropInsideVideo) {
    const GroupSpec V{'v', 3};
    const std::vector<FrameOutcome> outcomes = run(0, 14, 2, {V, V, V}, {7, 13});
    expect_sound(outcomes, 0, 14);
    const std::vector<int> frames = written_frames(outcomes);
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14}));
}

TEST(HybridSchedule, ReportsStretchesAndRuns) {
    const GroupSpec F{'f', 2}, V{'v', 1};
    const int last = 44;
    const std::vector<GroupSpec> groups = {F, V, V, V, F, V, F, V, V};
    HybridSchedule s(0, last, 2);
    for (int frame = 0; frame <= last; ++frame) {
        const GroupSpec& g = groups[static_cast<std::size_t>(frame / 5)];
        s.decide(frame, frame % 5 != g.drop, false, GroupFacts{g.kind == 'v', g.drop});
    }
    s.finish();
    ASSERT_EQ(s.video_stretches().size(), 2u);
    EXPECT_EQ(s.video_stretches()[0].first, 5);
    EXPECT_EQ(s.video_stretches()[0].last, 19);
    EXPECT_EQ(s.video_stretches()[1].first, 35);
    EXPECT_EQ(s.video_stretches()[1].last, 44);
    ASSERT_EQ(s.runs_without_repeat().size(), 3u);
    EXPECT_EQ(s.runs_without_repeat()[1].first, 25);
    EXPECT_EQ(s.runs_without_repeat()[1].last, 29);
    EXPECT_EQ(s.video_frames_in(), 25);
    EXPECT_EQ(s.video_frames_written(), 25);
    EXPECT_EQ(s.film_frames_written(), 16);
}

}  // namespace

#endif
