// The filter's state: one assignment puts every record back as it is at load,
// images and the afs block given back, and a moved frame cache hands its
// images over instead of copying or dropping them.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "plugin/filter_state.h"

namespace {

// Touches every record of the state as a save would leave it.
void use_every_record() {
    ProcContext.saving = true;
    ProcContext.save_first_frame = 10;
    ProcContext.info.max_w = 64;
    FrameCache.slot_frame[0] = 5;
    FrameCache.recency[0] = 5;
    FrameCache.slots[0].reset(new PIXEL_YC[16]());
    FrameCache.made_with_pre_deinterlace = 1;
    MetricCache.mse[5] = 0.5;
    MetricCache.ssim[5] = 0.9;
    MetricCache.fit_margins(100, 100);
    DecisionCache.change_flags[5] = 1;
    DecisionCache.panic_marks[3] = 'x';
    BlockShiftMemo.enabled = true;
    BlockShiftMemo.moved[{5, 2}] = true;
    ASSERT_TRUE(filter_state().afs_server.init());
    filter_state().afs_server.start(0, 10);
    filter_state().afs_server.failed_this_save = true;
    predeint_searched = true;
    failing_image_allocations = 3;
    known_frame_n = 40;
    image_shortage_reported = true;
}

TEST(FilterStateTest, OneAssignmentPutsEveryRecordBack) {
    use_every_record();

    filter_state() = FilterState{};

    EXPECT_FALSE(ProcContext.saving);
    EXPECT_EQ(ProcContext.save_first_frame, 0);
    EXPECT_EQ(ProcContext.info.max_w, 0);
    for (int i = 0; i < FRAME_CACHE_SLOTS; ++i) {
        EXPECT_EQ(FrameCache.slot_frame[i], -1);
        EXPECT_EQ(FrameCache.recency[i], -1);
        EXPECT_EQ(FrameCache.slots[i].ptr, nullptr);
    }
    EXPECT_EQ(FrameCache.made_with_pre_deinterlace, -1);
    EXPECT_TRUE(MetricCache.mse.empty() && MetricCache.ssim.empty());
    EXPECT_EQ(MetricCache.margin_top, -1) << "the margins are measured anew";
    EXPECT_TRUE(DecisionCache.change_flags.empty() && DecisionCache.panic_marks.empty());
    EXPECT_FALSE(BlockShiftMemo.enabled);
    EXPECT_TRUE(BlockShiftMemo.moved.empty());
    EXPECT_EQ(filter_state().afs_server.mapping, nullptr);
    EXPECT_EQ(filter_state().afs_server.status, nullptr);
    EXPECT_FALSE(filter_state().afs_server.failed_this_save);
    EXPECT_EQ(predeint_filter, nullptr);
    EXPECT_FALSE(predeint_searched);
    EXPECT_EQ(failing_image_allocations, 0);
    EXPECT_EQ(known_frame_n, 0);
    EXPECT_FALSE(image_shortage_reported);

    // The block was closed, not forgotten: it can be made again.
    EXPECT_TRUE(filter_state().afs_server.init());
    filter_state() = FilterState{};
}

TEST(FilterStateTest, MovedFrameCacheHandsItsImagesOver) {
    FrameCacheState from;
    PIXEL_YC* image = new PIXEL_YC[4]();
    from.slot_frame[2] = 7;
    from.recency[0] = 7;
    from.slots[2].reset(image);
    from.slot_geometry[2] = FrameGeometry{2, 2, 2, 2};
    from.made_with_pre_deinterlace = 0;
    FrameCacheState to;
    to.slot_frame[0] = 1;
    to.slots[0].reset(new PIXEL_YC[4]());  // released by the move

    to = std::move(from);

    EXPECT_EQ(to.slots[2].ptr, image);
    EXPECT_EQ(to.slots[0].ptr, nullptr);
    EXPECT_EQ(to.slot_frame[2], 7);
    EXPECT_EQ(to.slot_frame[0], -1);
    EXPECT_EQ(to.recency[0], 7);
    EXPECT_EQ(to.slot_geometry[2].max_w, 2);
    EXPECT_EQ(to.made_with_pre_deinterlace, 0);
    EXPECT_EQ(from.slots[2].ptr, nullptr) << "one owner only";
    EXPECT_EQ(from.slot_frame[2], -1);
}

}  // namespace
