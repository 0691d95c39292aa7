// FieldBob on a small interlaced video held in memory: each field's lines
// come back unchanged in its own picture, in the order given; a frame bobbed
// out of order (the filter started again from the frame before) gives the
// pictures it gives in order; the last frame, without a frame after it, is
// bobbed too.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/field_bob.h"
#include "media/media_error.h"

namespace {

constexpr int W = 64, H = 32, FRAMES = 8;

PlanarFormat small_format() {
    PlanarFormat f;
    f.width = W;
    f.height = H;
    return f;
}

// Frame k: its top field a bar at the moment 2k, its bottom field at 2k + 1
// (a field a moment apart), over a gradient; chroma flat.
std::vector<std::vector<std::uint8_t>> interlaced_frames(const PlanarFormat& f) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int k = 0; k < FRAMES; ++k) {
        std::vector<std::uint8_t> samples(f.frame_bytes(), 128);
        for (int y = 0; y < H; ++y) {
            const int moment = 2 * k + (y % 2);
            for (int x = 0; x < W; ++x) {
                const bool bar = x >= 3 * moment && x < 3 * moment + 8;
                samples[static_cast<std::size_t>(y * W + x)] = static_cast<std::uint8_t>(bar ? 235 : 16 + 2 * x);
            }
        }
        frames.push_back(std::move(samples));
    }
    return frames;
}

struct Pictures {
    std::vector<std::uint8_t> earlier, later;
};

Pictures bob_frame(FieldBob& bob, int n, const std::vector<std::vector<std::uint8_t>>& frames, const PlanarFormat& f) {
    Pictures p{std::vector<std::uint8_t>(f.frame_bytes()), std::vector<std::uint8_t>(f.frame_bytes())};
    bob.bob(
        n,
        [&](int k) -> const std::uint8_t* {
            return k >= 0 && k < FRAMES ? frames[static_cast<std::size_t>(k)].data() : nullptr;
        },
        p.earlier.data(), p.later.data());
    return p;
}

// Whether the luma rows of `parity` (0 top, 1 bottom) of `picture` are those of `frame`.
bool keeps_rows(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& frame, int parity) {
    for (int y = parity; y < H; y += 2)
        for (int x = 0; x < W; ++x)
            if (picture[static_cast<std::size_t>(y * W + x)] != frame[static_cast<std::size_t>(y * W + x)])
                return false;
    return true;
}

TEST(FieldBob, EachFieldKeepsItsLinesInItsOwnPictureInTheOrderGiven) {
    const PlanarFormat f = small_format();
    const auto frames = interlaced_frames(f);
    for (const bool top_first : {true, false}) {
        SCOPED_TRACE(top_first ? "top first" : "bottom first");
        FieldBob bob(f, top_first);
        for (int n = 0; n < FRAMES; ++n) {
            const Pictures p = bob_frame(bob, n, frames, f);
            const auto& frame = frames[static_cast<std::size_t>(n)];
            EXPECT_TRUE(keeps_rows(p.earlier, frame, top_first ? 0 : 1)) << "frame " << n;
            EXPECT_TRUE(keeps_rows(p.later, frame, top_first ? 1 : 0)) << "frame " << n;
            // The other lines are made anew: the two pictures differ where the bar moved.
            EXPECT_NE(p.earlier, p.later) << "frame " << n;
        }
    }
}

// Frames out of order, and the last frame first, give the pictures of a run
// in order: the filter starts again from the frame before.
TEST(FieldBob, AFrameOutOfOrderGivesThePicturesOfTheRunInOrder) {
    const PlanarFormat f = small_format();
    const auto frames = interlaced_frames(f);
    std::vector<Pictures> in_order;
    {
        FieldBob bob(f, true);
        for (int n = 0; n < FRAMES; ++n) in_order.push_back(bob_frame(bob, n, frames, f));
    }
    FieldBob bob(f, true);
    for (const int n : {FRAMES - 1, 3, 4, 1, 6, 0, FRAMES - 1}) {
        const Pictures p = bob_frame(bob, n, frames, f);
        EXPECT_EQ(p.earlier, in_order[static_cast<std::size_t>(n)].earlier) << "frame " << n;
        EXPECT_EQ(p.later, in_order[static_cast<std::size_t>(n)].later) << "frame " << n;
    }
}

TEST(FieldBob, AFrameTheVideoCannotGiveIsAnError) {
    const PlanarFormat f = small_format();
    FieldBob bob(f, true);
    std::vector<std::uint8_t> earlier(f.frame_bytes()), later(f.frame_bytes());
    EXPECT_THROW(bob.bob(
                     2, [](int) -> const std::uint8_t* { return nullptr; }, earlier.data(), later.data()),
                 MediaError);
}

}  // namespace
