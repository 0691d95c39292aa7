#include "input/source_container.h"

#include <new>

#include "input/libav_input.h"
#include "media/interrupt.h"
#include "media/media_error.h"
#include "media/program_streams.h"

SourceContainer::SourceContainer(const std::string& path, const std::string& name)
    : path_(path), name_(name.empty() ? path : name) {
    keep_av_messages();
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) throw std::bad_alloc();
    opened->interrupt_callback = AVIOInterruptCB{give_up_reading, nullptr};
    int status = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);  // frees it when it fails
    if (status == AVERROR_EXIT) throw Interrupted();
    if (status < 0) throw media_error(name_, "cannot read its streams (" + av_failure_text(status) + ")");
    input_.reset(opened);
    status = avformat_find_stream_info(input_.get(), nullptr);
    if (status == AVERROR_EXIT) throw Interrupted();
    if (status < 0) throw media_error(name_, "cannot read its streams (" + av_failure_text(status) + ")");
    const int chosen = choose_video_stream(input_.get());
    if (chosen >= 0) video_ = input_->streams[chosen];
}

std::int64_t SourceContainer::start_time() const { return input_->start_time; }
