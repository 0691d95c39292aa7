/*
 * Keeps a set of frame numbers as a map from each run's first frame to its last. Each new number
 * is merged into the run before it, the run after it, or both, so runs never touch or overlap.
 * Every method takes the one mutex.
 */
#include "input/frame_runs.h"

#include <iterator>

namespace {

int frames_in(const std::map<int, int>& runs) {
    int count = 0;
    for (const auto& run : runs) count += run.second - run.first + 1;
    return count;
}

}  // namespace

// Example: with runs 3-5 and 7-9, add(6) finds 7-9 by upper_bound, extends 3-5 to 3-6, then joins
// the two into 3-9 and erases the run at 7. A number already inside a run changes nothing.
void FrameRuns::add(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = runs_.upper_bound(n);
    if (next != runs_.begin()) {
        auto run = std::prev(next);
        if (run->second >= n) return;
        if (run->second == n - 1) {
            run->second = n;
            if (next != runs_.end() && next->first == n + 1) {
                run->second = next->second;
                runs_.erase(next);
            }
            return;
        }
    }
    if (next != runs_.end() && next->first == n + 1) {
        const int last = next->second;
        runs_.erase(next);
        runs_[n] = last;
        return;
    }
    runs_[n] = n;
}

int FrameRuns::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_in(runs_);
}

std::string FrameRuns::text(std::size_t named, int& count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    count = frames_in(runs_);
    std::string text;
    std::size_t shown = 0;
    for (const auto& run : runs_) {
        if (shown == named) {
            text += ", ...";
            break;
        }
        if (shown++ > 0) text += ", ";
        text += std::to_string(run.first);
        if (run.second > run.first) text += "-" + std::to_string(run.second);
    }
    return text;
}
