/*
 * Draws progress and phase text on standard error, either as a line redrawn in place on a terminal
 * or as JSON lines for front ends. One file-wide switch, set by set_progress_json, chooses the
 * JSON form. ProgressLine copies that switch when it is built, so the switch must be set before
 * any ProgressLine is made. ProgressLine throttles its output by time and writes one final JSON
 * line in finish(). PhaseLine shows one text from its construction until its destruction.
 */
#include "cli/command_progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>

#include "cli/command_notes.h"

namespace {
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);
constexpr auto JSON_EVERY = std::chrono::seconds(1);
// This switch is read by PhaseLine when it is built and copied into each ProgressLine at
// construction.
bool json_lines = false;
}  // namespace

void set_progress_json(bool on) { json_lines = on; }
bool progress_json() { return json_lines; }

PhaseLine::PhaseLine(const std::string& text) {
    if (json_lines) {
        // For "reading the index ..." the phase written is "reading the index".
        std::string phase = text.substr(0, text.find(" ..."));
        std::fprintf(stderr, "{\"phase\":\"%s\"}\n", phase.c_str());
        std::fflush(stderr);
        return;
    }
    if (notes_quiet() || !isatty(STDERR_FILENO)) return;
    // "\r\033[K" moves to the start of the line and erases it, so the text replaces whatever the
    // line showed.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

PhaseLine::~PhaseLine() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

std::string format_duration(double seconds) {
    // The time is rounded to whole seconds, and NaN, infinity and values at or below zero all give
    // 0. For example, 3723.4 gives "1:02:03", 123 gives "2:03" and 0.4 gives "0:00".
    const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds + 0.5) : 0;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// last_draw_ starts at start_, so the first line is drawn only after a full interval has passed.
ProgressLine::ProgressLine(int total, bool enabled)
    : total_(total),
      enabled_(enabled && !json_lines && isatty(STDERR_FILENO)),
      start_(Clock::now()),
      last_draw_(start_),
      json_(json_lines) {}

void ProgressLine::write_json(int done, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // For example, 120 of 600 frames after 0.8 s gives 150 fps, and 480 / 150 = 3.2 seconds left.
    const double fps = seconds > 0 ? done / seconds : 0;
    const double left = fps > 0 ? (total_ - done) / fps : 0;
    std::fprintf(stderr, "{\"frame\":%d,\"frames\":%d,\"fps\":%.1f,\"seconds_left\":%.1f,\"elapsed\":%.1f}\n", done,
                 total_, fps, left, seconds);
    std::fflush(stderr);
}

ProgressLine::~ProgressLine() { finish(); }

double ProgressLine::elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void ProgressLine::update(int done) {
    // The count is stored before the throttling check, so finish() reports the latest count even
    // when it was not drawn.
    last_done_ = done;
    if (json_) {
        const Clock::time_point now = Clock::now();
        if (now - last_draw_ < JSON_EVERY) return;
        last_draw_ = now;
        write_json(done, now);
        return;
    }
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_draw_ < REDRAW_EVERY) return;
    last_draw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    const double left = fps > 0 ? (total_ - done) / fps : 0;
    std::fprintf(stderr, "\r\033[Kframe %d of %d  %.1f fps  %s left", done, total_, fps, format_duration(left).c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::finish() {
    // The final JSON line is written once, and not while an exception is unwinding through the
    // destructor.
    if (json_ && !json_done_ && std::uncaught_exceptions() == 0) {
        json_done_ = true;
        write_json(last_done_, Clock::now());
    }
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    // Resetting shown_ makes a later call, such as the one from the destructor, leave the line
    // alone.
    shown_ = false;
}
