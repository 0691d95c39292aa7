// The pictures of varnelo inspect's group view on a recording, whose frames
// are decoded forward from a key frame: whatever order the page asks for
// them in, each is the frame decoded in order, and an edit of a frame's
// field match shows in its picture at once.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "input/y4m_source_video.h"
#include "media/yc_rgb.h"
#include "tests/recording_fixtures.h"
#include "tests/review_support.h"

namespace {

class InspectPicturesTest : public RecordingsTest<InspectPicturesTest> {
public:
    static bool make_recordings(Recordings& recordings) { return recordings.make({"telecined.ts"}); }
};

struct Rgb {
    int w = 0, h = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Rgb& o) const { return w == o.w && h == o.h && bytes == o.bytes; }
};

Rgb decoded_png(const std::string& data) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgb rgb;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.bytes.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.bytes.data(), 0, nullptr)) return Rgb{};
    rgb.w = static_cast<int>(image.width);
    rgb.h = static_cast<int>(image.height);
    return rgb;
}

// The picture of frame n in `view` at full size, as the page gets it.
Rgb picture(const RunningReview& review, int n, const std::string& view) {
    const httplib::Result answer =
        review.get(review.with_token("/frame.png?n=" + std::to_string(n) + "&view=" + view + "&scale=1"));
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << "frame " << n << " " << view << ": " << (answer ? answer->body : "no answer");
        return Rgb{};
    }
    return decoded_png(answer->body);
}

// Frame n as FFmpeg decoded the whole recording in order, in RGB.
Rgb reference_rgb(Y4mSourceVideo& video, int n) {
    const PIXEL_YC* p = video.frame(n);
    Rgb rgb{video.width(), video.height(), {}};
    rgb.bytes.resize(static_cast<std::size_t>(rgb.w) * static_cast<std::size_t>(rgb.h) * 3);
    for (std::size_t i = 0; p && i < static_cast<std::size_t>(rgb.w) * static_cast<std::size_t>(rgb.h); ++i)
        yc_to_rgb(p[i], &rgb.bytes[i * 3]);
    return rgb;
}

// Far jumps back and forth over GOPs of 12, then a group's frames in the
// order a browser's parallel requests may bring them.
const std::vector<int> JUMPING_ORDER = {101, 3, 77, 40, 118, 0, 59, 12, 95, 30, 119, 64, 69, 65, 67, 64, 66, 68, 63};

TEST_F(InspectPicturesTest, PicturesAfterJumpsAreTheFramesDecodedInOrder) {
    RunningReview in_order(path("telecined.ts")), jumping(path("telecined.ts"));
    ASSERT_GT(in_order.port, 0);
    ASSERT_GT(jumping.port, 0);
    Y4mReader reader(path("telecined.ts.y4m"));
    Y4mSourceVideo reference(reader);
    std::vector<int> wanted = JUMPING_ORDER;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::map<int, Rgb> matched_in_order;
    for (int n : wanted) matched_in_order[n] = picture(in_order, n, "matched");

    int differing_neighbours = 0;
    for (int n : JUMPING_ORDER) {
        SCOPED_TRACE(n);
        const Rgb source = picture(jumping, n, "source");
        ASSERT_GT(source.w, 0);
        EXPECT_TRUE(source == reference_rgb(reference, n)) << "the source frame";
        if (n > 0) differing_neighbours += !(source == reference_rgb(reference, n - 1));
        EXPECT_TRUE(picture(jumping, n, "matched") == matched_in_order[n]) << "the frame as the filter sees it";
    }
    EXPECT_GT(differing_neighbours, static_cast<int>(JUMPING_ORDER.size()) / 2) << "the clip moves";
}

TEST_F(InspectPicturesTest, AFieldMatchEditShowsInThePictureAndUndoBringsItBack) {
    RunningReview review(path("telecined.ts"));
    ASSERT_GT(review.port, 0);
    const int n = 62;
    const Rgb before = picture(review, n, "matched"), source = picture(review, n, "source");
    ASSERT_GT(before.w, 0);
    ASSERT_EQ(review.post("/api/edit", R"({"op":"match","frame":62,"letter":"r"})")->status, 200);
    const Rgb rebuilt = picture(review, n, "matched");
    EXPECT_FALSE(rebuilt == before) << "a frame rebuilt from one field is another picture";
    EXPECT_TRUE(picture(review, n, "source") == source) << "the source frame stays";
    ASSERT_EQ(review.post("/api/undo", "")->status, 200);
    EXPECT_TRUE(picture(review, n, "matched") == before);
}

}  // namespace

#endif
