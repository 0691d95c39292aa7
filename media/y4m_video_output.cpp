/*
 * Writes each submitted frame through a queue whose callback hands it to the Y4M writer. finish()
 * drains the queue before finishing the writer.
 */
#include "media/y4m_video_output.h"

Y4mVideoOutput::Y4mVideoOutput(const std::string& path, const Y4mHeader& header)
    : writer_(path, header),
      queue_(writer_.frame_bytes(), [this](const std::uint8_t* frame) { writer_.write_frame(frame); }) {}

void Y4mVideoOutput::finish(const std::function<void()>& while_waiting) {
    queue_.finish(while_waiting);
    writer_.finish();
}
