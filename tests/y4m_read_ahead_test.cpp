// The Y4M source with read-ahead: the filter's order of asking (a frame
// ahead, then the frames some way behind it again) served from one read of
// each frame, or two with a trailing ring; frames behind the ring and jumps
// read again, and a failed read
// reported only for the frame that is asked for; windows of frames that stay
// valid together; the field order of the header.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "input/y4m_source_video.h"
#include "media/interleave_planes.h"
#include "media/yc_convert.h"
#include "output/y4m_writer.h"
#include "tests/media_test_support.h"

namespace {

struct ReadAheadTest : ::testing::Test {
    ScratchDir dir;
    std::string path = dir.file("clip.y4m");
    Y4mHeader header;
    std::vector<std::vector<std::uint8_t>> frames;

    void SetUp() override {
        header.format.width = 48;
        header.format.height = 30;
        header.colour_tag = "420jpeg";
        header.has_frame_rate = true;
        header.fps_num = 30000;
        header.fps_den = 1001;
        Y4mWriter out(path, header);
        for (int n = 0; n < 80; ++n) {
            frames.push_back(pattern_bytes(header.format.frame_bytes(), static_cast<std::uint32_t>(n)));
            out.write_frame(frames.back().data());
        }
        out.finish();
    }

    // The picture of frame n as the direct conversion gives it.
    std::vector<PIXEL_YC> expected(int n) const {
        std::vector<PIXEL_YC> p(48 * 30);
        planes_to_yc(header.format, frames[static_cast<std::size_t>(n)].data(), p.data(), 48, 0, 30);
        return p;
    }
    ::testing::AssertionResult holds(const YcPlanes* planes, int n) const {
        if (!planes) return ::testing::AssertionFailure() << "no planes for frame " << n;
        std::vector<PIXEL_YC> got(48 * 30);
        interleave_planes(*planes, got.data(), 48, 0, 30);
        const std::vector<PIXEL_YC> want = expected(n);
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i].y != want[i].y || got[i].cb != want[i].cb || got[i].cr != want[i].cr)
                return ::testing::AssertionFailure() << "frame " << n << " differs at pixel " << i;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ReadAheadTest, TheFiltersOrderIsServedFromOneReadOfEachFrame) {
    Y4mReader reader(path);
    Y4mSourceVideo video(reader, ReadAhead{6, 14});
    ASSERT_EQ(video.frame_count(), 80);
    // As the filter asks: frames 8 and 9 first, then from the start; each
    // frame once ahead and again about ten frames later.
    for (int n : {8, 9, 0, 1, 2}) ASSERT_TRUE(holds(video.planes(n), n));
    for (int f = 0; f < 80; ++f) {
        if (f + 10 < 80) {
            ASSERT_TRUE(holds(video.planes(f + 10), f + 10));
        }
        ASSERT_TRUE(holds(video.planes(f), f));
        const PIXEL_YC* picture = video.frame(f);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture[100].y, expected(f)[100].y);
    }
    EXPECT_EQ(video.frames_read(), 80);
    EXPECT_FALSE(video.failed());
    EXPECT_EQ(video.planes(80), nullptr);
    EXPECT_EQ(video.planes(-1), nullptr);
}

// With a trailing ring, the frames the filter comes back for are read a
// second time, ahead of its return, instead of being kept.
TEST_F(ReadAheadTest, TheFiltersOrderWithATrailingRingReadsEachFrameTwice) {
    Y4mReader reader(path);
    Y4mSourceVideo video(reader, ReadAhead{1, 2, 4});
    for (int f = 0; f < 80; ++f) {
        const YcPlanes* window[3] = {};
        if (f + 10 < 80) {
            ASSERT_TRUE(video.planes_window(f + 9, 3, window));
            for (int i = 0; i < 3; ++i)
                if (f + 9 + i < 80) {
                    ASSERT_TRUE(holds(window[i], f + 9 + i));
                }
        }
        ASSERT_TRUE(video.planes_window(f - 1, 3, window));
        for (int i = 0; i < 3; ++i)
            if (f - 1 + i >= 0 && f - 1 + i < 80) {
                ASSERT_TRUE(holds(window[i], f - 1 + i));
            }
    }
    EXPECT_LE(video.frames_read(), 2 * 80 + 4);
    EXPECT_FALSE(video.failed());
}

TEST_F(ReadAheadTest, FramesBehindTheRingAndJumpsAreReadAgain) {
    Y4mReader reader(path);
    Y4mSourceVideo video(reader, ReadAhead{4, 3});
    for (int n : {0, 1, 60, 2, 61, 59, 57, 50, 79, 3, 78, 60}) ASSERT_TRUE(holds(video.planes(n), n)) << n;
    // The last frame of a jump stays valid while nothing else is asked.
    const YcPlanes* p = video.planes(40);
    const std::int16_t first = p->y[0];
    for (int i = 0; i < 1000 && video.frames_read() < 200; ++i) std::this_thread::yield();
    EXPECT_EQ(p->y[0], first);
    EXPECT_TRUE(holds(p, 40));
    EXPECT_FALSE(video.failed());
}

TEST_F(ReadAheadTest, AFailedReadIsReportedForTheFrameAskedForOnly) {
    Y4mReader reader(path);
    Y4mSourceVideo video(reader, ReadAhead{6, 14});
    std::filesystem::resize_file(path, format_y4m_header(header).size() + 30 * (frames[0].size() + 6));
    for (int n = 0; n < 30; ++n) ASSERT_TRUE(holds(video.planes(n), n));
    EXPECT_FALSE(video.failed()) << "frames read ahead past the end are not asked for yet";
    EXPECT_EQ(video.planes(33), nullptr);
    EXPECT_TRUE(video.failed());
    // The reader names the first frame it finds truncated on the way to 33.
    EXPECT_EQ(video.error().rfind(path + ": frame 3", 0), 0u) << video.error();
    EXPECT_NE(video.error().find("truncated"), std::string::npos) << video.error();
    EXPECT_EQ(video.planes(2), nullptr);
    EXPECT_EQ(video.frame(2), nullptr);
}

// The field matcher's window: frame n and its neighbours valid together,
// whether the ring holds them, they lie behind it, or past either end.
TEST_F(ReadAheadTest, AWindowOfFramesStaysValidTogether) {
    for (ReadAhead ahead : {ReadAhead{}, ReadAhead{1, 0}, ReadAhead{4, 6}, ReadAhead{1, 2, 3}, ReadAhead{2, 0, 5}}) {
        SCOPED_TRACE(std::to_string(ahead.ahead) + " ahead, " + std::to_string(ahead.behind) + " behind, " +
                     std::to_string(ahead.trail) + " trailing");
        Y4mReader reader(path);
        Y4mSourceVideo video(reader, ahead);
        for (int first : {-1, 0, 1, 10, 40, 12, 39, 77, 78, 5, 6, 7, 9, 8, 30, 29, 31, 33, 32}) {
            const YcPlanes* window[3] = {};
            ASSERT_TRUE(video.planes_window(first, 3, window));
            // Checked only once all three are handed out.
            for (int i = 0; i < 3; ++i) {
                const int n = first + i;
                if (n < 0 || n >= 80)
                    EXPECT_EQ(window[i], nullptr) << n;
                else
                    EXPECT_TRUE(holds(window[i], n));
            }
        }
        EXPECT_FALSE(video.failed());
    }
}

TEST_F(ReadAheadTest, FieldOrderIsWhatTheHeaderSays) {
    const std::pair<const char*, FieldOrder> cases[] = {{"t", FieldOrder::top_first},
                                                        {"b", FieldOrder::bottom_first},
                                                        {"p", FieldOrder::progressive},
                                                        {"m", FieldOrder::unknown},
                                                        {"", FieldOrder::unknown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Y4mHeader h = header;
        h.interlace = c.first;
        const std::string file = dir.file(std::string("order") + c.first + ".y4m");
        Y4mWriter out(file, h);
        out.write_frame(frames[0].data());
        out.finish();
        Y4mReader reader(file);
        Y4mSourceVideo video(reader);
        EXPECT_EQ(video.field_order(), c.second);
    }
}

TEST_F(ReadAheadTest, EndsWhileTheReaderIsBusy) {
    for (int round = 0; round < 20; ++round) {
        Y4mReader reader(path);
        Y4mSourceVideo video(reader, ReadAhead{30, 2});
        ASSERT_TRUE(holds(video.planes(round), round));
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
