// Frames noted one at a time from any thread (the reader's, the filter's),
// kept as runs of consecutive numbers, and named in a message.
#pragma once

#include <map>
#include <mutex>
#include <string>

class FrameRuns {
public:
    void add(int n);
    int count() const;
    // The runs as "12, 40-44", the first `named` of them and ", ..." after
    // those; `count` gets the number of frames, taken under the same lock.
    std::string text(std::size_t named, int& count) const;

private:
    mutable std::mutex mutex_;
    std::map<int, int> runs_;  // first -> last
};
