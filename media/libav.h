// Owning handles of FFmpeg's library objects and their error texts, shared
// by the readers and writers that use the libraries.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <new>
#include <string>
#include <vector>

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

struct AvIoFreer {  // an I/O context of our own callbacks, with its buffer
    void operator()(AVIOContext* io) const {
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using AvInput = std::unique_ptr<AVFormatContext, AvInputCloser>;
using AvOutput = std::unique_ptr<AVFormatContext, AvOutputFreer>;
using AvCodecContext = std::unique_ptr<AVCodecContext, AvCodecContextFreer>;
using AvFrame = std::unique_ptr<AVFrame, AvFrameFreer>;
using AvPacket = std::unique_ptr<AVPacket, AvPacketFreer>;
using AvIo = std::unique_ptr<AVIOContext, AvIoFreer>;

// A dictionary of options, freed with its owner; what a library call leaves
// in it are the entries it did not use.
class AvDictionary {
public:
    AvDictionary() = default;
    ~AvDictionary() { av_dict_free(&dict_); }
    AvDictionary(const AvDictionary&) = delete;
    AvDictionary& operator=(const AvDictionary&) = delete;

    void set(const std::string& key, const std::string& value) { av_dict_set(&dict_, key.c_str(), value.c_str(), 0); }
    const char* get(const std::string& key) const {
        const AVDictionaryEntry* e = av_dict_get(dict_, key.c_str(), nullptr, 0);
        return e ? e->value : nullptr;
    }
    int count() const { return av_dict_count(dict_); }
    // The first entry's key; empty when there is none.
    std::string first_key() const {
        const AVDictionaryEntry* e = av_dict_get(dict_, "", nullptr, AV_DICT_IGNORE_SUFFIX);
        return e ? e->key : "";
    }
    AVDictionary** address() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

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

// The libraries' own messages are kept instead of printed: an encoder's or
// a muxer's reason for failing goes into our one-line error, and their
// warnings do not break into the progress line.  Call before using the
// libraries; calling again does nothing.
void keep_av_messages();
// The last error message of the libraries on this thread since the last
// call, on one line ("libx264: ..."); empty when there was none.
std::string take_av_error_message();
// The first warnings of the libraries on this thread since the last call,
// each on one line as above.
std::vector<std::string> take_av_warnings();

// Why a call of the libraries failed: their last error message when there
// is one ("libx264: Error setting preset/tune fast2/(null)."), else the text
// of the error code.
std::string av_failure_text(int code);
