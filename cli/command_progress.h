// The progress line of a long run on standard error: frames done, frames per
// second and the time left, redrawn in place a few times a second.  Shown
// only when standard error is a terminal.
#pragma once

#include <chrono>
#include <string>

class ProgressLine {
public:
    ProgressLine(int total, bool enabled);
    ~ProgressLine();
    void update(int done);
    // Clears the line (once).
    void finish();
    // Seconds since the start.
    double elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    int total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point last_draw_;
};

// "1:02:03" or "2:03".
std::string format_duration(double seconds);
