// Hands frames to a writer on a thread of its own, so that the next frame is
// made while the previous ones are written or encoded.  The frames go through
// a few buffers of one frame's size: take a free one, fill it, submit it.  A
// write error ends the writing; it is thrown by the next call that takes a
// buffer, and by finish().  The waits of take() and finish() end at an
// interrupt (Interrupted); a write that waits on a pipe ends when the queue
// is destroyed.
//
// Usage:
//     FrameWriteQueue queue(frame_bytes, [&](const std::uint8_t* frame) { writer.write_frame(frame); });
//     for (...) {
//         std::uint8_t* frame = queue.take();  // waits for a free buffer
//         ... fill frame_bytes bytes ...
//         queue.submit();
//     }
//     queue.finish();  // every frame written
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/interrupt.h"
#include "media/large_buffer.h"

class FrameWriteQueue {
public:
    // Called on the queue's thread with each frame, in order.
    using FrameSink = std::function<void(const std::uint8_t* frame)>;

    FrameWriteQueue(std::size_t frame_bytes, FrameSink write, int buffers = 3);
    // Stops the thread; frames not written yet are dropped.
    ~FrameWriteQueue();
    FrameWriteQueue(const FrameWriteQueue&) = delete;
    FrameWriteQueue& operator=(const FrameWriteQueue&) = delete;

    // A free buffer of frame_bytes bytes, owned by the caller until submit().
    // Throws the writer's error if writing failed.
    std::uint8_t* take();
    // Queues the buffer of the last take() for writing.
    void submit();
    // Waits until every submitted frame is written; throws the writer's
    // error.  `while_waiting`, when given, is called on the caller's thread
    // when the wait begins and every tenth of a second of it; an exception
    // from it ends the wait.
    void finish(const std::function<void()>& while_waiting = {});
    // Frames the writer has taken so far; safe on any thread.
    std::int64_t frames_written() const { return frames_written_; }

private:
    void write_loop();
    void rethrow_failure();

    FrameSink write_;
    std::vector<LargeBuffer<std::uint8_t>> buffers_;
    std::deque<std::uint8_t*> free_;    // buffers to fill
    std::deque<std::uint8_t*> queued_;  // buffers to write, in order
    std::uint8_t* taken_ = nullptr;     // the buffer being filled
    bool writing_ = false;              // the thread is writing a buffer
    bool stop_ = false;
    std::exception_ptr failure_;  // the writer's error
    std::atomic<std::int64_t> frames_written_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    InterruptibleThread thread_;  // last: stopped before the rest goes
};
