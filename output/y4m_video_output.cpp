#include "output/y4m_video_output.h"

namespace {

// Writing a frame takes a fraction of the time the filter takes to make the
// next: one buffer is filled while the other is written.
constexpr int Y4M_WRITE_BUFFERS = 2;

}  // namespace

Y4mVideoOutput::Y4mVideoOutput(const std::string& path, const Y4mHeader& header)
    : writer_(path, header),
      queue_(
          writer_.frame_bytes(), [this](const std::uint8_t* frame) { writer_.write_frame(frame); }, Y4M_WRITE_BUFFERS) {
}

void Y4mVideoOutput::finish(const std::function<void()>& while_waiting) {
    queue_.finish(while_waiting);
    writer_.finish();
}
