// The review's cache of encoded pictures: bounded by bytes, the picture
// used longest ago going first, and nothing made before a clear() kept
// after it.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include "inspect/picture_cache.h"

namespace {

// A shared, immutable vector of `size` bytes, all 7; only its size counts towards the cache's
// limit.
EncodedPicture bytes(std::size_t size) { return std::make_shared<const std::vector<std::uint8_t>>(size, 7); }

// Defaults give the matched view at scale 4, so each test varies one part of the key at a time.
PictureKey key(int frame, PictureView view = PictureView::matched, int scale = 4) { return {frame, view, scale}; }

TEST(PictureCache, KeepsWithinItsBytesDroppingThePictureUsedLongestAgo) {
    PictureCache cache(300);
    cache.insert(key(1), bytes(100), 0);
    cache.insert(key(2), bytes(100), 0);
    cache.insert(key(3), bytes(100), 0);
    // Pictures 1, 2 and 3 fill the 300 bytes exactly.
    ASSERT_TRUE(cache.find(key(1)));  // 2 is now the one used longest ago
    // Inserting 150 bytes must free 150: dropping 2 leaves 350, still over, so 3 goes too, giving
    // 100 + 150 = 250.
    cache.insert(key(4), bytes(150), 0);
    EXPECT_TRUE(cache.contains(key(1)));
    EXPECT_FALSE(cache.contains(key(2)));
    EXPECT_FALSE(cache.contains(key(3))) << "150 more bytes need both";
    EXPECT_TRUE(cache.contains(key(4)));
    EXPECT_EQ(cache.bytes(), 250u);
    // A picture over the whole limit is refused without evicting anything, so the total stays 250.
    cache.insert(key(5), bytes(301), 0);
    EXPECT_FALSE(cache.contains(key(5))) << "larger than the whole cache";
    EXPECT_EQ(cache.bytes(), 250u);
}

TEST(PictureCache, TheViewAndTheScaleAreOtherPictures) {
    PictureCache cache(1000);
    cache.insert(key(1), bytes(10), 0);
    cache.insert(key(1, PictureView::fields), bytes(20), 0);
    cache.insert(key(1, PictureView::matched, 1), bytes(30), 0);
    EXPECT_EQ(cache.find(key(1))->size(), 10u);
    EXPECT_EQ(cache.find(key(1, PictureView::fields))->size(), 20u);
    EXPECT_EQ(cache.find(key(1, PictureView::matched, 1))->size(), 30u);
    EXPECT_FALSE(cache.find(key(1, PictureView::source)));
}

// The third argument of insert is the generation the picture was made in; clear() moves the
// generation on, so an insert stamped with the older value is dropped while one stamped with the
// current value is kept.
TEST(PictureCache, APictureMadeBeforeAClearIsNotKept) {
    PictureCache cache(1000);
    const std::uint64_t before = cache.generation();
    cache.insert(key(1), bytes(10), before);
    cache.clear();
    EXPECT_FALSE(cache.contains(key(1)));
    EXPECT_EQ(cache.bytes(), 0u);
    cache.insert(key(2), bytes(10), before);  // made while the edit was decided
    EXPECT_FALSE(cache.contains(key(2)));
    cache.insert(key(2), bytes(10), cache.generation());
    EXPECT_TRUE(cache.contains(key(2)));
}

}  // namespace

#endif
