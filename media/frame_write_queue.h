// Writes the frames of a Y4mWriter on a thread of its own, so that the next
// frame is made while the previous ones are written.  The frames go through a
// few buffers of the writer's frame size: take a free one, fill it, submit
// it.  A write error ends the writing; it is thrown by the next call that
// takes a buffer, and by finish().
//
// Usage:
//     FrameWriteQueue queue(writer);
//     for (...) {
//         std::uint8_t* frame = queue.take();  // waits for a free buffer
//         ... fill writer.frame_bytes() bytes ...
//         queue.submit();
//     }
//     queue.finish();  // every frame written
//     writer.finish();
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "media/y4m_writer.h"
#include "media/large_buffer.h"

class FrameWriteQueue {
public:
    explicit FrameWriteQueue(Y4mWriter& writer, int buffers = 3);
    // Stops the thread; frames not written yet are dropped.
    ~FrameWriteQueue();
    FrameWriteQueue(const FrameWriteQueue&) = delete;
    FrameWriteQueue& operator=(const FrameWriteQueue&) = delete;

    // A free buffer of writer.frame_bytes() bytes, owned by the caller until
    // submit().  Throws the writer's error (MediaError) if writing failed.
    std::uint8_t* take();
    // Queues the buffer of the last take() for writing.
    void submit();
    // Waits until every submitted frame is written; throws the writer's error.
    void finish();

private:
    void write_loop();
    void rethrow_failure();

    Y4mWriter& writer_;
    std::vector<LargeBuffer<std::uint8_t>> buffers_;
    std::deque<std::uint8_t*> free_;     // buffers to fill
    std::deque<std::uint8_t*> queued_;   // buffers to write, in order
    std::uint8_t* taken_ = nullptr;      // the buffer being filled
    bool writing_ = false;               // the thread is writing a buffer
    bool stop_ = false;
    std::exception_ptr failure_;         // the writer's error
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};
