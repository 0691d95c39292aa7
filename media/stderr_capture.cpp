/*
 * Redirects standard error into an anonymous memory file for the object's lifetime. The
 * constructor swaps the descriptors, and finish() swaps them back and reads what was written. The
 * destructor also calls finish(), so the swap is undone on every path.
 */
#include "media/stderr_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace {
constexpr std::size_t KEPT_BYTES = 4096;
}

StderrCapture::StderrCapture() {
    // Flushing stdio first keeps text buffered before the capture out of it.
    std::fflush(stderr);
    capture_ = memfd_create("varnelo-stderr", MFD_CLOEXEC);
    if (capture_ < 0) return;
    // Asking for a descriptor of at least 3 keeps the saved copy off standard input, output and
    // error, and CLOEXEC keeps it out of child processes.
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(capture_, STDERR_FILENO) < 0) {
        if (saved_ >= 0) ::close(saved_);
        ::close(capture_);
        saved_ = capture_ = -1;
    }
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    if (capture_ < 0) return "";
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::string raw(KEPT_BYTES, '\0');
    // pread from offset 0 is used because the writes left the file position at the end.
    const ssize_t got = pread(capture_, raw.data(), raw.size(), 0);
    ::close(capture_);
    saved_ = capture_ = -1;
    raw.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::string text, line;
    // The appended line feed closes the last line: "bad  \r\nx" gives "bad; x", with trailing
    // spaces trimmed and empty lines dropped.
    for (char c : raw + '\n') {
        if (c != '\n' && c != '\r') {
            line += c;
            continue;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) text += (text.empty() ? "" : "; ") + line;
        line.clear();
    }
    return text;
}
