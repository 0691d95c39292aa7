// The frame cache: eleven slots, least recently used replaced, fetch before
// the choice of a slot; what was fetched is read from the host's call lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "compare/frame_cache.h"
#include "host_fixture.h"

namespace {

// Which frame each of the eleven slots holds, in slot order, with -1 for an empty slot.
std::vector<int> slot_frames() { return std::vector<int>(FrameCache.slot_frame, FrameCache.slot_frame + 11); }
// The frames held, from most recently used to least, padded with -1 once fewer than eleven are
// held.
std::vector<int> recency() { return std::vector<int>(FrameCache.recency, FrameCache.recency + 11); }

// Each test starts from reset plugin state with thirty numbered 8x4 frames, so frame f's image has
// seed 1000*f. The installed filter is made current, and a proc record for frame 0 goes into
// ProcContext.info so that every fetch has one to work from.
struct FrameCacheTest : ::testing::Test {
    InMemoryVideo video{8, 4};
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;
    std::unique_ptr<CurrentFilterScope> scope;

    void SetUp() override {
        reset_plugin_state();
        add_numbered_frames(video, 30);
        host = std::make_unique<TestHost>(video);
        fp = host->install(GetFilterTable());
        scope = std::make_unique<CurrentFilterScope>(fp);
        ProcContext.info = host->make_proc_info(0);
    }
    void TearDown() override { clear_all(); }
    // All fetches go through the cache with the host's editp; a hit returns the held image without
    // asking the host.
    PIXEL_YC* get(int f) { return FrameCache.get(f, fp, host->editp()); }
    // The frames the host was actually asked for, in call order; a cache hit adds nothing here.
    const std::vector<int>& fetched() { return host->calls.fetched_frames; }
};

TEST_F(FrameCacheTest, CachedFrameFetchesNothingAndBecomesMostRecent) {
    PIXEL_YC* three = get(3);
    get(5);
    // The same pointer as the first call, not a fresh copy of frame 3.
    EXPECT_EQ(get(3), three);
    EXPECT_EQ(seed_of(three), 3000);
    EXPECT_EQ(fetched(), (std::vector<int>{3, 5}));
    // Trace: get(3), then get(5), then get(3) moves 3 back to the front, so the order is 3, 5 and
    // the rest are empty.
    EXPECT_EQ(recency()[0], 3);
    EXPECT_EQ(recency()[1], 5);
    EXPECT_EQ(recency()[2], -1);
}

TEST_F(FrameCacheTest, EmptySlotsFillInIndexOrder) {
    // Eleven misses into an empty cache, highest frame first.
    for (int f = 20; f >= 10; --f) get(f);
    EXPECT_EQ(slot_frames(), (std::vector<int>{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10}));
    // Slots are handed out lowest index first, but recency puts the last fetched frame, 10, first.
    EXPECT_EQ(recency(), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    for (int i = 0; i < 11; ++i) EXPECT_EQ(seed_of(FrameCache.slots[i].ptr), 1000 * (20 - i));
}

TEST_F(FrameCacheTest, TwelfthFrameTakesTheSlotOfTheLeastRecentlyUsed) {
    // Frames 0 to 10 fill slots 0 to 10. Using 0 again leaves frame 1, in slot 1, at the back of
    // the recency list.
    for (int f = 0; f <= 10; ++f) get(f);
    get(0);  // frame 1 is now the least recently used, in slot 1
    // From here fetched() holds only what the following calls fetch.
    host->reset_calls();
    PIXEL_YC* eleven = get(11);
    EXPECT_EQ(fetched(), (std::vector<int>{11}));
    // Frame 11 takes slot 1, and no other slot moves.
    EXPECT_EQ(slot_frames(), (std::vector<int>{0, 11, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(FrameCache.slots[1].ptr, eleven);
    EXPECT_EQ(seed_of(eleven), 11000);
    EXPECT_EQ(recency(), (std::vector<int>{11, 0, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    get(0);
    EXPECT_EQ(fetched(), (std::vector<int>{11}));
    get(1);
    EXPECT_EQ(fetched(), (std::vector<int>{11, 1})) << "the evicted frame is fetched again";
    // Recency was 0, 11, 10, ..., 2 before this call, so frame 2 in slot 2 was at the back.
    EXPECT_EQ(FrameCache.slot_frame[2], 1) << "and evicts frame 2, the next least recent";
}

TEST_F(FrameCacheTest, UsingTheLeastRecentFrameMovesItToTheFront) {
    for (int f = 0; f <= 10; ++f) get(f);
    host->reset_calls();
    get(0);  // at recency index 10
    EXPECT_TRUE(fetched().empty());
    // Frame 0 moved from the last recency index to the front, and every other frame shifted back
    // by one.
    EXPECT_EQ(recency(), (std::vector<int>{0, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(FrameCacheTest, SameFrameTwiceLeavesRecencyAsTheFirstCallMadeIt) {
    get(4);
    get(9);
    get(2);
    get(9);
    const std::vector<int> after_first = recency();
    // After 4, 9, 2, 9 the order is 9, 2, 4: the second 9 was a hit that moved it forward.
    EXPECT_EQ(after_first, (std::vector<int>{9, 2, 4, -1, -1, -1, -1, -1, -1, -1, -1}));
    get(9);
    // A hit on the frame already at the front changes nothing.
    EXPECT_EQ(recency(), after_first);
    EXPECT_EQ(fetched(), (std::vector<int>{4, 9, 2}));
}

TEST_F(FrameCacheTest, ClearEmptiesEverySlotAndTheNextGetFetchesAgain) {
    for (int f = 0; f < 5; ++f) get(f);
    FrameCache.clear();
    EXPECT_EQ(slot_frames(), std::vector<int>(11, -1));
    EXPECT_EQ(recency(), std::vector<int>(11, -1));
    // Clearing releases the images as well as the bookkeeping.
    for (const YC_ptr& slot : FrameCache.slots) EXPECT_EQ(slot.ptr, nullptr);
    host->reset_calls();
    get(3);
    EXPECT_EQ(fetched(), (std::vector<int>{3}));
    // The refetched frame goes to the lowest free slot, slot 0.
    EXPECT_EQ(FrameCache.slot_frame[0], 3);
}

TEST_F(FrameCacheTest, FrameOutsideTheVideoIsBlack) {
    // Frame 31 lies past the thirty frames 0 to 29.
    const PIXEL_YC* image = get(31);
    ASSERT_NE(image, nullptr);
    // 32 is 8x4, the whole picture.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(std::vector<int>({image[i].y, image[i].cb, image[i].cr}), std::vector<int>({0, 0, 0}));
}

TEST_F(FrameCacheTest, FailedFetchLeavesTheCacheAsItWas) {
    for (int f = 0; f <= 10; ++f) get(f);
    const std::vector<int> slots_before = slot_frames();
    const std::vector<int> recency_before = recency();
    std::vector<PIXEL_YC*> images;
    for (const YC_ptr& slot : FrameCache.slots) images.push_back(slot.ptr);
    // Only the next image allocation throws. The eleven slots are full, so get(11) would have
    // needed an eviction.
    failing_image_allocations = 1;
    EXPECT_THROW(get(11), std::bad_alloc);
    EXPECT_EQ(slot_frames(), slots_before);
    EXPECT_EQ(recency(), recency_before);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(FrameCache.slots[i].ptr, images[static_cast<std::size_t>(i)]);
    EXPECT_EQ(seed_of(get(0)), 0) << "no image was released";
    // The one failure is spent, so the same request now succeeds.
    EXPECT_EQ(seed_of(get(11)), 11000);
}

TEST_F(FrameCacheTest, FailedFetchDoesNotLeaveTheCallbacks) {
    // The current-filter scope is dropped before the host's save and proc_frame calls.
    scope.reset();
    failing_image_allocations = 1 << 30;
    std::vector<int> kept;
    EXPECT_NO_THROW(kept = host->save(0, 9));
    // Frames 0 to 9 make ten frames.
    EXPECT_EQ(kept.size(), 10u) << "a frame that cannot be judged is kept";
    EXPECT_NO_THROW(host->proc_frame(3));
    EXPECT_TRUE(host->last_proc_result());
    EXPECT_EQ(slot_frames(), std::vector<int>(11, -1));
    // The counter is global, so it is set back before any later allocation.
    failing_image_allocations = 0;
}

// A picture size different from the one an image was made for: the image is
// made again, so that nobody indexes it with the wrong stride.
TEST_F(FrameCacheTest, ImageMadeForAnotherSizeIsFetchedAgain) {
    get(2);
    // Same 8x4 picture, but rows are now 16 apart in a 16x6 buffer.
    host->set_geometry(HostGeometry{8, 4, 16, 6});
    ProcContext.info = host->make_proc_info(0);
    host->reset_calls();
    const PIXEL_YC* image = get(2);
    EXPECT_EQ(fetched(), (std::vector<int>{2}));
    EXPECT_EQ(slot_frames()[0], 2);
    // The refetched image replaces the old one in slot 0 rather than taking a second slot.
    EXPECT_EQ(slot_frames()[1], -1);
    // Index 16+1 is row 1, column 1 when rows are 16 apart.
    EXPECT_EQ(image[16 + 1].y, 2000 + 1 + 3) << "row stride 16";
    get(2);
    EXPECT_EQ(fetched(), (std::vector<int>{2}));
}

// Long random runs against a list-based model of least-recently-used
// replacement with slots handed out lowest first.
TEST_F(FrameCacheTest, RandomUseMatchesAnLruModel) {
    // A fixed seed makes each run, and each failure's step number, the same.
    std::mt19937 random(7);
    std::list<int> model_recency;
    std::vector<int> model_slots(11, -1);
    std::vector<int> model_fetched;
    for (int step = 0; step < 3000; ++step) {
        // The first 250 of every 500 steps draw from 14 frames, few of them misses over 11 slots.
        // The other 250 draw from 25, which forces many evictions.
        const int f = static_cast<int>(random() % (step % 500 < 250 ? 14 : 25));
        auto it = std::find(model_recency.begin(), model_recency.end(), f);
        if (it != model_recency.end()) {
            // A hit only moves the frame to the front, done below for both cases.
            model_recency.erase(it);
        } else {
            model_fetched.push_back(f);
            auto free_slot = std::find(model_slots.begin(), model_slots.end(), -1);
            if (free_slot != model_slots.end()) {
                *free_slot = f;
            } else {
                *std::find(model_slots.begin(), model_slots.end(), model_recency.back()) = f;
                // A full cache replaces the frame at the back of recency, in the slot that held
                // it.
                model_recency.pop_back();
            }
        }
        model_recency.push_front(f);
        ASSERT_EQ(seed_of(get(f)), 1000 * f) << "step " << step;
        std::vector<int> want(model_recency.begin(), model_recency.end());
        // Padded like the cache's own eleven-entry array.
        want.resize(11, -1);
        ASSERT_EQ(recency(), want) << "step " << step;
        ASSERT_EQ(slot_frames(), model_slots) << "step " << step;
    }
    EXPECT_EQ(fetched(), model_fetched);
}

TEST(YcPtrTest, AssignmentMovesTheImageAndEmptiesTheSource) {
    YC_ptr a(new PIXEL_YC[4]());
    YC_ptr b(new PIXEL_YC[2]());
    PIXEL_YC* image = a.ptr;
    // Assignment hands a's image to b and leaves a empty.
    b = a;
    EXPECT_EQ(b.ptr, image);
    EXPECT_EQ(a.ptr, nullptr);
    YC_ptr empty;
    b = empty;
    EXPECT_EQ(b.ptr, nullptr);
    YC_ptr& same = b;
    // Self-assignment through a reference; b must still be usable for the resets that follow.
    b = same;
    b.reset(new PIXEL_YC[3]());
    b.reset(new PIXEL_YC[3]());  // the sanitizer build reports a leak if the first is kept
    EXPECT_NE(b.ptr, nullptr);
}

}  // namespace
