/*
 * Moves buffers from free_ to the caller (taken_), then to queued_, and back to free_ once
 * write_loop has written them on its own thread. One mutex and one condition variable guard all of
 * this state, and notify_all wakes whichever side is waiting. The first write error is kept and
 * stops further writing; take() and finish() rethrow it.
 */
#include "media/frame_write_queue.h"

#include <algorithm>

FrameWriteQueue::FrameWriteQueue(Y4mWriter& writer, int buffers) : writer_(writer) {
    // There is at least one buffer, each at least one byte, so every buffer pointer is non-null;
    // submit() relies on this, because a null taken_ means no buffer is held.
    buffers_.resize(static_cast<std::size_t>(std::max(buffers, 1)));
    for (LargeBuffer<std::uint8_t>& b : buffers_) {
        b.resize(std::max<std::size_t>(writer_.frame_bytes(), 1));
        free_.push_back(b.data());
    }
    // The thread starts only after every buffer is in free_.
    thread_ = std::thread([this] { write_loop(); });
}

FrameWriteQueue::~FrameWriteQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FrameWriteQueue::rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
}

std::uint8_t* FrameWriteQueue::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A stored failure is rethrown even when a buffer is free.
    changed_.wait(lock, [&] { return failure_ || !free_.empty(); });
    rethrow_failure();
    taken_ = free_.front();
    free_.pop_front();
    return taken_;
}

void FrameWriteQueue::submit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // submit() without a prior take(), or a second submit(), does nothing.
        if (!taken_) return;
        queued_.push_back(taken_);
        taken_ = nullptr;
    }
    changed_.notify_all();
}

void FrameWriteQueue::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    // writing_ covers a frame already taken off queued_ but still being written.
    changed_.wait(lock, [&] { return failure_ || (queued_.empty() && !writing_); });
    rethrow_failure();
}

void FrameWriteQueue::write_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // After a failure the queued frames stay and the loop sleeps until stop_.
        changed_.wait(lock, [&] { return stop_ || (!queued_.empty() && !failure_); });
        if (stop_) return;
        std::uint8_t* frame = queued_.front();
        queued_.pop_front();
        writing_ = true;
        // Writing happens unlocked so that take() and submit() can proceed meanwhile.
        lock.unlock();
        std::exception_ptr failure;
        try {
            writer_.write_frame(frame);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        writing_ = false;
        // Only the first failure is kept.
        if (failure && !failure_) failure_ = failure;
        free_.push_back(frame);
        changed_.notify_all();
    }
}
