/*
 * Keeps a fixed number of frame images with least recently used replacement. get looks for the
 * frame at the current geometry and fetches a missing one; slot_for then picks its slot and touch
 * moves it to the front of recency. slot_for must run before touch, because it takes the last
 * recency entry as the frame to evict and touch would shift that entry out.
 */
#include "compare/frame_cache.h"

#include "core/settings.h"

FrameCacheState::FrameCacheState() : slot_geometry() {
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i) slot_frame[i] = recency[i] = -1;
}

FrameCacheState::FrameCacheState(FrameFetch source) : FrameCacheState() { fetch = source; }

FrameCacheState& FrameCacheState::operator=(FrameCacheState&& other) noexcept {
    if (this == &other) return *this;
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i) {
        slot_frame[i] = other.slot_frame[i];
        recency[i] = other.recency[i];
        slots[i] = other.slots[i];
        slot_geometry[i] = other.slot_geometry[i];
    }
    made_with_pre_deinterlace = other.made_with_pre_deinterlace;
    fetch = other.fetch;
    // The other's records are emptied after the copy, so its slots no longer name any frame.
    other.clear();
    return *this;
}

namespace {

bool same_geometry(const FrameGeometry& a, const FrameGeometry& b) {
    return a.w == b.w && a.h == b.h && a.max_w == b.max_w && a.max_h == b.max_h;
}

}  // namespace

PIXEL_YC* FrameCacheState::get(int f, FILTER* fp, void* editp) {
    const FrameGeometry g = frame_geometry(fp, editp, ProcContext.info);
    bool cached = false;
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i)
        cached = cached || (slot_frame[i] == f && same_geometry(slot_geometry[i], g));
    if (!cached) {
        // Fetch first: when it fails, the cache is still as it was.
        PIXEL_YC* image = fetch(f, fp, editp, ProcContext.info, g);
        made_with_pre_deinterlace = get_check(pre_deinterlace) ? 1 : 0;
        const int i = slot_for(f);
        touch(f);
        slots[i].reset(image);
        slot_geometry[i] = g;
        return slots[i].ptr;
    }
    const int i = slot_for(f);
    touch(f);
    return slots[i].ptr;
}

int FrameCacheState::slot_for(int f) {
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i)
        if (slot_frame[i] == f) return i;
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i) {
        if (slot_frame[i] == -1) {
            slot_frame[i] = f;
            return i;
        }
    }
    // When every slot is full, the least recently used frame gives up its slot. With recency
    // ending in frame 9, get(20) puts 20 in 9's slot, and touch then drops 9 from recency.
    const int victim = recency[FRAME_CACHE_SLOTS - 1];
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i) {
        if (slot_frame[i] == victim) {
            slot_frame[i] = f;
            slots[i] = empty_yc;
            return i;
        }
    }
    return 0;  // unreachable while recency and slot_frame agree
}

void FrameCacheState::touch(int f) {
    // The search stops short of the last place. A frame found there, or not found at all, leaves p
    // at the end, and the shift overwrites that entry either way.
    int p = FRAME_CACHE_SLOTS - 1;  // not found: everything moves back one place
    for (int i = 0; i < FRAME_CACHE_SLOTS - 1; ++i) {
        if (recency[i] == f) {
            p = i;
            break;
        }
    }
    for (int i = p; i > 0; --i) recency[i] = recency[i - 1];
    recency[0] = f;
}

void FrameCacheState::clear() {
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i) {
        slot_frame[i] = recency[i] = -1;
        slots[i] = empty_yc;
        slot_geometry[i] = FrameGeometry{};
    }
    made_with_pre_deinterlace = -1;
}
