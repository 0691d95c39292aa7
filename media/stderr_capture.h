// What a library prints on standard error itself, taken instead: libx264
// and libx265 tell a wrong setting on the terminal rather than through the
// libraries' messages.  Standard error is the process's, so a capture is
// made only around a short call on the thread that prints, while no other
// thread of ours prints.
#pragma once

#include <string>

class StderrCapture {
public:
    // Points standard error at a memory file; when that cannot be had, leaves
    // it as it is and takes nothing.
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Puts standard error back and returns what was printed meanwhile, its
    // lines joined with "; " (the first 4 KB).  Later calls return "".
    std::string finish();

private:
    int saved_ = -1;    // standard error as it was
    int capture_ = -1;  // the memory file
};
