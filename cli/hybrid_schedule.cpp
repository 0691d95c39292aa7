#include "cli/hybrid_schedule.h"

#include <algorithm>
#include <utility>

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

HybridSchedule::HybridSchedule(int first, int last, int min_video_groups, int grid)
    : first_(first), last_(last), grid_(std::min(grid, first)), min_video_groups_(min_video_groups) {}

// The film clock puts a picture one source frame before the frame a group
// drops, and one every FILM_FRAME_TICKS from there; a frame is shown at the
// clock's last tick within it.
std::int64_t HybridSchedule::film_clock_time(int frame, int drop_frame) const {
    const std::int64_t anchor = source_time(drop_frame) - TICKS_PER_FRAME;
    return anchor + floor_div(source_time(frame) - anchor, FILM_FRAME_TICKS) * FILM_FRAME_TICKS;
}

void HybridSchedule::note_run(int frame, const GroupFacts& group) {
    if (!group.video) return;
    const int last = group_end(frame);
    if (!runs_.empty() && runs_.back().last == frame - 1)
        runs_.back().last = last;
    else
        runs_.push_back({frame, last});
}

void HybridSchedule::begin_group(int frame, const GroupFacts& group) {
    note_run(frame, group);
    const bool video_group = min_video_groups_ > 0 && group.video;
    if (!video_group) {
        resolve_held(false);
        after_video_ = mode_ == Mode::video;
        run_groups_ = 0;
        mode_ = Mode::film;
        // The drop may lie before the save, in the first group of a range.
        const int base = grid_start(frame);
        const bool drops = group.drop >= 0 && base + group.drop <= group_end(frame);
        group_drop_ = drops ? base + group.drop : -1;
        // A short last group that drops none of its frames keeps the cadence
        // before it (what it records past the end is no evidence).
        if (group_drop_ < 0 && group_end(frame) < base + 4 && last_film_drop_ >= 0)
            group_drop_ = last_film_drop_ + 5 * ((frame - last_film_drop_ + 4) / 5);
        if (group_drop_ >= 0) last_film_drop_ = group_drop_;
    } else if (++run_groups_ >= min_video_groups_ || group.forced_video) {
        resolve_held(true);
        mode_ = Mode::video;
    } else {
        mode_ = Mode::held;
    }
    if (started_) return;
    started_ = true;
    // The save may start inside a film picture shown since a frame before it.
    if (mode_ == Mode::film && group_drop_ >= 0) {
        const int first_kept = group_drop_ == frame ? frame + 1 : frame;
        if (first_kept <= last_) next_time_ = film_clock_time(first_kept, group_drop_);
    }
    start_time_ = next_time_;
}

bool HybridSchedule::decide(int frame, bool kept, bool user_mark, const GroupFacts& group) {
    if (frame == group_start(frame)) begin_group(frame, group);
    switch (mode_) {
    case Mode::held: held_.push_back({frame, kept, user_mark}); return kept || !user_mark;
    case Mode::video:
        note_video_frame(frame);
        current_ = {frame, !user_mark, true, source_time(frame), TICKS_PER_FRAME};
        break;
    case Mode::film:
        current_ = kept ? film_outcome(frame, group_drop_) : FrameOutcome{frame, false, false, 0, 0};
        break;
    }
    current_ = record(current_);
    return current_.written;
}

FrameOutcome HybridSchedule::film_outcome(int frame, int drop_frame) {
    FrameOutcome o{frame, true, false, 0, FILM_FRAME_TICKS};
    if (min_video_groups_ == 0) {
        o.time = next_time_;
        next_time_ += FILM_FRAME_TICKS;
    } else if (drop_frame >= 0 && !(after_video_ && frame < drop_frame - 1)) {
        o.time = film_clock_time(frame, drop_frame);
    } else {
        // Frames of video before the film's clock starts in the group after a
        // stretch of video, and a group that drops nothing, show every frame
        // at its own time.
        o.time = source_time(frame);
        o.duration = TICKS_PER_FRAME;
    }
    return o;
}

void HybridSchedule::note_video_frame(int frame) {
    ++video_in_;
    if (!stretches_.empty() && stretches_.back().last == frame - 1)
        stretches_.back().last = frame;
    else
        stretches_.push_back({frame, frame});
}

// Times only grow: a clock that would go back (a film group decided late,
// held from the start) gives way by a tick.
const FrameOutcome& HybridSchedule::record(FrameOutcome outcome) {
    if (outcome.written) {
        outcome.time = std::max(outcome.time, start_time_);
        if (written_any_ && outcome.time <= last_time_) outcome.time = last_time_ + 1;
        last_time_ = outcome.time;
        written_any_ = true;
        ++(outcome.video ? video_written_ : film_written_);
    }
    resolved_.push_back(outcome);
    return resolved_.back();
}

void HybridSchedule::resolve_held(bool as_video) {
    if (held_.empty()) return;
    if (as_video) {
        for (const Held& h : held_) {
            note_video_frame(h.frame);
            record({h.frame, !h.user_mark, true, source_time(h.frame), TICKS_PER_FRAME});
        }
    } else {
        std::size_t begin = 0;
        while (begin < held_.size()) {
            std::size_t end = begin + 1;
            while (end < held_.size() && group_start(held_[end].frame) == group_start(held_[begin].frame)) ++end;
            resolve_held_group_as_film(begin, end);
            begin = end;
        }
    }
    held_.clear();
}

void HybridSchedule::resolve_held_group_as_film(std::size_t begin, std::size_t end) {
    int drop_frame = -1;
    for (std::size_t i = begin; i < end && drop_frame < 0; ++i)
        if (!held_[i].kept) drop_frame = held_[i].frame;
    after_video_ = false;
    for (std::size_t i = begin; i < end; ++i) {
        const Held& h = held_[i];
        record(h.kept ? film_outcome(h.frame, drop_frame) : FrameOutcome{h.frame, false, false, 0, 0});
    }
}

std::vector<FrameOutcome> HybridSchedule::take_resolved() { return std::exchange(resolved_, {}); }

void HybridSchedule::finish() { resolve_held(false); }
