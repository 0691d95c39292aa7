// The progress line of a long run on standard error: frames done, frames per
// second and the time left, redrawn in place a few times a second.  Shown
// only when standard error is a terminal.  For front ends (--progress-json)
// it is one JSON object a line instead, once a second and at the end:
//   {"frame":120,"frames":600,"fps":143.2,"seconds_left":3.4,"elapsed":0.8}
// and {"phase":"reading the index"} while the index is read.
#pragma once

#include <chrono>
#include <string>

// --progress-json: progress as JSON lines on standard error, whether or not
// it is a terminal and also with --quiet.
void set_progress_json(bool on);
bool progress_json();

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
    int last_done_ = 0;
    bool json_ = false;
    bool json_done_ = false;
    void write_json(int done, Clock::time_point now);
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
