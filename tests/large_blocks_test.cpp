// The command's frame-sized blocks: a freed block comes back, pages and all,
// for a request of its size; as many are kept as the filter frees at once,
// the oldest unmapped beyond them; a block is told apart from any pointer of
// the heap.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/large_blocks.h"

namespace {

constexpr std::size_t FRAME = 1440 * 1080 * 6;  // a picture of the editor's pixels

TEST(LargeBlocksTest, AFreedBlockComesBackForARequestOfItsSizeWithItsContents) {
    LargeBlocks blocks;
    auto* a = static_cast<unsigned char*>(blocks.take(FRAME));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
    std::memset(a, 0x5a, FRAME);
    const std::size_t mapped = blocks.mapped_bytes();
    EXPECT_GE(mapped, FRAME);
    blocks.give(a);
    EXPECT_EQ(blocks.cached(), 1);

    auto* b = static_cast<unsigned char*>(blocks.take(FRAME));
    EXPECT_EQ(b, a);
    EXPECT_EQ(b[FRAME - 1], 0x5a);
    EXPECT_EQ(blocks.cached(), 0);
    EXPECT_EQ(blocks.mapped_bytes(), mapped) << "nothing new was mapped";

    // Another size is a new block; the kept one waits for its own size.
    blocks.give(b);
    void* other = blocks.take(FRAME / 2);
    EXPECT_NE(other, b);
    EXPECT_EQ(blocks.cached(), 1);
    blocks.give(other);
}

TEST(LargeBlocksTest, BeyondTheKeptBlocksTheOldestIsUnmapped) {
    LargeBlocks blocks;
    std::vector<void*> taken;
    for (int i = 0; i <= LargeBlocks::CACHED_BLOCKS; ++i) taken.push_back(blocks.take(FRAME + i * 8192));
    const std::size_t all = blocks.mapped_bytes();
    for (void* p : taken) blocks.give(p);
    EXPECT_EQ(blocks.cached(), LargeBlocks::CACHED_BLOCKS);
    EXPECT_LT(blocks.mapped_bytes(), all);
    // The first given was dropped: its size maps anew, the last one's does not.
    EXPECT_EQ(blocks.take(FRAME + LargeBlocks::CACHED_BLOCKS * 8192), taken.back());
    const std::size_t before = blocks.mapped_bytes();
    void* again = blocks.take(FRAME);
    EXPECT_GT(blocks.mapped_bytes(), before);
    blocks.give(again);
    blocks.give(taken.back());
}

TEST(LargeBlocksTest, TheFiltersImagesFreedAtOnceComeBackWithoutANewMapping) {
    // As the filter empties its cache at the start of a save and fills it again.
    LargeBlocks blocks;
    constexpr int IMAGES = FRAME_CACHE_SLOTS + 1;
    std::vector<unsigned char*> images;
    for (int i = 0; i < IMAGES; ++i) {
        images.push_back(static_cast<unsigned char*>(blocks.take(FRAME)));
        ASSERT_NE(images.back(), nullptr);
        images.back()[FRAME - 1] = 0x5a;  // a page that a new mapping would give zeroed
    }
    const std::size_t mapped = blocks.mapped_bytes();
    for (unsigned char* image : images) blocks.give(image);
    EXPECT_EQ(blocks.cached(), IMAGES);
    EXPECT_EQ(blocks.mapped_bytes(), mapped) << "none unmapped";
    for (int i = 0; i < IMAGES; ++i) {
        images[static_cast<std::size_t>(i)] = static_cast<unsigned char*>(blocks.take(FRAME));
        EXPECT_EQ(images[static_cast<std::size_t>(i)][FRAME - 1], 0x5a) << "image " << i << ": a kept block";
    }
    EXPECT_EQ(blocks.mapped_bytes(), mapped);
    for (unsigned char* image : images) blocks.give(image);
}

TEST(LargeBlocksTest, WithoutMappingOnlyAKeptBlockIsHandedOut) {
    // As an interrupted run takes frame-sized memory.
    LargeBlocks blocks;
    EXPECT_EQ(blocks.take(FRAME, false), nullptr);
    EXPECT_EQ(blocks.mapped_bytes(), 0u);
    void* a = blocks.take(FRAME);
    blocks.give(a);
    EXPECT_EQ(blocks.take(FRAME + 8192, false), nullptr) << "no kept block of that size";
    EXPECT_EQ(blocks.take(FRAME, false), a);
    blocks.give(a);
}

TEST(LargeBlocksTest, BlocksAreToldApartFromPointersOfTheHeap) {
    LargeBlocks blocks;
    void* block = blocks.take(LargeBlocks::MIN_BYTES);
    EXPECT_TRUE(LargeBlocks::owns(block));
    EXPECT_FALSE(LargeBlocks::owns(nullptr));
    EXPECT_FALSE(LargeBlocks::owns(static_cast<char*>(block) + 64));

    // A heap pointer at the very offset of a block's memory past a huge page
    // boundary, over bytes that are not a block's header.
    constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
    void* aligned = std::aligned_alloc(HUGE_PAGE, 2 * HUGE_PAGE);
    ASSERT_NE(aligned, nullptr);
    std::memset(aligned, 0, 128);
    EXPECT_FALSE(LargeBlocks::owns(static_cast<char*>(aligned) + 64));
    // Nor does a copy of a block's header make one elsewhere.
    std::memcpy(aligned, static_cast<char*>(block) - 64, 64);
    EXPECT_FALSE(LargeBlocks::owns(static_cast<char*>(aligned) + 64));
    std::free(aligned);

    void* small = std::malloc(100);
    EXPECT_FALSE(LargeBlocks::owns(small));
    std::free(small);
    blocks.give(block);
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
