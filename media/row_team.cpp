#include "media/row_team.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

using Clock = std::chrono::steady_clock;

// The ticket of the pass running: its number (high 32 bits), its slices
// (16 bits) and the next slice to take (low 16 bits).  A slice is taken by
// one compare-and-swap that also checks the pass, so a worker that wakes
// after its pass ended takes nothing of the next one by mistake.
constexpr int SLICE_BITS = 16;
constexpr std::uint64_t SLICE_MASK = (1u << SLICE_BITS) - 1;
constexpr int MAX_SLICES = static_cast<int>(SLICE_MASK);

std::uint64_t pass_of(std::uint64_t ticket) { return ticket >> (2 * SLICE_BITS); }
int slices_of(std::uint64_t ticket) { return static_cast<int>((ticket >> SLICE_BITS) & SLICE_MASK); }
int next_of(std::uint64_t ticket) { return static_cast<int>(ticket & SLICE_MASK); }

class RowTeam {
public:
    RowTeam() : spin_(std::chrono::microseconds(team_spin_microseconds())) {}

    bool run(int rows, int slice_rows, int helpers, RowSliceCall call, void* context) {
        bool idle = false;
        if (inside_pass_ || !busy_.compare_exchange_strong(idle, true, std::memory_order_acquire)) return false;
        helpers = grow(helpers);
        rows_ = rows;
        slice_rows_ = slice_rows;
        call_ = call;
        context_ = context;
        failure_ = nullptr;
        failed_.store(false, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        helpers_.store(helpers, std::memory_order_relaxed);
        const int slices = (rows + slice_rows - 1) / slice_rows;
        const std::uint64_t pass = pass_of(ticket_.load(std::memory_order_relaxed)) + 1;
        ticket_.store(pass << (2 * SLICE_BITS) | static_cast<std::uint64_t>(slices) << SLICE_BITS);
        if (sleepers_.load() > 0) {
            std::lock_guard<std::mutex> lock(sleep_mutex_);
            wake_.notify_all();
        }
        inside_pass_ = true;
        work(pass);
        while (done_.load(std::memory_order_acquire) < slices) relax_or_yield();
        inside_pass_ = false;
        const std::exception_ptr failure = failure_;
        busy_.store(false, std::memory_order_release);
        if (failure) std::rethrow_exception(failure);
        return true;
    }

private:
    // Starts workers until there are `helpers`, or as many as the system
    // gives; how many there are.  Threads of a team are never ended (the
    // process ends with them asleep).
    int grow(int helpers) {
        try {
            while (static_cast<int>(workers_.size()) < helpers) {
                const int index = static_cast<int>(workers_.size());
                std::thread worker([this, index] { serve(index); });
                worker.detach();
                workers_.push_back(index);
            }
        } catch (...) {
        }
        return static_cast<int>(workers_.size()) < helpers ? static_cast<int>(workers_.size()) : helpers;
    }

    // Takes and runs slices of `pass` until none is left to take.
    void work(std::uint64_t pass) {
        for (;;) {
            std::uint64_t ticket = ticket_.load(std::memory_order_acquire);
            do {
                if (pass_of(ticket) != pass || next_of(ticket) >= slices_of(ticket)) return;
            } while (!ticket_.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel));
            run_slice(next_of(ticket));
            done_.fetch_add(1, std::memory_order_release);
        }
    }

    void run_slice(int slice) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const int begin = slice * slice_rows_;
        const int end = begin + slice_rows_ < rows_ ? begin + slice_rows_ : rows_;
        try {
            call_(context_, begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex_);
            if (!failure_) failure_ = std::current_exception();
            failed_.store(true, std::memory_order_relaxed);
        }
    }

    void serve(int index) {
        inside_pass_ = true;  // a pass asked for inside a slice runs on its thread
        std::uint64_t seen = 0;
        for (;;) {
            const std::uint64_t pass = wait_for_pass_after(seen);
            seen = pass;
            if (index < helpers_.load(std::memory_order_relaxed)) work(pass);
        }
    }

    // Spins for the team's spin time, then sleeps, until a pass after `seen`
    // is posted; its number.
    std::uint64_t wait_for_pass_after(std::uint64_t seen) {
        // The spin gives the processor away between its looks: on a busy
        // machine to the threads that wait for it, on a quiet one the
        // worker gets it straight back.
        const Clock::time_point spin_end = Clock::now() + spin_;
        for (int i = 0;; ++i) {
            const std::uint64_t pass = pass_of(ticket_.load(std::memory_order_acquire));
            if (pass != seen) return pass;
            if ((i & 15) == 15) {
                if (Clock::now() >= spin_end) break;
                std::this_thread::yield();
            }
            relax();
        }
        std::unique_lock<std::mutex> lock(sleep_mutex_);
        sleepers_.fetch_add(1);
        std::uint64_t pass;
        while ((pass = pass_of(ticket_.load())) == seen) wake_.wait(lock);
        sleepers_.fetch_sub(1);
        return pass;
    }

    // The caller waits only for slices workers are running: short.
    static void relax_or_yield() {
        for (int i = 0; i < 64; ++i) relax();
        std::this_thread::yield();
    }

    const Clock::duration spin_;
    std::atomic<bool> busy_{false};
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<int> done_{0};
    std::atomic<int> helpers_{0};
    std::atomic<bool> failed_{false};
    std::atomic<int> sleepers_{0};
    std::mutex sleep_mutex_;
    std::condition_variable wake_;
    std::mutex failure_mutex_;
    std::exception_ptr failure_;
    // The pass's rows and body: written before its ticket is posted, read by
    // a worker only after it took a slice of it (the pass cannot end before).
    int rows_ = 0;
    int slice_rows_ = 1;
    RowSliceCall call_ = nullptr;
    void* context_ = nullptr;
    std::vector<int> workers_;  // the workers started, by index
    static thread_local bool inside_pass_;
};

thread_local bool RowTeam::inside_pass_ = false;

}  // namespace

int team_spin_microseconds() {
    const char* text = std::getenv("VARNELO_TEAM_SPIN_US");
    if (!text || !*text) return DEFAULT_TEAM_SPIN_US;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0) return DEFAULT_TEAM_SPIN_US;
    constexpr long LONGEST = 10'000'000;  // ten seconds: "spin", without overflow
    return static_cast<int>(value < LONGEST ? value : LONGEST);
}

bool run_on_row_team(int rows, int slice_rows, int helpers, RowSliceCall call, void* context) {
    if (rows <= 0 || helpers < 1 || slice_rows < 1) return false;
    if ((rows + slice_rows - 1) / slice_rows > MAX_SLICES) slice_rows = (rows + MAX_SLICES - 1) / MAX_SLICES;
    static RowTeam* const team = new RowTeam();  // never deleted: its workers outlive main()
    return team->run(rows, slice_rows, helpers, call, context);
}
