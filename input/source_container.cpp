/*
 * Calls keep_av_messages before opening the container, then remembers the stream that
 * choose_video_stream picks; start_time returns the context's own value.
 */
#include "input/source_container.h"

#include "input/libav_input.h"
#include "media/program_streams.h"

SourceContainer::SourceContainer(const std::string& path, const std::string& name)
    : path_(path), name_(name.empty() ? path : name) {
    keep_av_messages();
    input_ = open_container_input(path, name_, "cannot read its streams", "cannot read its streams", av_failure_text);
    const int chosen = choose_video_stream(input_.get());
    // A negative choice leaves video_ null.
    if (chosen >= 0) video_ = input_->streams[chosen];
}

std::int64_t SourceContainer::start_time() const { return input_->start_time; }
