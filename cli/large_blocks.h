// Frame-sized memory of the command, kept for reuse.
//
// The filter allocates an image for every frame it fetches and frees the one
// it drops, a dozen of them alive at a time; the host's and the writer's
// pictures are of the same size.  From the heap, a small allocation made in
// the hole a freed image leaves (the filter keeps small records of every
// frame) pushes the next image past the end: a frame's worth of memory more,
// again and again over a long run.  Mapped on their own and unmapped when
// freed, every image costs its page faults again.
//
// A block here is mapped on its own, starting on a huge page; a freed block is
// kept (up to CACHED_BLOCKS of them) and handed out again for a request of
// its size, pages and all.  The filter frees all its images at the start of
// a save and makes them again at once: kept, they cost neither the mapping
// nor the zeroing of their pages a second time.  The memory in use is that of
// the blocks alive and those kept.
#pragma once

#include <cstddef>
#include <mutex>

#include "compare/frame_cache.h"

class LargeBlocks {
public:
    // Requests of at least this many bytes are served here.
    static constexpr std::size_t MIN_BYTES = std::size_t(1) << 20;
    // The filter's images, with the one it makes while it replaces one, the
    // host's proc buffer and the source's picture.
    static constexpr int CACHED_BLOCKS = FRAME_CACHE_SLOTS + 3;

    LargeBlocks() = default;
    ~LargeBlocks();
    LargeBlocks(const LargeBlocks&) = delete;
    LargeBlocks& operator=(const LargeBlocks&) = delete;

    // A block of `bytes` (at least MIN_BYTES), 64-byte aligned: a kept one
    // of that size, else a new mapping (unless `may_map` is false); null when
    // none can be had.
    void* take(std::size_t bytes, bool may_map = true);
    // True when p is a block of these (of any LargeBlocks); tells apart
    // pointers of the heap without touching memory outside their page.
    static bool owns(const void* p);
    // Keeps a block taken before for reuse, unmapping the oldest kept block
    // beyond CACHED_BLOCKS.
    void give(void* p);

    // Blocks kept for reuse, and bytes mapped for blocks alive or kept.
    int cached() const;
    std::size_t mapped_bytes() const;

private:
    struct Kept {
        void* block = nullptr;
        std::size_t bytes = 0;
    };

    mutable std::mutex mutex_;
    Kept kept_[CACHED_BLOCKS];  // oldest first
    int kept_count_ = 0;
    std::size_t mapped_ = 0;
};
