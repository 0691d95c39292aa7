// The order in which a ring's reader loads frames when the filter jumps
// ahead of frames it asks for next, as it does at the start of a save:
// reading in order loads every frame of the range lowest first, so that a
// decoder never goes back; otherwise the frame waited for comes first.  A
// restart after a look ahead reads from the start again.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "input/frame_ring.h"

namespace {

// Notes the frames it loads, in order, and marks each frame's planes with
// its number.
class NotingLoader : public FrameLoader {
public:
    void load(int n, const FramePlanes& out) override {
        const std::size_t luma = static_cast<std::size_t>(out.layout.width) * out.layout.height;
        std::fill(out.y, out.y + luma, static_cast<std::int16_t>(n));
        std::lock_guard<std::mutex> lock(mutex_);
        loads_.push_back(n);
        loaded_.notify_all();
    }
    // Waits until `count` frames have been loaded.
    void wait_for(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        loaded_.wait(lock, [&] { return loads_.size() >= count; });
    }
    std::vector<int> loads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return loads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable loaded_;
    std::vector<int> loads_;
};

std::ptrdiff_t place_of(const std::vector<int>& loads, int n) {
    return std::find(loads.begin(), loads.end(), n) - loads.begin();
}

TEST(FrameRingOrderTest, AJumpAheadIsReadInOrderOnlyWhenAsked) {
    PlanarFormat layout;
    layout.width = 16;
    layout.height = 8;
    constexpr int FRAMES = 40;
    for (const bool in_order : {true, false}) {
        SCOPED_TRACE(in_order ? "in order" : "frame waited for first");
        NotingLoader ahead, on_demand;
        // Reads one frame ahead and keeps the 14 behind the newest frame asked for.
        FrameRing ring(layout, FRAMES, ReadAhead{1, 14, 0, in_order}, ahead, on_demand, "clip");
        ASSERT_NE(ring.planes(0), nullptr);
        ahead.wait_for(2);  // frames 0 and 1: the reader then has nothing to read
        ASSERT_EQ(ahead.loads(), (std::vector<int>{0, 1}));

        // The filter's first jump: a window of 7 to 9, then the frames it passed.
        const YcPlanes* window[3] = {};
        ring.window(7, 3, window);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(window[i], nullptr);
            EXPECT_EQ(window[i]->y[0], 7 + i);
        }
        for (int n = 2; n <= 6; ++n) {
            const YcPlanes* p = ring.planes(n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->y[0], n);
        }
        ahead.wait_for(11);  // 0 to 10: the window's frames and one ahead
        const std::vector<int> loads = ahead.loads();
        std::vector<int> sorted = loads;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "each frame loaded once";
        EXPECT_TRUE(on_demand.loads().empty()) << "every frame lies in the ring's range";
        if (in_order)
            EXPECT_TRUE(std::is_sorted(loads.begin(), loads.end())) << "never back";
        else
            EXPECT_LT(place_of(loads, 7), place_of(loads, 2)) << "the frame waited for before those passed";
        EXPECT_FALSE(ring.failed());
    }
}

TEST(FrameRingOrderTest, ARestartReadsFromTheStartOnceInsteadOfBehindTheRing) {
    // A detection looks at the first 30 frames; then the filter starts at
    // frame 0, its windows sliding one frame at a time.
    PlanarFormat layout;
    layout.width = 16;
    layout.height = 8;
    constexpr int FRAMES = 60, LOOKED_AT = 30;
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restarted" : "not restarted");
        NotingLoader ahead, on_demand;
        FrameRing ring(layout, FRAMES, ReadAhead{6, 14, 0, true}, ahead, on_demand, "clip");
        for (int n = 0; n < LOOKED_AT; ++n) ASSERT_NE(ring.planes(n), nullptr);
        ahead.wait_for(LOOKED_AT + 6);
        if (restart) ring.restart_reading();
        for (int n = 0; n < FRAMES; ++n) {
            const YcPlanes* window[3] = {};
            ring.window(n - 1, 3, window);
            for (int i = 0; i < 3; ++i) {
                if (n - 1 + i < 0 || n - 1 + i >= FRAMES) continue;
                ASSERT_NE(window[i], nullptr);
                EXPECT_EQ(window[i]->y[0], n - 1 + i);
            }
        }
        std::vector<int> loads = ahead.loads();
        if (!restart) {
            EXPECT_FALSE(on_demand.loads().empty()) << "the frames behind the ring are read on the asking thread";
            continue;
        }
        EXPECT_TRUE(on_demand.loads().empty());
        // After the look, from frame 0 up, never back (one restart of a
        // decoder); frames the ring still held are not read again.
        loads.erase(loads.begin(), loads.begin() + LOOKED_AT + 6);
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads.front(), 0);
        EXPECT_TRUE(std::is_sorted(loads.begin(), loads.end()));
        EXPECT_EQ(std::adjacent_find(loads.begin(), loads.end()), loads.end());
        EXPECT_FALSE(ring.failed());
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
