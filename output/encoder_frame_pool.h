// Pictures handed to an encoder, in memory kept for reuse.
//
// libavcodec keeps every frame it is given until the encoder is done with
// it; a frame that does not own its memory is first copied into memory the
// library allocates for it.  A picture of film size is mapped afresh for
// that and unmapped after it, and faulting in and clearing its pages costs
// more than the copy.  The frames of this pool own their memory by
// reference: the encoder keeps a reference instead of a copy, and memory
// the encoder has let go of is reused for a later frame.
#pragma once

#include "media/libav.h"

class EncoderFramePool {
public:
    // Frames of `format`, width x height.  Throws std::bad_alloc.
    EncoderFramePool(AVPixelFormat format, int width, int height);
    ~EncoderFramePool();
    EncoderFramePool(const EncoderFramePool&) = delete;
    EncoderFramePool& operator=(const EncoderFramePool&) = delete;

    // Makes `frame` (unreferenced) a picture of the pool: its format, size,
    // planes and a reference to their memory, contents undefined.  Throws
    // std::bad_alloc.
    void give(AVFrame* frame);

private:
    AVPixelFormat format_;
    int width_;
    int height_;
    AVBufferPool* pool_ = nullptr;
};
