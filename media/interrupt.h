// The run's interrupt request (Ctrl-C, termination) and the waits that give
// way to it.
//
// A signal handler only notes the request: request_interrupt() is safe in a
// handler.  Code that works checks it between steps (check_interrupt()).
// Code that waits does so in ways that end when it comes:
//  - a blocking system call (a read or write of a pipe, the open of a named
//    pipe) is made inside a BlockingCall scope and made again at EINTR.  The
//    scope checks the request as it begins, and while a request is pending a
//    waker thread interrupts the calls of every such scope with WAKE_SIGNAL
//    every few milliseconds, so that a request noted just before the call
//    began still ends it, whichever thread the signal itself reached;
//  - a condition wait goes through wait_interruptibly() or
//    wait_unless_interrupted(), which look at the request every few
//    milliseconds.
// A thread of ours that blocks in system calls (the writer of a pipe) runs as
// an InterruptibleThread: its owner can make it give up the same way when the
// run ends for another reason, say a failed input.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// Notes a request.  Safe in a signal handler.
void request_interrupt() noexcept;
bool interrupt_requested() noexcept;
// Forgets a request (for tests that run several commands in one process).
void clear_interrupt() noexcept;
// Whether the waits of this thread are to end: an interrupt was requested or
// the thread's owner asked it to stop.
bool should_give_up() noexcept;
// Throws Interrupted when should_give_up().
void check_interrupt();

// The signal that interrupts a blocking call; its handler does nothing.
constexpr int WAKE_SIGNAL = SIGURG;
// Installs the handler of WAKE_SIGNAL (without SA_RESTART, so that a call it
// reaches fails with EINTR) and starts the waker thread.  Once per process;
// later calls do nothing.  Without it a request still ends every wait that
// looks at it, but not a system call that never returns.
void enable_interrupt_wakeups();

// The span of one blocking system call of this thread (blocking_call()
// below makes the call in one); its constructor throws Interrupted when
// should_give_up().
class BlockingCall {
public:
    BlockingCall();
    ~BlockingCall();
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;
};

// system_call() made inside a BlockingCall scope, and made again at EINTR;
// its result otherwise, errno as the call left it.  Throws Interrupted when
// the run is to give up.
template <class SystemCall>
auto blocking_call(SystemCall system_call) {
    for (;;) {
        decltype(system_call()) result;
        int err;
        {
            BlockingCall call;
            result = system_call();
            err = errno;
        }
        if (result >= 0 || err != EINTR) {
            errno = err;
            return result;
        }
    }
}

// How often a condition wait looks at the request.
constexpr std::chrono::milliseconds INTERRUPT_POLL{20};

// cv.wait(lock, done), throwing Interrupted when should_give_up() first.
template <class Predicate>
void wait_interruptibly(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Predicate done) {
    while (!cv.wait_for(lock, INTERRUPT_POLL, done)) check_interrupt();
}

// cv.wait(lock, done); false when should_give_up() first.  For code that
// must not throw.
template <class Predicate>
bool wait_unless_interrupted(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Predicate done) {
    while (!cv.wait_for(lock, INTERRUPT_POLL, done))
        if (should_give_up()) return false;
    return true;
}

// A thread whose waits end, as at an interrupt, when its owner stops it.
class InterruptibleThread {
public:
    InterruptibleThread() = default;
    // Stops the thread and waits for its end.
    ~InterruptibleThread() { stop_and_join(); }
    InterruptibleThread(const InterruptibleThread&) = delete;
    InterruptibleThread& operator=(const InterruptibleThread&) = delete;

    // Runs `body` on a new thread (once).  Throws std::system_error.
    void start(std::function<void()> body);
    bool running() const { return thread_.joinable(); }
    // Makes should_give_up() true on the thread, interrupts its blocking
    // call if it is in one (as often as it takes), and waits for its end;
    // the body is to return once it gives up.  Does nothing without a thread.
    void stop_and_join();

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};
