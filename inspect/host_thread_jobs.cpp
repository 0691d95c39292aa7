/*
 * Runs work on the one thread that calls serve(), for callers on other threads, with every shared
 * field guarded by mutex_. run() queues a shared Job and blocks on finished_ until serve() marks
 * it done, then rethrows the job's exception in the caller. serve() waits on queued_ and takes a
 * queued job before any background step, releasing the lock while either runs. Once an interrupt
 * is requested it closes, drops the background steps and fails every still-queued job with Closed.
 */
#include "inspect/host_thread_jobs.h"

#include <chrono>

#include "media/interrupt.h"

void HostThreadJobs::run(std::function<void()> work) {
    // Shared so that the waiting caller and serve() both hold the job; done and error are only
    // touched under mutex_.
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) throw Closed();
    jobs_.push_back(job);
    queued_.notify_one();
    // finished_ is notified for every job, so each waiter wakes and the predicate keeps it waiting
    // until its own job is done.
    finished_.wait(lock, [&] { return job->done; });
    if (job->error) std::rethrow_exception(job->error);
}

void HostThreadJobs::offer_background(std::deque<std::function<void()>> steps) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    // Replaces any steps still waiting, so offering an empty deque cancels them.
    background_ = std::move(steps);
    queued_.notify_one();
}

void HostThreadJobs::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!interrupt_requested()) {
        // The 50 ms timeout keeps the loop checking interrupt_requested() even when nothing is
        // queued.
        if (!queued_.wait_for(lock, std::chrono::milliseconds(50),
                              [&] { return !jobs_.empty() || !background_.empty(); }))
            continue;
        // A background step runs only when no job waits; after each step the loop checks again, so
        // a job queued meanwhile goes next.
        if (jobs_.empty()) {
            std::function<void()> step = std::move(background_.front());
            background_.pop_front();
            // Unlocked while the step runs so other threads can queue jobs or offer steps.
            lock.unlock();
            try {
                step();
            } catch (...) {
                // Dropped: a job that needs it makes it again and reports the failure.
            }
            lock.lock();
            continue;
        }
        std::shared_ptr<Job> job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        try {
            job->work();
        } catch (...) {
            job->error = std::current_exception();
        }
        lock.lock();
        // Set under the lock, so a waiting run() sees done and error together.
        job->done = true;
        finished_.notify_all();
    }
    // The lock is still held here, so no run() can queue a job between this and the clearing
    // below.
    closed_ = true;
    background_.clear();
    for (const std::shared_ptr<Job>& job : jobs_) {
        job->error = std::make_exception_ptr(Closed());
        job->done = true;
    }
    jobs_.clear();
    finished_.notify_all();
}
