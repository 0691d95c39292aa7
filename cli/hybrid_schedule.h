// Which frames of a save are written, and when: film at 4/5 of the source's
// rate, and with --vfr stretches of video at the source's own rate.
//
// A save goes in groups of five frames, counted from its first frame or from
// a frame of the filter's grid before it (the save of a range, whose filter
// began earlier: cli/range_lead_in.h), so that its first group may hold only
// the last frames of a group of five.  A
// group whose pairs show no repeat (GroupFacts::video) is a video group; a
// run of at least `min_video_groups` of them is a video stretch, in which
// every frame is written at its own source time except those the user
// marked for dropping (the filter's fallback drop is not applied there).
//
// Every other group is film.  Its kept frames lie on the film's clock: four
// pictures to five source frames, the frame a group drops being the one
// whose source frame holds no picture of that clock, and each kept frame
// shown at the last tick of the clock within its own source frame (never
// later than the frame, less than a frame earlier).  So the film keeps the
// times of its pictures, group boundaries stay on the source's clock and
// nothing drifts, whichever frame a save starts from.  Without video
// stretches (min_video_groups 0) the kept frames follow one another at the
// film rate from the film clock's time of the first one, as a constant-rate
// output needs.
//
// The frames of a run of video groups too short yet to tell are held by the
// caller until the run ends or grows long enough; the schedule says when.
//
// Times are the outputs' ticks from the time of the save's first frame
// (TICKS_PER_SOURCE_FRAME to a source frame; a film frame lasts
// FILM_FRAME_TICKS); the first may lie a little before or after it
// (start_time()).
#pragma once

#include <cstdint>
#include <vector>

#include "output/output_timing.h"

constexpr std::int64_t TICKS_PER_FRAME = TICKS_PER_SOURCE_FRAME;
constexpr std::int64_t FILM_FRAME_TICKS = TICKS_PER_FRAME * 5 / 4;

// Groups without a repeat in a row that make a stretch of video by default
// (--vfr-min-groups): two thirds of a second, longer than the runs a cut or
// a flash makes inside film.
constexpr int DEFAULT_VFR_MIN_GROUPS = 2;

// What is known of a group when its first frame is decided.
struct GroupFacts {
    bool video = false;         // no repeat: video by the cadence (cli/cadence_evidence.h)
    int drop = -1;              // position the filter drops, -1 for none
    bool forced_video = false;  // the user made it video: a stretch at once, however short the run
};

// The final outcome of one frame of the save.
struct FrameOutcome {
    int frame = 0;
    bool written = false;
    bool video = false;         // written at the source's rate
    std::int64_t time = 0;      // when written
    std::int64_t duration = 0;  // for how long: a film or a source frame's time
};

// A stretch of video: its first and last frame.
struct VideoStretch {
    int first = 0;
    int last = 0;
};

class HybridSchedule {
public:
    // Frames first..last are saved.  min_video_groups 0: every group is film.
    HybridSchedule(int first, int last, int min_video_groups) : HybridSchedule(first, last, min_video_groups, first) {}
    // The same, with groups of five that start at `grid` + 5k (grid <= first):
    // a group's facts then tell the drop's position from its start on the
    // grid, which may lie before `first`.
    HybridSchedule(int first, int last, int min_video_groups, int grid);

    // The filter's answer for `frame`, in frame order; `group` is read only
    // for the first frame of a group.  Returns whether the frame's picture is
    // wanted: to be written at once (outcome()) or held.
    bool decide(int frame, bool kept, bool user_mark, const GroupFacts& group);
    // Whether the last frame decided, when wanted, is held rather than written.
    bool holding() const { return mode_ == Mode::held; }
    // The outcome of the last frame decided when it is not held.
    const FrameOutcome& outcome() const { return current_; }
    // The outcome of every frame decided since the last call, in frame
    // order, once: held frames when their stretch becomes known, the others
    // as they are decided (the current frame last).
    std::vector<FrameOutcome> take_resolved();
    // The save ended: held frames are decided.
    void finish();
    // The time of the first frame written (within a frame of the first
    // saved frame, before or after it), known once the first frame is
    // decided; no frame is earlier.
    std::int64_t start_time() const { return start_time_; }

    const std::vector<VideoStretch>& video_stretches() const { return stretches_; }
    // Every run of video groups, written as video or not.
    const std::vector<VideoStretch>& runs_without_repeat() const { return runs_; }
    int film_frames_written() const { return film_written_; }
    int video_frames_written() const { return video_written_; }
    int video_frames_in() const { return video_in_; }

private:
    enum class Mode { film, video, held };
    struct Held {
        int frame;
        bool kept;
        bool user_mark;
    };

    void begin_group(int frame, const GroupFacts& group);
    void note_run(int frame, const GroupFacts& group);
    void resolve_held(bool as_video);
    void resolve_held_group_as_film(std::size_t begin, std::size_t end);
    FrameOutcome film_outcome(int frame, int drop_frame);
    // Adds the outcome, its time kept after the last one; returns it as added.
    const FrameOutcome& record(FrameOutcome outcome);
    void note_video_frame(int frame);
    std::int64_t source_time(int frame) const { return (frame - first_) * TICKS_PER_FRAME; }
    std::int64_t film_clock_time(int frame, int drop_frame) const;
    // The first frame of the group of `frame` on the grid, and within the save.
    int grid_start(int frame) const { return frame - (frame - grid_) % 5; }
    int group_start(int frame) const { return grid_start(frame) < first_ ? first_ : grid_start(frame); }
    // The last frame of the group of `frame` within the save.
    int group_end(int frame) const { return grid_start(frame) + 4 > last_ ? last_ : grid_start(frame) + 4; }

    int first_;
    int last_;
    int grid_;
    int min_video_groups_;
    Mode mode_ = Mode::film;
    int run_groups_ = 0;        // video groups in a row, up to the current one
    int group_drop_ = -1;       // frame the current film group drops, -1 for none
    bool after_video_ = false;  // the group before the current film group was video
    int last_film_drop_ = -1;   // frame the last film group dropped
    bool started_ = false;      // the first frame is decided
    std::int64_t start_time_ = 0;
    std::int64_t next_time_ = 0;  // of the next film frame without video stretches
    std::int64_t last_time_ = 0;  // of the last frame written
    bool written_any_ = false;
    std::vector<Held> held_;
    FrameOutcome current_;
    std::vector<FrameOutcome> resolved_;
    std::vector<VideoStretch> stretches_;
    std::vector<VideoStretch> runs_;
    int film_written_ = 0;
    int video_written_ = 0;
    int video_in_ = 0;
};
