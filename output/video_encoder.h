// One video stream encoded through libavcodec: the encoder chosen by name,
// the user's settings passed through, the source's sample layout kept when
// the encoder takes it (else the nearest one it takes), and what the source
// says of its pictures carried into the stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/libav.h"
#include "media/planar_format.h"
#include "output/encoder_frame_pool.h"
#include "output/video_output.h"

// What the source says of its pictures.
struct PictureTags {
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation siting = AVCHROMA_LOC_UNSPECIFIED;
    AVRational sample_aspect{0, 1};  // 0/1: not said
};

// The tags of a stream's parameters (null: none said).
PictureTags picture_tags_of(const AVStream* stream);

// Checks `choice` for an encoded output before anything is read: the
// encoder by its name, the preset, --crf against the scale of the deepest
// pictures the encoder takes, and the options on a small encoder opened with
// them (when the encoder opens at that size at all; otherwise the check
// waits for the real one).  Throws OutputChoiceError as VideoEncoder does.
void check_encoder_choice(const std::string& output, const EncoderChoice& choice);

class VideoEncoder {
public:
    // Receives each packet the encoder completes, its timestamps in
    // time_base(); the receiver may take over the packet's data.
    using PacketSink = std::function<void(AVPacket* packet)>;

    // Opens the encoder of `choice` for frames of `format` at `frame_rate`
    // (nominal when the frames' times vary), timed in `time_base`.  `output`
    // names the file in messages.  Throws OutputChoiceError for an unknown
    // encoder or option and for settings the encoder refuses.
    VideoEncoder(const std::string& output, const PlanarFormat& format, AVRational frame_rate, AVRational time_base,
                 const PictureTags& tags, const EncoderChoice& choice, bool global_header);
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    const AVCodecContext* context() const { return context_.get(); }
    AVRational time_base() const { return context_->time_base; }
    const char* codec_name() const { return context_->codec->name; }
    // What the encoder's library printed itself while it opened (a warning),
    // one line; empty when nothing.
    const std::vector<std::string>& library_notes() const { return library_notes_; }

    // Encodes one frame of format.frame_bytes() samples shown at `pts` (in
    // time_base()) and hands over the packets that are ready.  Throws
    // MediaError.
    void encode(const std::uint8_t* samples, std::int64_t pts, const PacketSink& sink);
    // Hands over the packets of the frames still inside the encoder;
    // `between` is called after each.  Throws MediaError.
    void flush(const PacketSink& sink, const std::function<void()>& between = {});

private:
    // Throws the MediaError of a failed encoder call.
    [[noreturn]] void fail(int status) const;
    void send(const AVFrame* frame);
    void drain(const PacketSink& sink, const std::function<void()>& between);
    // The frame to send: the samples copied, or converted to the encoder's
    // pixel format, into a picture of the pool.
    const AVFrame* frame_for(const std::uint8_t* samples, std::int64_t pts);

    std::string output_;
    PlanarFormat format_;
    AVPixelFormat source_format_;
    AvCodecContext context_;
    AvFrame frame_;
    AvPacket packet_;
    AvScaler scaler_;  // null when the encoder takes the source's format
    std::unique_ptr<EncoderFramePool> pool_;
    std::vector<std::string> library_notes_;
};
