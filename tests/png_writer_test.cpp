/*
 * Tests that the PNG writer's files decode in libpng to the same size and RGB bytes, that its
 * failures name the file and leave nothing behind, and that the YC/RGB conversions give known
 * values, clamp, and convert only the visible width of a wider image. read_png uses libpng's
 * simplified API as the independent reader.
 */
#ifdef VARNELO_HAVE_CLI

#include "output/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "media/media_error.h"
#include "media/yc_rgb.h"
#include "tests/media_test_support.h"

namespace {

struct Decoded {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
};

// Reads a PNG back with libpng, as RGB.
Decoded read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "libpng cannot read " << path << ": " << image.message;
        return d;
    }
    // Set after the header is read, so libpng converts whatever the file stores to 8-bit RGB and
    // PNG_IMAGE_SIZE comes to w * h * 3.
    image.format = PNG_FORMAT_RGB;
    d.w = int(image.width);
    d.h = int(image.height);
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means packed rows of width * 3 bytes, matching the layout the writer was
    // given.
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) ADD_FAILURE() << image.message;
    return d;
}

}  // namespace

TEST(PngWriter, WritesAPictureLibpngReadsBackUnchanged) {
    ScratchDir dir;
    struct Case {
        int w, h;
    } cases[] = {{37, 23}, {1, 1}, {640, 3}};
    // Every case writes the same path, so the entries check after the loop shows no side files
    // were left behind.
    for (const Case& c : cases) {
        std::string path = dir.file("picture.png");
        std::vector<std::uint8_t> rgb = pattern_bytes(std::size_t(c.w) * std::size_t(c.h) * 3, std::uint32_t(c.w));
        write_png_rgb(path, rgb.data(), c.w, c.h);
        Decoded d = read_png(path);
        EXPECT_EQ(d.w, c.w);
        EXPECT_EQ(d.h, c.h);
        EXPECT_EQ(d.rgb, rgb);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"picture.png"});
}

TEST(PngWriter, FailuresNameTheFileAndLeaveNothing) {
    ScratchDir dir;
    std::vector<std::uint8_t> rgb(12);
    std::string missing_dir = dir.file("none/picture.png");
    // The parent folder is missing, so the error must name that folder as well as the file.
    expect_media_error<MediaError>([&] { write_png_rgb(missing_dir, rgb.data(), 2, 2); }, missing_dir,
                                   "the folder " + dir.file("none") + " does not exist");
    std::string path = dir.file("empty.png");
    expect_media_error<MediaError>([&] { write_png_rgb(path, rgb.data(), 0, 2); }, path,
                                   "cannot write a 0 x 2 picture");
    EXPECT_TRUE(dir.entries().empty());
}

TEST(YcRgb, KnownColoursAndGreysRoundTrip) {
    struct Case {
        int r, g, b;
        PIXEL_YC yc;
    } cases[] = {{255, 255, 255, {4096, 0, 0}},
                 {0, 0, 0, {0, 0, 0}},
                 {255, 0, 0, {1225, -691, 2048}},
                 {0, 0, 255, {467, 2048, -333}}};
    for (const Case& c : cases) {
        PIXEL_YC yc = rgb_to_yc(c.r, c.g, c.b);
        EXPECT_EQ(yc.y, c.yc.y);
        EXPECT_EQ(yc.cb, c.yc.cb);
        EXPECT_EQ(yc.cr, c.yc.cr);
    }
    // Mixed colours may come back one step off after rounding, while greys below must round-trip
    // exactly.
    for (int r : {0, 255})
        for (int g : {0, 255})
            for (int b : {0, 128, 255}) {
                std::uint8_t back[3];
                yc_to_rgb(rgb_to_yc(r, g, b), back);
                EXPECT_NEAR(back[0], r, 1);
                EXPECT_NEAR(back[1], g, 1);
                EXPECT_NEAR(back[2], b, 1);
            }
    for (int v = 0; v < 256; ++v) {
        std::uint8_t back[3];
        yc_to_rgb(rgb_to_yc(v, v, v), back);
        ASSERT_EQ(back[0], v);
        ASSERT_EQ(back[1], v);
        ASSERT_EQ(back[2], v);
    }
    std::uint8_t high[3], low[3];
    // A luma above white with large chroma clamps every channel to 255, and a negative luma clamps
    // every channel to 0.
    yc_to_rgb(PIXEL_YC{8000, 3000, 3000}, high);
    yc_to_rgb(PIXEL_YC{-2000, 0, 0}, low);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(high[i], 255);
        EXPECT_EQ(low[i], 0);
    }
}

TEST(YcRgb, ConvertsThePictureOfAWiderImage) {
    // Rows are 5 pixels apart but only 3 are converted, giving 3 * 2 * 3 = 18 bytes; img[6] is row
    // 1, column 1, so its red byte is at (1 * 3 + 1) * 3 = 12.
    std::vector<PIXEL_YC> img(5 * 2, PIXEL_YC{-500, 0, 0});
    img[0] = PIXEL_YC{4096, 0, 0};
    img[6] = PIXEL_YC{2048, 0, 0};
    std::vector<std::uint8_t> rgb = yc_image_to_rgb(img.data(), 5, 3, 2);
    ASSERT_EQ(rgb.size(), 18u);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[3], 0);
    EXPECT_EQ(rgb[9 + 3], 128);
}

#endif  // VARNELO_HAVE_CLI
