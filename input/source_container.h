// The input file opened once more with libavformat, for what the frames
// alone do not carry: the streams to copy beside the video, where the
// streams start in time, and what the file says of its pictures (colours,
// chroma siting, pixel aspect).
#pragma once

#include <cstdint>
#include <string>

#include "media/libav.h"

class SourceContainer {
public:
    // Opens `path` and reads its stream parameters; `name` is the file as
    // the user gave it, for messages (default: path).  Throws MediaError
    // naming the file.
    explicit SourceContainer(const std::string& path, const std::string& name = "");

    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    AVFormatContext* context() const { return input_.get(); }
    // The video stream a reader decodes (media/program_streams.h); null
    // when the file has none.
    AVStream* video() const { return video_; }
    // The earliest start of any stream, in microseconds (AV_TIME_BASE);
    // AV_NOPTS_VALUE when the file does not say.
    std::int64_t start_time() const;

private:
    std::string path_;
    std::string name_;
    AvInput input_;
    AVStream* video_ = nullptr;
};
