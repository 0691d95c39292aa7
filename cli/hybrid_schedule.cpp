#include "cli/hybrid_schedule.h"

#include <utility>

HybridSchedule::HybridSchedule(int first, int last, int min_video_groups)
    : first_(first), last_(last), min_video_groups_(min_video_groups) {}

std::int64_t HybridSchedule::film_spacing(int start, int kept) const {
    if (group_frames(start) < 5 || kept <= 0) return FILM_FRAME_TICKS;
    return 5 * TICKS_PER_FRAME / kept;
}

void HybridSchedule::begin_group(int frame, const GroupFacts& group) {
    group_start_ = frame;
    group_kept_so_far_ = 0;
    if (group.without_repeat) {
        const int last = frame + group_frames(frame) - 1;
        if (!runs_.empty() && runs_.back().last == frame - 1)
            runs_.back().last = last;
        else
            runs_.push_back({frame, last});
    }
    const bool video_group = min_video_groups_ > 0 && group.without_repeat;
    if (!video_group) {
        resolve_held(false);
        run_groups_ = 0;
        mode_ = Mode::film;
        const int frames = group_frames(frame);
        const int kept = frames - (group.drop >= 0 && group.drop < frames ? 1 : 0);
        film_spacing_ = film_spacing(frame, kept);
        return;
    }
    ++run_groups_;
    if (run_groups_ >= min_video_groups_) {
        resolve_held(true);
        mode_ = Mode::video;
    } else {
        mode_ = Mode::held;
    }
}

bool HybridSchedule::decide(int frame, bool kept, bool user_mark, const GroupFacts& group) {
    if (frame == group_start(frame)) begin_group(frame, group);
    current_ = FrameOutcome{frame, false, false, 0};
    switch (mode_) {
    case Mode::held:
        held_.push_back({frame, kept, user_mark});
        return kept || !user_mark;
    case Mode::video:
        note_video_frame(frame);
        current_.written = !user_mark;
        current_.video = true;
        current_.time = source_time(frame);
        current_.duration = TICKS_PER_FRAME;
        break;
    case Mode::film:
        current_.written = kept;
        if (!kept) break;
        if (min_video_groups_ == 0) {
            current_.time = next_time_;
            current_.duration = FILM_FRAME_TICKS;
            next_time_ += FILM_FRAME_TICKS;
        } else {
            current_.time = source_time(group_start_) + group_kept_so_far_ * film_spacing_;
            current_.duration = film_spacing_;
        }
        ++group_kept_so_far_;
        break;
    }
    record(current_);
    return current_.written;
}

void HybridSchedule::note_video_frame(int frame) {
    ++video_in_;
    if (!stretches_.empty() && stretches_.back().last == frame - 1)
        stretches_.back().last = frame;
    else
        stretches_.push_back({frame, frame});
}

void HybridSchedule::record(const FrameOutcome& outcome) {
    if (outcome.written) ++(outcome.video ? video_written_ : film_written_);
    resolved_.push_back(outcome);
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
    const int start = group_start(held_[begin].frame);
    int kept = 0;
    for (std::size_t i = begin; i < end; ++i) kept += held_[i].kept ? 1 : 0;
    const std::int64_t spacing = film_spacing(start, kept);
    int index = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const Held& h = held_[i];
        record({h.frame, h.kept, false, h.kept ? source_time(start) + index++ * spacing : 0, spacing});
    }
}

std::vector<FrameOutcome> HybridSchedule::take_resolved() { return std::exchange(resolved_, {}); }

void HybridSchedule::finish() { resolve_held(false); }
