// The frame source: the picture of a frame, through the editor's own
// interlace remover or as a copy of the source frame.
#pragma once

#include <new>
#include <stdexcept>

#include "plugin/frame_geometry.h"
#include "editor_api/host_types.h"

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

extern FILTER* predeint_filter;  // the editor's filter named "自動", or null
extern bool predeint_searched;   // set once the editor's filter list was searched

// Fills fpip->ycp_edit with the picture of fpip->frame.
BOOL get_predeint(FILTER* fp, FILTER_PROC_INFO* fpip);

// A new max_w x max_h image of frame n that the caller owns (delete[]).
// Throws FrameImageShortage when it cannot be allocated and
// PictureUnavailable when the picture cannot be made yet.
PIXEL_YC* fetch_frame(int n, FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx);
// The same, for a caller that already has g = frame_geometry(fp, editp, ctx):
// the image has g.max_w x g.max_h pixels (at least one).
PIXEL_YC* fetch_frame(int n, FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx, const FrameGeometry& g);

// Walks the editor's filters for "自動"; null (after the "pfil is zero"
// message) when the list ends first.
FILTER* find_predeint_filter(FILTER* fp);

// Tests: the next n image allocations of fetch_frame fail.
extern int failing_image_allocations;
