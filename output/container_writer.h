// A container file that libavformat writes (the kind chosen by the file's
// name: .mkv, .mp4, .ts, ...), written through an OutputFile so that it
// appears under its name only once complete.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "media/libav.h"
#include "media/output_file.h"

class ContainerWriter {
public:
    // Throws OutputChoiceError when libavformat knows no container by the
    // name, MediaError when the file cannot be created.
    explicit ContainerWriter(const std::string& path);
    ContainerWriter(const ContainerWriter&) = delete;
    ContainerWriter& operator=(const ContainerWriter&) = delete;

    const std::string& name() const { return file_.name(); }
    AVFormatContext* context() const { return output_.get(); }
    // "matroska", "mp4", ...
    const char* format_name() const { return format_->name; }
    // Whether the container can hold a stream of this codec (an unknown
    // answer counts as yes; writing the header then tells).
    bool can_hold(AVCodecID codec) const;
    // Whether encoders must put their headers beside the stream.
    bool needs_global_header() const { return (format_->flags & AVFMT_GLOBALHEADER) != 0; }

    // A new stream, to be described by the caller.  Throws MediaError.
    AVStream* add_stream();
    // Writes the file's header once every stream is added; the streams' time
    // bases may change.  Throws MediaError.
    void write_header();
    // Writes a packet (timestamps in its stream's time base), interleaved
    // with those of the other streams; the packet is left blank.  Throws
    // MediaError.
    void write(AVPacket* packet);
    // Writes the rest and the trailer and puts the file under its name.
    // Throws MediaError.
    void finish();

private:
    static int write_bytes(void* opaque, const std::uint8_t* bytes, int size);
    static std::int64_t seek_bytes(void* opaque, std::int64_t offset, int whence);
    // Throws the file's own error when there was one, else a MediaError
    // naming the step and the libraries' reason.
    [[noreturn]] void fail(const std::string& step, int status);

    const AVOutputFormat* format_;
    OutputFile file_;
    std::exception_ptr file_error_;  // a failed write or seek of file_
    AvIo io_;
    AvOutput output_;
};
