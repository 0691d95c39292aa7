// Work handed from the server's threads to the host's thread, which alone
// may call into the filter: a request's handler waits while the host's
// thread runs its job, one job at a time.  While no request waits, the host's
// thread works through the steps offered in the background (the pictures the
// page may ask for next), one step between requests.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class HostThreadJobs {
public:
    // The jobs have ended: no job is run any more.
    struct Closed : std::runtime_error {
        Closed() : std::runtime_error("the review is ending") {}
    };

    // From any thread: runs `job` on the host's thread and returns when it is
    // done, with its exception.  Throws Closed once serving ended.
    void run(std::function<void()> job);
    // From any thread: the steps to take, in order, while no job waits; they
    // replace those offered before and not yet taken.  A step's exception is
    // dropped: what it prepared is asked for again by a job, which reports it.
    void offer_background(std::deque<std::function<void()>> steps);
    // On the host's thread: runs jobs as they come until an interrupt is
    // requested; afterwards run() throws Closed.
    void serve();

private:
    struct Job {
        std::function<void()> work;
        bool done = false;
        std::exception_ptr error;
    };
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::deque<std::function<void()>> background_;
    bool closed_ = false;
};
