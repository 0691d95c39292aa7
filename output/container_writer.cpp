/*
 * Opens a libavformat muxer chosen by the file's name and sends its bytes through custom I/O
 * callbacks into an OutputFile. Calls go in this order: constructor, add_stream, write_header,
 * write for each packet, then finish, which commits the file. A failed write or seek of the file
 * is kept in file_error_ and rethrown by fail, so the caller gets the file's own error instead of
 * the muxer's code.
 */
#include "output/container_writer.h"

#include <new>

#include "media/media_error.h"
#include "output/video_output.h"

namespace {

constexpr int IO_BUFFER_BYTES = 1 << 20;

const AVOutputFormat* container_for(const std::string& path) {
    keep_av_messages();
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    // AVFMT_NOFILE formats do no writing through an AVIOContext, so the custom I/O could not serve
    // them.
    if (!format || (format->flags & AVFMT_NOFILE))
        throw OutputChoiceError(path + ": no container is known by that name (.mkv, .mp4, .ts, ... or .y4m)");
    return format;
}

// The write callback's type changed from a mutable to a const buffer.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoBytes = const std::uint8_t*;
#else
using IoBytes = std::uint8_t*;
#endif

}  // namespace

ContainerWriter::ContainerWriter(const std::string& path) : format_(container_for(path)), file_(path) {
    // Once avio_alloc_context succeeds, the buffer belongs to io_; it is freed here only when that
    // call fails.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(IO_BUFFER_BYTES));
    if (!buffer) throw std::bad_alloc();
    io_.reset(avio_alloc_context(
        buffer, IO_BUFFER_BYTES, 1, this, nullptr,
        [](void* opaque, IoBytes bytes, int size) { return write_bytes(opaque, bytes, size); }, seek_bytes));
    if (!io_) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    // A non-seekable file tells the muxer not to seek back to fill in earlier fields.
    if (!file_.seekable()) io_->seekable = 0;
    AVFormatContext* output = nullptr;
    const int status = avformat_alloc_output_context2(&output, format_, nullptr, path.c_str());
    if (status < 0) fail("cannot start the file", status);
    output_.reset(output);
    output_->pb = io_.get();
    // Marks pb as caller-owned, so libavformat does not close io_ itself.
    output_->flags |= AVFMT_FLAG_CUSTOM_IO;
}

int ContainerWriter::write_bytes(void* opaque, const std::uint8_t* bytes, int size) {
    auto* self = static_cast<ContainerWriter*>(opaque);
    // After the first failure, every later write fails at once, so the first exception is the one
    // kept.
    if (self->file_error_) return AVERROR(EIO);
    try {
        self->file_.write(bytes, static_cast<std::size_t>(size));
        return size;
    } catch (...) {
        self->file_error_ = std::current_exception();
        return AVERROR(EIO);
    }
}

std::int64_t ContainerWriter::seek_bytes(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<ContainerWriter*>(opaque);
    if (self->file_error_) return AVERROR(EIO);
    try {
        // AVSEEK_SIZE asks for the file's size, not a move; the AVSEEK_FORCE hint is stripped
        // before seeking.
        if (whence & AVSEEK_SIZE) return self->file_.size();
        return self->file_.seek(offset, whence & ~AVSEEK_FORCE);
    } catch (...) {
        // On a non-seekable file a refused seek is expected and the muxer can go on, so it is not
        // recorded.
        if (self->file_.seekable()) self->file_error_ = std::current_exception();
        return AVERROR(EIO);
    }
}

void ContainerWriter::fail(const std::string& step, int status) {
    if (file_error_) std::rethrow_exception(file_error_);
    throw media_error(name(), step + " (" + av_failure_text(status) + ")");
}

bool ContainerWriter::can_hold(AVCodecID codec) const {
    return avformat_query_codec(format_, codec, FF_COMPLIANCE_NORMAL) != 0;
}

AVStream* ContainerWriter::add_stream() {
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (!stream) throw std::bad_alloc();
    return stream;
}

void ContainerWriter::write_header() {
    take_av_error_message();  // only the muxer's own reason goes into the message
    const int status = avformat_write_header(output_.get(), nullptr);
    if (status < 0) fail("cannot start the file", status);
}

void ContainerWriter::write(AVPacket* packet) {
    const int stream = packet->stream_index;
    const int status = av_interleaved_write_frame(output_.get(), packet);
    if (status < 0) fail("cannot write a packet of stream " + std::to_string(stream), status);
}

void ContainerWriter::finish() {
    int status = av_write_trailer(output_.get());
    if (status < 0) fail("cannot complete the file", status);
    avio_flush(io_.get());
    // io_->error catches a write failure during the flush, which the trailer's status does not
    // show.
    if (io_->error < 0) fail("cannot complete the file", io_->error);
    // The commit comes last, so the file appears under its name only after every byte is written.
    file_.commit();
}
