/*
 * Passes every frame on to a wrapped VideoOutput and also records the frame's time for a timecode
 * file. For v2, each submit formats one millisecond line and writes the buffered text in batches
 * of about 64 KiB. For v1, every time is kept, and the whole file is built at finish from runs of
 * equal frame durations. finish writes the remaining text, finishes the wrapped output, and
 * commits the timecode file last.
 */
#include "output/timecoded_output.h"

#include <cstdio>

namespace {

constexpr std::size_t WRITE_EVERY = 64 * 1024;

std::string rate_text(AVRational frames_per_second) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", av_q2d(frames_per_second));
    return text;
}

}  // namespace

std::string timecode_v1_ranges(const std::vector<std::int64_t>& times, AVRational tick, AVRational assumed) {
    std::string lines;
    const std::size_t n = times.size();
    const auto duration = [&](std::size_t i) -> std::int64_t {
        if (n < 2) return 0;
        // Each frame lasts until the next one starts, and the last frame repeats the gap before
        // it. For example, times 0,1001,2002 give 1001 for all three frames.
        return i + 1 < n ? times[i + 1] - times[i] : times[n - 1] - times[n - 2];
    };
    // Each pass takes the longest run of frames with equal durations. For example, durations
    // 1001,1001,2002 give the runs 0–1 and 2–2.
    for (std::size_t begin = 0; begin < n;) {
        const std::int64_t ticks = duration(begin);
        std::size_t end = begin + 1;
        while (end < n && duration(end) == ticks) ++end;
        // A run with no duration (a lone frame, or repeated times) gets no line.
        if (ticks > 0) {
            // The rate is 1/(tick·ticks). For example, a tick of 1/24000 and 1001 ticks give
            // 24000/1001 fps.
            const AVRational rate = av_inv_q(av_mul_q(tick, av_make_q(static_cast<int>(ticks), 1)));
            // The rationals are compared exactly, so a run at the assumed rate is left out even
            // when its printed text would differ.
            if (av_cmp_q(rate, assumed) != 0)
                lines += std::to_string(begin) + ',' + std::to_string(end - 1) + ',' + rate_text(rate) + '\n';
        }
        begin = end;
    }
    return lines;
}

TimecodedOutput::TimecodedOutput(std::unique_ptr<VideoOutput> output, const std::string& path, TimecodeFormat format,
                                 const OutputTiming& timing)
    : output_(std::move(output)), file_(path), format_(format), timing_(timing), path_(path) {
    // The header sits at the front of the buffer, so the first write puts it at the top of the
    // file.
    if (format_ == TimecodeFormat::v2) lines_ = "# timecode format v2\n";
}

void TimecodedOutput::submit(std::int64_t time, std::int64_t duration) {
    output_->submit(time, duration);
    if (format_ == TimecodeFormat::v1) {
        times_.push_back(time);
        return;
    }
    char line[40];
    const int length = std::snprintf(line, sizeof line, "%.3f\n", timing_.frame_milliseconds(time));
    lines_.append(line, static_cast<std::size_t>(length));
    // Batching keeps file writes to one per 64 KiB of text rather than one per frame.
    if (lines_.size() >= WRITE_EVERY) write_lines();
}

std::vector<std::string> TimecodedOutput::notes() const {
    std::vector<std::string> notes = output_->notes();
    // Only v1 needs the note, because each v2 line already carries the start time.
    if (format_ == TimecodeFormat::v1 && timing_.video_start != 0) {
        const double start = timing_.frame_milliseconds(0);
        char text[400];
        std::snprintf(text, sizeof text,
                      ": timecode format v1 cannot say that the first frame is shown at %.3f ms: delay the video "
                      "by that much against the other streams when muxing (mkvmerge, which takes no --sync for "
                      "a track with a timecode file: --sync ID:-%.0f for each other track; v2 carries it)",
                      start, start);
        notes.insert(notes.begin(), path_ + text);
    }
    return notes;
}

void TimecodedOutput::write_lines() {
    file_.write(lines_.data(), lines_.size());
    lines_.clear();
}

void TimecodedOutput::finish(const std::function<void()>& while_waiting) {
    // v1 can only be built now, because its ranges need every frame's duration.
    if (format_ == TimecodeFormat::v1)
        lines_ = "# timecode format v1\nAssume " + rate_text(timing_.frame_rate) + '\n' +
                 timecode_v1_ranges(times_, timing_.tick, timing_.frame_rate);
    write_lines();
    output_->finish(while_waiting);
    // The commit comes after the wrapped output has finished, so a failure there leaves the
    // timecode file uncommitted.
    file_.commit();
}
