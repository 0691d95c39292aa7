// The output as a Y4M file (or standard output), written on a thread of its
// own.
#pragma once

#include <string>

#include "output/frame_write_queue.h"
#include "output/video_output.h"
#include "output/y4m_writer.h"

class Y4mVideoOutput : public VideoOutput {
public:
    // Throws MediaError.
    Y4mVideoOutput(const std::string& path, const Y4mHeader& header);

    std::uint8_t* take() override { return queue_.take(); }
    void submit(std::int64_t /*time*/, std::int64_t /*duration*/) override { queue_.submit(); }
    void finish(const std::function<void()>& while_waiting = {}) override;
    std::int64_t frames_done() const override { return queue_.frames_written(); }

private:
    Y4mWriter writer_;
    FrameWriteQueue queue_;
};
