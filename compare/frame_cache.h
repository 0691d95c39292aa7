// FrameCache: the last eleven frame images asked for, least recently used
// replaced first.
#pragma once

#include "compare/yc_ptr.h"
#include "core/frame_geometry.h"
#include "editor_api/host_types.h"

constexpr int FRAME_CACHE_SLOTS = 11;

// Where the cache gets an image it does not hold: a new g.max_w x g.max_h
// image of frame n (at least one pixel) that the caller owns (delete[]),
// made with the current FILTER fp, the edit handle and the record of the
// latest func_proc.  Throws the errors of frame_image_errors.h when the frame
// cannot be made.  The plug-in installs its frame source.
using FrameFetch = PIXEL_YC* (*)(int n, FILTER* fp, void* editp, const FILTER_PROC_INFO& ctx, const FrameGeometry& g);

struct FrameCacheState {
    int slot_frame[FRAME_CACHE_SLOTS];               // edit frame held by slot i; -1 = empty
    int recency[FRAME_CACHE_SLOTS];                  // frames by last use, most recent first; -1 = none
    YC_ptr slots[FRAME_CACHE_SLOTS];                 // the images, slot i belongs to slot_frame[i]
    YC_ptr empty_yc;                                 // never holds an image; assigning it empties a slot
    FrameGeometry slot_geometry[FRAME_CACHE_SLOTS];  // size the image of slot i was made for
    // pre_deinterlace as it was when the images since the last clear were
    // made (0 or 1); -1 while none was made.
    int made_with_pre_deinterlace = -1;
    FrameFetch fetch = nullptr;  // how a missing image is made

    FrameCacheState();
    explicit FrameCacheState(FrameFetch source);
    // Takes over the other's images and records; the other is left empty.
    FrameCacheState& operator=(FrameCacheState&& other) noexcept;
    FrameCacheState(const FrameCacheState&) = delete;
    FrameCacheState& operator=(const FrameCacheState&) = delete;

    // Image of edit frame f (never null), fetched through `fetch` when
    // absent; counts as a use.  A cached image made for another picture
    // or buffer size than frame_geometry() now gives is fetched again, so
    // that readers may index every image with the current geometry.  When
    // the frame cannot be made (frame_image_errors.h) the error passes on and
    // the cache is left unchanged.
    PIXEL_YC* get(int f, FILTER* fp, void* editp);
    void clear();

    int slot_for(int f);
    void touch(int f);
};
extern FrameCacheState& FrameCache;  // of the filter's state (plugin/filter_state.h)
