// Why the image of a frame could not be had.  The frame source throws these;
// the frame cache lets them pass, unchanged; the decision service and the
// callbacks answer them.
#pragma once

#include <new>
#include <stdexcept>

// No picture of the frame can be made yet: before any func_proc nothing tells
// the layout of the editor's source pictures, so without "自動" there is
// nothing to copy them with.  Nothing may be measured on such a frame.
struct PictureUnavailable : std::runtime_error {
    PictureUnavailable() : std::runtime_error("the layout of the source pictures is not known yet") {}
};

// A frame image of max_w x max_h pixels could not be allocated.
struct FrameImageShortage : std::bad_alloc {
    int max_w, max_h;
    FrameImageShortage(int w, int h) : max_w(w), max_h(h) {}
    const char* what() const noexcept override { return "not enough memory for a frame image"; }
};
