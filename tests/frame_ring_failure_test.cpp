// What a ring reports when a frame cannot be read: the loader's own message,
// or one line naming the file and the frame, and for memory running out the
// picture size and the limits the user could raise.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "input/frame_ring.h"
#include "media/media_error.h"
#include "media/memory_limits.h"

namespace {

struct ThrowingLoader : FrameLoader {
    std::function<void()> fail;
    void load(int, const FramePlanes&) override { fail(); }
};

PlanarFormat small_420() {
    PlanarFormat layout;
    layout.width = 64;
    layout.height = 48;
    return layout;
}

TEST(FrameRingFailure, AFrameThatCannotBeReadIsNamedWithItsCause) {
    const std::string limits = memory_limits_text(process_memory_limits());
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string message;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); },
         "clip.ts: out of memory reading frame 3 with pictures of 64x48 " + limits},
        {"media error", [] { throw MediaError("clip.ts: frame 3 is damaged"); }, "clip.ts: frame 3 is damaged"},
        {"other exception", [] { throw std::runtime_error("disk gone"); },
         "clip.ts: frame 3 cannot be read (disk gone)"},
    };
    for (const Case& c : cases) {
        for (const ReadAhead read_ahead : {ReadAhead{}, ReadAhead{2, 2}}) {
            SCOPED_TRACE(std::string(c.what) + (read_ahead.ahead ? ", read ahead" : ", on demand"));
            ThrowingLoader loader;
            loader.fail = c.fail;
            FrameRing ring(small_420(), 8, read_ahead, loader, loader, "clip.ts");
            EXPECT_EQ(ring.planes(3), nullptr);
            EXPECT_TRUE(ring.failed());
            EXPECT_EQ(ring.error(), c.message);
        }
    }
}

}  // namespace
