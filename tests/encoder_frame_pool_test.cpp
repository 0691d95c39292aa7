// The pictures an encoder gets: aligned planes of the format asked for, in
// memory reused once the encoder has let go of it, never while it holds it.
#include "output/encoder_frame_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
}

namespace {

bool aligned(const void* p, std::uintptr_t boundary) { return reinterpret_cast<std::uintptr_t>(p) % boundary == 0; }

TEST(EncoderFramePool, FramesHaveAlignedPlanesOfTheFormat) {
    struct Case {
        AVPixelFormat format;
        int width, height, planes;
    };
    for (const Case& c : {Case{AV_PIX_FMT_YUV420P, 66, 38, 3}, Case{AV_PIX_FMT_YUV422P10LE, 1441, 9, 3},
                          Case{AV_PIX_FMT_GRAY8, 7, 5, 1}}) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        EncoderFramePool pool(c.format, c.width, c.height);
        AvFrame f = make_av_frame();
        pool.give(f.get());
        EXPECT_EQ(f->format, c.format);
        EXPECT_EQ(f->width, c.width);
        EXPECT_EQ(f->height, c.height);
        ASSERT_NE(f->buf[0], nullptr);
        for (int p = 0; p < c.planes; ++p) {
            ASSERT_NE(f->data[p], nullptr);
            EXPECT_TRUE(aligned(f->data[p], 64));
            EXPECT_EQ(f->linesize[p] % 64, 0);
        }
        EXPECT_EQ(f->data[c.planes], nullptr);
        // The planes lie inside the frame's memory: the last row of the
        // last plane ends before the buffer does.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
        const int last = c.planes - 1;
        const int rows = last == 0 ? c.height : AV_CEIL_RSHIFT(c.height, d->log2_chroma_h);
        const std::uint8_t* end = f->data[last] + static_cast<std::ptrdiff_t>(f->linesize[last]) * rows;
        EXPECT_LE(end, f->buf[0]->data + f->buf[0]->size);
    }
}

TEST(EncoderFramePool, MemoryIsReusedOnlyAfterTheEncoderLetsItGo) {
    EncoderFramePool pool(AV_PIX_FMT_YUV420P, 64, 32);
    AvFrame held = make_av_frame();
    AvFrame ours = make_av_frame();
    pool.give(ours.get());
    const std::uint8_t* first = ours->data[0];
    // What the encoder does with a frame it keeps: a reference.
    ASSERT_EQ(av_frame_ref(held.get(), ours.get()), 0);
    av_frame_unref(ours.get());
    pool.give(ours.get());
    const std::uint8_t* second = ours->data[0];
    EXPECT_NE(second, first) << "a picture the encoder holds was handed out again";
    av_frame_unref(ours.get());
    av_frame_unref(held.get());
    // Both let go of: the next two frames are those two buffers again.
    pool.give(ours.get());
    pool.give(held.get());
    const std::set<const std::uint8_t*> made{first, second}, reused{ours->data[0], held->data[0]};
    EXPECT_EQ(reused, made);
}

// A frame the encoder still holds when the output is torn down keeps its
// memory: the pool's end frees only what was given back.  Memory freed too
// early is handed to the next allocation of its size, which overwrites it
// here (and AddressSanitizer names the write).
TEST(EncoderFramePool, FramesOutliveThePool) {
    constexpr int SIDE = 16;
    AvFrame kept = make_av_frame();
    {
        EncoderFramePool pool(AV_PIX_FMT_YUV420P, SIDE, SIDE);
        pool.give(kept.get());
    }
    ASSERT_NE(kept->buf[0], nullptr);
    const std::size_t bytes = kept->buf[0]->size;
    std::memset(kept->buf[0]->data, 0x5a, bytes);
    // The next pools' memory, of the same size, written all over.
    std::vector<AvFrame> others;
    for (int n = 0; n < 4; ++n) {
        EncoderFramePool pool(AV_PIX_FMT_YUV420P, SIDE, SIDE);
        others.push_back(make_av_frame());
        pool.give(others.back().get());
        EXPECT_NE(others.back()->buf[0]->data, kept->buf[0]->data) << "the kept frame's memory was handed out again";
        std::memset(others.back()->buf[0]->data, 0xa5, others.back()->buf[0]->size);
    }
    const std::vector<std::uint8_t> pattern(bytes, 0x5a);
    EXPECT_EQ(std::memcmp(kept->buf[0]->data, pattern.data(), bytes), 0) << "the kept frame's samples were overwritten";
    av_frame_unref(kept.get());
}

}  // namespace
