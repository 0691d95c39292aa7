#include "output/encoder_frame_pool.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include <new>

namespace {
// Rows start on this boundary, as libavutil's own frames do, for the
// encoders' vector loads.
constexpr int ROW_ALIGN = 64;
// Bytes past the last row that SIMD code may read.
constexpr int TAIL_PADDING = 64;
}  // namespace

EncoderFramePool::EncoderFramePool(AVPixelFormat format, int width, int height)
    : format_(format), width_(width), height_(height) {
    const int bytes = av_image_get_buffer_size(format, width, height, ROW_ALIGN);
    if (bytes < 0) throw std::bad_alloc();
    pool_ = av_buffer_pool_init(static_cast<std::size_t>(bytes) + TAIL_PADDING + ROW_ALIGN, nullptr);
    if (!pool_) throw std::bad_alloc();
}

// Memory the encoder still refers to goes when the encoder lets it go.
EncoderFramePool::~EncoderFramePool() { av_buffer_pool_uninit(&pool_); }

void EncoderFramePool::give(AVFrame* frame) {
    frame->format = format_;
    frame->width = width_;
    frame->height = height_;
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (!frame->buf[0]) throw std::bad_alloc();
    // av_malloc aligns to 32 or 64 bytes, as the library was built; each
    // buffer has ROW_ALIGN bytes more to start on the boundary either way.
    std::uint8_t* start = frame->buf[0]->data;
    start += (ROW_ALIGN - reinterpret_cast<std::uintptr_t>(start) % ROW_ALIGN) % ROW_ALIGN;
    if (av_image_fill_arrays(frame->data, frame->linesize, start, format_, width_, height_, ROW_ALIGN) < 0) {
        av_frame_unref(frame);
        throw std::bad_alloc();
    }
}
