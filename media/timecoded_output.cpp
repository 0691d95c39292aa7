/*
 * Wraps another VideoOutput and, for each submitted frame, appends that frame's time in
 * milliseconds to a text buffer. The buffer is written to the OutputFile in blocks of at least 64
 * KB. finish() writes the rest, finishes the wrapped output and only then commits the file.
 */
#include "media/timecoded_output.h"

#include <cstdio>

namespace {
constexpr std::size_t WRITE_EVERY = 64 * 1024;
}

TimecodedOutput::TimecodedOutput(std::unique_ptr<VideoOutput> output, const std::string& path,
                                 const OutputTiming& timing)
    : output_(std::move(output)), file_(path), timing_(timing), lines_("# timecode format v2\n") {}

void TimecodedOutput::submit() {
    output_->submit();
    char line[40];
    // frames_ starts at 0, so the first line holds frame 0's time.
    const int length = std::snprintf(line, sizeof line, "%.3f\n", timing_.frame_milliseconds(frames_++));
    lines_.append(line, static_cast<std::size_t>(length));
    if (lines_.size() >= WRITE_EVERY) write_lines();
}

void TimecodedOutput::write_lines() {
    file_.write(lines_.data(), lines_.size());
    lines_.clear();
}

void TimecodedOutput::finish(const std::function<void()>& while_waiting) {
    write_lines();
    output_->finish(while_waiting);
    file_.commit();
}
