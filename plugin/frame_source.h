// The frame source: the picture of a frame, through the editor's own
// interlace remover or as a copy of the source frame.
#pragma once

#include "compare/frame_image_errors.h"
#include "core/frame_geometry.h"
#include "editor_api/host_types.h"

struct FrameSourceFlags {
    FILTER* predeint_filter = nullptr;  // the editor's filter named "自動", or null
    bool predeint_searched = false;     // set once the editor's filter list was searched
    int failing_image_allocations = 0;  // tests: the next n image allocations fail
};
// The members of the filter's state (plugin/filter_state.h).
extern FILTER*& predeint_filter;
extern bool& predeint_searched;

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
extern int& failing_image_allocations;
