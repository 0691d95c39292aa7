// Owning handles of FFmpeg's library objects and their error texts, shared
// by the readers and writers that use the libraries.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <new>
#include <string>

struct AvInputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct AvOutputFreer {  // the output's I/O context is closed by its owner first
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct AvCodecContextFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using AvInput = std::unique_ptr<AVFormatContext, AvInputCloser>;
using AvOutput = std::unique_ptr<AVFormatContext, AvOutputFreer>;
using AvCodecContext = std::unique_ptr<AVCodecContext, AvCodecContextFreer>;
using AvFrame = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacket = std::unique_ptr<AVPacket, AvPacketFreer>;

// The library's text for an error code ("Invalid data found when processing input").
inline std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

extern "C" {
#include <libswscale/swscale.h>
}

struct SwsContextFreer {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using AvScaler = std::unique_ptr<SwsContext, SwsContextFreer>;

// A new frame, or std::bad_alloc.
inline AvFrame make_av_frame() {
    AvFrame f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    return f;
}
inline AvPacket make_av_packet() {
    AvPacket p(av_packet_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}
