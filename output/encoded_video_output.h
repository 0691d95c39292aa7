// The output as an encoded file in a container (mkv, mp4, ...): the frames
// are encoded on a thread of their own (the encoder adds its own threads) and
// written beside the source's audio and subtitle streams, copied unchanged.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "input/source_container.h"
#include "output/container_writer.h"
#include "output/frame_write_queue.h"
#include "output/output_timing.h"
#include "output/stream_copy.h"
#include "output/video_encoder.h"
#include "output/video_output.h"

class EncodedVideoOutput : public VideoOutput {
public:
    // Throws OutputChoiceError and MediaError.
    EncodedVideoOutput(const std::string& path, const VideoOutputSettings& settings);

    const OutputTiming& timing() const { return timing_; }

    std::uint8_t* take() override { return queue_->take(); }
    void submit(std::int64_t time, std::int64_t duration) override;
    void finish(const std::function<void()>& while_waiting = {}) override;
    std::int64_t frames_done() const override { return frames_done_; }
    std::vector<std::string> notes() const override;

private:
    // On the queue's thread, then on finish()'s.
    void encode_frame(const std::uint8_t* samples);
    void write_video(AVPacket* packet);

    std::unique_ptr<SourceContainer> source_;  // null: no source file
    OutputTiming timing_;
    ContainerWriter container_;
    std::unique_ptr<VideoEncoder> encoder_;
    AVStream* video_ = nullptr;
    std::unique_ptr<StreamCopy> copy_;  // null: no source file
    // Of the frames submitted, in the encoder's time base: the times of those
    // not encoded yet, and the durations of those not written yet by time.
    std::mutex times_mutex_;
    std::deque<std::int64_t> times_;
    std::map<std::int64_t, std::int64_t> durations_;
    std::atomic<std::int64_t> frames_done_{0};
    std::unique_ptr<FrameWriteQueue> queue_;  // last: its thread stops before the rest goes
};
