// Which frames of a save are written, and when: film at 4/5 of the source's
// rate, and with --vfr stretches of video at the source's own rate.
//
// A save goes in groups of five frames counted from its first frame.  A
// group in which the filter's analysis found no repeat is a video group; a
// run of at least `min_video_groups` of them is a video stretch, in which
// every frame is written at its own source time except those the user
// marked for dropping (the filter's fallback drop is not applied there).
// Every other group is film: the frames the filter keeps are spread evenly
// over the group's five source frame durations from its first frame's time,
// so that group boundaries stay exact and nothing drifts.  Without video
// stretches (min_video_groups 0) the kept frames simply follow one another
// at the film rate, as a constant-rate output needs.
//
// The frames of a run of video groups too short yet to tell are held by the
// caller until the run ends or grows long enough; the schedule says when.
//
// Times are the outputs' ticks from the time of the save's first frame
// (TICKS_PER_SOURCE_FRAME to a source frame; a film frame lasts
// FILM_FRAME_TICKS).
#pragma once

#include <cstdint>
#include <vector>

#include "media/output_timing.h"

constexpr std::int64_t TICKS_PER_FRAME = TICKS_PER_SOURCE_FRAME;
constexpr std::int64_t FILM_FRAME_TICKS = TICKS_PER_FRAME * 5 / 4;

// Groups without a repeat in a row that make a stretch of video by default
// (--vfr-min-groups): two thirds of a second, longer than the runs a cut or
// a flash makes inside film.
constexpr int DEFAULT_VFR_MIN_GROUPS = 4;

// What the filter made of a group when its first frame was decided.
struct GroupFacts {
    bool without_repeat = false;  // the analysis found no repeat
    int drop = -1;                // position the filter drops, -1 for none
};

// The final outcome of one frame of the save.
struct FrameOutcome {
    int frame = 0;
    bool written = false;
    bool video = false;     // written at the source's rate
    std::int64_t time = 0;  // when written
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
    HybridSchedule(int first, int last, int min_video_groups);

    // The filter's answer for `frame`, in frame order; `group` is read only
    // for the first frame of a group.  Returns whether the frame's picture is
    // wanted: to be written at once (written_now()) or held.
    bool decide(int frame, bool kept, bool user_mark, const GroupFacts& group);
    // Whether the last frame decided, when wanted, is held rather than written.
    bool holding() const { return mode_ == Mode::held; }
    // The outcome of the last frame decided when it is not held.
    const FrameOutcome& outcome() const { return current_; }
    // Outcomes of held frames that are now known, in frame order, and of
    // every other frame decided, once: take them after each decide() (before
    // the current frame's own outcome) and after finish().
    std::vector<FrameOutcome> take_resolved();
    // The save ended: held frames are decided.
    void finish();

    const std::vector<VideoStretch>& video_stretches() const { return stretches_; }
    // Every run of groups without a repeat, written as video or not.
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
    void resolve_held(bool as_video);
    void resolve_held_group_as_film(std::size_t begin, std::size_t end);
    void record(const FrameOutcome& outcome);
    void note_video_frame(int frame);
    std::int64_t source_time(int frame) const { return (frame - first_) * TICKS_PER_FRAME; }
    int group_start(int frame) const { return frame - (frame - first_) % 5; }
    int group_frames(int start) const { return last_ - start + 1 < 5 ? last_ - start + 1 : 5; }
    std::int64_t film_spacing(int start, int kept) const;

    int first_;
    int last_;
    int min_video_groups_;
    Mode mode_ = Mode::film;
    int run_groups_ = 0;          // video groups in a row, up to the current one
    int group_start_ = 0;         // first frame of the current group
    int group_kept_so_far_ = 0;   // frames of the current group written as film so far
    std::int64_t film_spacing_ = FILM_FRAME_TICKS;  // of the current film group
    std::int64_t next_time_ = 0;  // of the next film frame without video stretches
    std::vector<Held> held_;
    FrameOutcome current_;
    std::vector<FrameOutcome> resolved_;
    std::vector<VideoStretch> stretches_;
    std::vector<VideoStretch> runs_;
    int film_written_ = 0;
    int video_written_ = 0;
    int video_in_ = 0;
};
