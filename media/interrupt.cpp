#include "media/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the request is noted in a signal handler");

// Written by request_interrupt() to wake the waker thread; -1 until enabled.
std::atomic<int> waker_pipe_in{-1};

thread_local const std::atomic<bool>* thread_stop = nullptr;

// Threads inside a BlockingCall, with their stop flag (null for none).
struct BlockedThread {
    pthread_t thread;
    const std::atomic<bool>* stop;
};
std::mutex blocked_mutex;
std::vector<BlockedThread> blocked;

constexpr std::chrono::milliseconds WAKE_EVERY{10};

// Sends WAKE_SIGNAL to the threads in a blocking call that are to give up:
// all of them at a request, else those stopped by `stop`.
void wake_blocked(const std::atomic<bool>* stop) {
    std::lock_guard<std::mutex> lock(blocked_mutex);
    const bool all = requested.load();
    for (const BlockedThread& b : blocked)
        if (all || (stop && b.stop == stop)) pthread_kill(b.thread, WAKE_SIGNAL);
}

extern "C" void on_wake(int) {}

// Waits for a request, then interrupts the blocking calls until it is
// forgotten.  The thread takes no signal itself.
void waker_loop(int pipe_out) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        pollfd wait{pipe_out, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0 && errno != EINTR) return;
        char drained[64];
        while (::read(pipe_out, drained, sizeof drained) > 0) {
        }
        while (requested.load()) {
            wake_blocked(nullptr);
            std::this_thread::sleep_for(WAKE_EVERY);
        }
    }
}

}  // namespace

void request_interrupt() noexcept {
    requested.store(true);
    const int fd = waker_pipe_in.load();
    if (fd >= 0) {
        const char byte = 1;
        const int saved = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
        errno = saved;
    }
}

bool interrupt_requested() noexcept { return requested.load(); }

void clear_interrupt() noexcept { requested.store(false); }

bool should_give_up() noexcept { return requested.load() || (thread_stop && thread_stop->load()); }

void check_interrupt() {
    if (should_give_up()) throw Interrupted();
}

void enable_interrupt_wakeups() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = on_wake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the call it reaches fails with EINTR
        sigaction(WAKE_SIGNAL, &action, nullptr);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        try {
            std::thread(waker_loop, fds[0]).detach();
        } catch (const std::system_error&) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        waker_pipe_in.store(fds[1]);
    });
}

namespace {

void note_blocked() {
    std::lock_guard<std::mutex> lock(blocked_mutex);
    blocked.push_back(BlockedThread{pthread_self(), thread_stop});
}

void forget_blocked() noexcept {
    std::lock_guard<std::mutex> lock(blocked_mutex);
    const pthread_t self = pthread_self();
    const auto it = std::find_if(blocked.rbegin(), blocked.rend(),
                                 [&](const BlockedThread& b) { return pthread_equal(b.thread, self); });
    if (it != blocked.rend()) blocked.erase(std::next(it).base());
}

}  // namespace

BlockingCall::BlockingCall() {
    note_blocked();
    // Checked once noted: a request from here on is sent a wake-up.
    if (should_give_up()) {
        forget_blocked();
        throw Interrupted();
    }
}

BlockingCall::~BlockingCall() { forget_blocked(); }

void InterruptibleThread::start(std::function<void()> body) {
    thread_ = std::thread([this, body = std::move(body)] {
        thread_stop = &stop_;
        try {
            body();
        } catch (...) {
            // The body reports its own failures; nothing may leave a thread.
        }
        done_.store(true);
    });
}

void InterruptibleThread::stop_and_join() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    while (!done_.load()) {
        wake_blocked(&stop_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}
