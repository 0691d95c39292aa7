#include "output/encoded_video_output.h"

#include <algorithm>
#include <new>

namespace {

// Finer than any container's clock: a frame's time is put on it first.
constexpr AVRational MICROSECONDS{1, 1000000};

std::unique_ptr<SourceContainer> open_source(const VideoOutputSettings& settings) {
    if (settings.source_path.empty()) return nullptr;
    return std::make_unique<SourceContainer>(settings.source_path, settings.source_name);
}

}  // namespace

EncodedVideoOutput::EncodedVideoOutput(const std::string& path, const VideoOutputSettings& settings)
    : source_(open_source(settings)), timing_(output_timing(settings, source_.get())), container_(path) {
    const PictureTags tags = picture_tags_of(source_ ? source_->video() : nullptr);
    // A constant rate keeps the encoder's clock at the frame rate, as
    // encoders of fixed-rate formats need.
    const AVRational time_base = timing_.variable_rate ? timing_.tick : av_inv_q(timing_.frame_rate);
    encoder_ = std::make_unique<VideoEncoder>(path, settings.header.format, timing_.frame_rate, time_base, tags,
                                              settings.choices.encoder, container_.needs_global_header());
    if (!container_.can_hold(encoder_->context()->codec_id))
        throw OutputChoiceError(path + ": the " + container_.format_name() + " container cannot hold " +
                                encoder_->codec_name() + " video");
    video_ = container_.add_stream();
    if (avcodec_parameters_from_context(video_->codecpar, encoder_->context()) < 0) throw std::bad_alloc();
    video_->time_base = encoder_->time_base();
    // A variable rate gets the film's rate as its hint (Matroska's default
    // duration), which tools report for the video rather than one made up
    // from the clock's resolution; each frame's own time still rules.
    video_->avg_frame_rate = timing_.frame_rate;
    if (!timing_.variable_rate) video_->r_frame_rate = timing_.frame_rate;
    video_->sample_aspect_ratio = encoder_->context()->sample_aspect_ratio;
    if (source_) {
        copy_ = std::make_unique<StreamCopy>(*source_, settings.choices.streams, container_, timing_);
        timing_ = copy_->timing();
    }
    container_.write_header();
    queue_ = std::make_unique<FrameWriteQueue>(settings.header.format.frame_bytes(),
                                               [this](const std::uint8_t* samples) { encode_frame(samples); });
}

void EncodedVideoOutput::submit(std::int64_t time, std::int64_t duration) {
    {
        std::lock_guard<std::mutex> lock(times_mutex_);
        const std::int64_t pts = av_rescale_q(time, timing_.tick, encoder_->time_base());
        times_.push_back(pts);
        durations_[pts] = std::max<std::int64_t>(1, av_rescale_q(duration, timing_.tick, encoder_->time_base()));
    }
    queue_->submit();
}

void EncodedVideoOutput::encode_frame(const std::uint8_t* samples) {
    std::int64_t pts;
    {
        std::lock_guard<std::mutex> lock(times_mutex_);
        pts = times_.front();
        times_.pop_front();
    }
    encoder_->encode(samples, pts, [this](AVPacket* packet) { write_video(packet); });
}

void EncodedVideoOutput::write_video(AVPacket* packet) {
    {
        std::lock_guard<std::mutex> lock(times_mutex_);
        const auto it = durations_.find(packet->pts);
        if (it != durations_.end()) {
            packet->duration = it->second;
            durations_.erase(it);
        }
    }
    if (packet->duration <= 0) packet->duration = 1;
    // Each time is rounded once onto the container's clock, as the
    // timecode file's exact time rounds (the start and the frame's time
    // rounded apart could land a millisecond off it).
    const auto shown = [&](std::int64_t ts) {
        if (ts == AV_NOPTS_VALUE) return ts;
        return av_rescale_q(av_rescale_q(ts, encoder_->time_base(), MICROSECONDS) + timing_.video_start, MICROSECONDS,
                            video_->time_base);
    };
    packet->pts = shown(packet->pts);
    packet->dts = shown(packet->dts);
    packet->duration =
        std::max<std::int64_t>(1, av_rescale_q(packet->duration, encoder_->time_base(), video_->time_base));
    packet->stream_index = video_->index;
    if (copy_ && packet->dts != AV_NOPTS_VALUE)
        copy_->copy_until(av_rescale_q(packet->dts, video_->time_base, AV_TIME_BASE_Q));
    container_.write(packet);
    ++frames_done_;
}

void EncodedVideoOutput::finish(const std::function<void()>& while_waiting) {
    queue_->finish(while_waiting);
    encoder_->flush([this](AVPacket* packet) { write_video(packet); }, while_waiting);
    if (copy_) copy_->copy_rest();
    container_.finish();
}

std::vector<std::string> EncodedVideoOutput::notes() const {
    std::vector<std::string> all = encoder_ ? encoder_->library_notes() : std::vector<std::string>{};
    if (copy_)
        for (const std::string& note : copy_->notes()) all.push_back(note);
    return all;
}
