#include "cli/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
constexpr std::size_t PAGE = 4096;

// At the start of every block, which starts on a huge page; the caller's
// memory follows.  The seal holds the caller's address, so that a pointer of
// the heap that happens to lie HEADER bytes past a huge page boundary is not
// taken for a block.
struct Header {
    std::uint64_t seal;
    std::size_t mapped;  // bytes mapped from the start of the block
};
constexpr std::size_t HEADER = 64;
static_assert(sizeof(Header) <= HEADER, "the header fits before the caller's memory");
constexpr std::uint64_t SEAL = 0x9e3779b97f4a7c15ULL;

std::uint64_t seal_of(const void* p) { return SEAL ^ reinterpret_cast<std::uintptr_t>(p); }
Header* header_of(void* p) { return reinterpret_cast<Header*>(static_cast<char*>(p) - HEADER); }

// A mapping of `bytes` starting on a huge page, marked for huge pages; null
// when it cannot be made.
void* map_block(std::size_t bytes) {
    const std::size_t reserved = bytes + HUGE_PAGE;
    void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* const start = static_cast<char*>(p);
    char* const block =
        reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
    if (block > start) munmap(start, static_cast<std::size_t>(block - start));
    if (start + reserved > block + bytes)
        munmap(block + bytes, static_cast<std::size_t>(start + reserved - block - bytes));
    madvise(block, bytes, MADV_HUGEPAGE);  // a hint: without huge pages the block works all the same
    return block;
}

}  // namespace

LargeBlocks::~LargeBlocks() {
    for (int i = 0; i < kept_count_; ++i) munmap(kept_[i].block, kept_[i].bytes);
}

void* LargeBlocks::take(std::size_t bytes, bool may_map) {
    if (bytes > static_cast<std::size_t>(-1) - HEADER - 2 * HUGE_PAGE) return nullptr;
    const std::size_t mapped = (bytes + HEADER + PAGE - 1) / PAGE * PAGE;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = kept_count_ - 1; i >= 0; --i) {
            if (kept_[i].bytes != mapped) continue;
            void* block = kept_[i].block;
            for (int k = i + 1; k < kept_count_; ++k) kept_[k - 1] = kept_[k];
            --kept_count_;
            return static_cast<char*>(block) + HEADER;
        }
    }
    void* block = may_map ? map_block(mapped) : nullptr;
    if (!block) return nullptr;
    void* p = static_cast<char*>(block) + HEADER;
    *header_of(p) = Header{seal_of(p), mapped};
    std::lock_guard<std::mutex> lock(mutex_);
    mapped_ += mapped;
    return p;
}

bool LargeBlocks::owns(const void* p) {
    // A heap pointer that passes the first test lies within a page of the
    // huge page boundary before it: reading the header there is safe.
    if (!p || reinterpret_cast<std::uintptr_t>(p) % HUGE_PAGE != HEADER) return false;
    return header_of(const_cast<void*>(p))->seal == seal_of(p);
}

void LargeBlocks::give(void* p) {
    const Kept freed{static_cast<char*>(p) - HEADER, header_of(p)->mapped};
    Kept dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_count_ == CACHED_BLOCKS) {
            dropped = kept_[0];
            for (int k = 1; k < kept_count_; ++k) kept_[k - 1] = kept_[k];
            --kept_count_;
            mapped_ -= dropped.bytes;
        }
        kept_[kept_count_++] = freed;
    }
    if (dropped.block) munmap(dropped.block, dropped.bytes);
}

int LargeBlocks::cached() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_count_;
}

std::size_t LargeBlocks::mapped_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mapped_;
}
