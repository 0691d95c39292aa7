/*
 * Feeds a writer running on its own thread from a fixed set of frame buffers. The caller takes a
 * free buffer, fills it and submits it, and write_loop writes the queued buffers in order and
 * returns each one to the free list. One mutex guards all shared state, and one condition variable
 * announces every change to both sides.
 */
#include "output/frame_write_queue.h"

#include <algorithm>
#include <chrono>

namespace {
// finish() calls its `while_waiting` every this many looks at the interrupt:
// a tenth of a second.
constexpr int WAITING_CALL_EVERY = 5;
static_assert(INTERRUPT_POLL * WAITING_CALL_EVERY == std::chrono::milliseconds(100));
}  // namespace

// There is at least one buffer, each at least one byte long. The thread starts only once free_
// holds them all.
FrameWriteQueue::FrameWriteQueue(std::size_t frame_bytes, FrameSink write, int buffers) : write_(std::move(write)) {
    buffers_.resize(static_cast<std::size_t>(std::max(buffers, 1)));
    for (LargeBuffer<std::uint8_t>& b : buffers_) {
        b.resize(std::max<std::size_t>(frame_bytes, 1));
        free_.push_back(b.data());
    }
    thread_.start([this] { write_loop(); });
}

FrameWriteQueue::~FrameWriteQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // A write that waits on a pipe nobody reads gives up.
    thread_.stop_and_join();
}

void FrameWriteQueue::rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
}

std::uint8_t* FrameWriteQueue::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // This wakes on a returned buffer or on a failure; a failure is thrown even when a buffer is
    // free.
    wait_interruptibly(changed_, lock, [&] { return failure_ || !free_.empty(); });
    rethrow_failure();
    taken_ = free_.front();
    free_.pop_front();
    return taken_;
}

void FrameWriteQueue::submit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!taken_) return;
        queued_.push_back(taken_);
        taken_ = nullptr;
    }
    changed_.notify_all();
}

void FrameWriteQueue::finish(const std::function<void()>& while_waiting) {
    if (while_waiting) while_waiting();
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [&] { return failure_ || (queued_.empty() && !writing_); };
    // Each wait lasts INTERRUPT_POLL, which the static_assert makes 20 ms, so every fifth timeout
    // is a tenth of a second. The lock is released around while_waiting so the writer can go on
    // meanwhile.
    for (int polls = 1; !changed_.wait_for(lock, INTERRUPT_POLL, done); ++polls) {
        check_interrupt();
        if (!while_waiting || polls % WAITING_CALL_EVERY != 0) continue;
        lock.unlock();
        while_waiting();
        lock.lock();
    }
    rethrow_failure();
}

void FrameWriteQueue::write_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // After a failure the thread takes no more frames and leaves them queued. take() and
        // finish() wake on failure_ instead.
        changed_.wait(lock, [&] { return stop_ || (!queued_.empty() && !failure_); });
        if (stop_) return;
        std::uint8_t* frame = queued_.front();
        queued_.pop_front();
        writing_ = true;
        // The write runs unlocked, so take() and submit() do not wait on the writer.
        lock.unlock();
        std::exception_ptr failure;
        try {
            write_(frame);
            ++frames_written_;
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        // Only the first failure is kept, and the buffer returns to free_ either way.
        if (failure && !failure_) failure_ = failure;
        free_.push_back(frame);
        changed_.notify_all();
    }
}
