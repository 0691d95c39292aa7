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

// What a run is doing before its frames start, on the progress line's place
// ("reading the index ..."): shown at once on a terminal unless the notes are
// quiet (cli/command_notes.h), cleared when it ends.
class PhaseLine {
public:
    explicit PhaseLine(const std::string& text);
    ~PhaseLine();
    PhaseLine(const PhaseLine&) = delete;
    PhaseLine& operator=(const PhaseLine&) = delete;

private:
    bool shown_ = false;
};

// "1:02:03" or "2:03".
std::string format_duration(double seconds);
