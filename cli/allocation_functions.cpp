// The command's operator new and delete: frame-sized requests are served by
// LargeBlocks (cli/large_blocks.h), the rest by malloc.  Linked into the
// varnelo binary only, and not into the sanitizer build, whose checks come
// with its own operator new.  The other forms of new and delete reach these.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "cli/large_blocks.h"
#include "media/interrupt.h"

namespace {

// Never destroyed: blocks may still be freed while the program ends.
LargeBlocks& large_blocks() {
    static LargeBlocks* const blocks = new LargeBlocks;
    return *blocks;
}

// The heap gives back what is freed at its top only beyond this: the small
// records of a frame come and go in bursts, and giving their memory back to
// take it again costs system calls and page faults every frame.
constexpr int HEAP_TOP_KEPT = 16 << 20;
const bool heap_top_kept = mallopt(M_TRIM_THRESHOLD, HEAP_TOP_KEPT) == 1;

}  // namespace

void* operator new(std::size_t bytes) {
    for (;;) {
        // An interrupted run takes no new frame-sized memory: the plug-in
        // cannot be told to stop, but it ends its call when it gets no frame
        // image, where it would otherwise fault in a dozen new ones (400 MB
        // each at 8192 x 8192) before its call ends.  Kept blocks are still
        // handed out.
        const bool large = bytes >= LargeBlocks::MIN_BYTES;
        void* p = large ? large_blocks().take(bytes, !interrupt_requested()) : std::malloc(bytes ? bytes : 1);
        if (p) return p;
        if (large && interrupt_requested()) throw std::bad_alloc();
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept {
    if (LargeBlocks::owns(p))
        large_blocks().give(p);
    else
        std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
