// Sample conversion through planes and the vector row kernels: every code
// and every 16-bit value converts as the tables say, on every instruction
// set, and planes interleaved give the pixels of the direct conversion.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <vector>

#include "media/interleave_planes.h"
#include "media/yc_convert.h"
#include "platform/kernel_isa.h"
#include "tests/kernel_test_support.h"
#include "tests/media_test_support.h"

namespace {

// A layout with a name for the trace messages.
struct Layout {
    const char* name;
    ChromaLayout chroma;
};
const Layout LAYOUTS[] = {{"420", ChromaLayout::c420},
                          {"422", ChromaLayout::c422},
                          {"444", ChromaLayout::c444},
                          {"mono", ChromaLayout::mono}};

PlanarFormat format(ChromaLayout chroma, int bit_depth, int w, int h) {
    PlanarFormat f;
    f.width = w, f.height = h, f.chroma = chroma, f.bit_depth = bit_depth;
    return f;
}

// Samples holding every code of the depth in every plane, and at 10 bits
// damaged samples above 1023 as well.
std::vector<std::uint8_t> every_code(const PlanarFormat& f) {
    // Bytes that no sample covers keep the pattern.
    std::vector<std::uint8_t> s = pattern_bytes(f.frame_bytes(), 3);
    const std::size_t n = f.frame_bytes() / std::size_t(f.bytes_per_sample());
    for (std::size_t i = 0; i < n; ++i) {
        // 7919 shares no factor with 256 or with 1100 = 4 * 25 * 11. So each 256 or 1100
        // consecutive samples hold every value once, and at 10 bits that includes 1024 to 1099,
        // above the 10-bit maximum.
        const int v = int((i * 7919) % (f.bit_depth > 8 ? 1100 : 256));
        if (f.bit_depth > 8) {
            s[2 * i] = std::uint8_t(v);
            // Two bytes per sample, low byte first.
            s[2 * i + 1] = std::uint8_t(v >> 8);
        } else {
            s[i] = std::uint8_t(v);
        }
    }
    return s;
}

// The frame's planes converted with samples_to_yc_plane, as planes.
struct Converted {
    // One buffer per plane; monochrome uses only planes[0].
    std::vector<std::int16_t> planes[3];
    // Points into planes, so it is valid only while those buffers are.
    YcPlanes view;
};
Converted to_planes(const PlanarFormat& f, const std::vector<std::uint8_t>& samples, int cut) {
    Converted c;
    for (int p = 0; p < f.plane_count(); ++p) {
        // Prefilled with -7 so that rows neither range writes differ from the direct conversion.
        c.planes[p].assign(std::size_t(f.plane_width(p)) * std::size_t(f.plane_height(p)), -7);
        // In two row ranges, as bands of threads convert them.
        const int split = std::min(cut, f.plane_height(p));
        samples_to_yc_plane(f, p, samples.data(), c.planes[p].data(), 0, split);
        samples_to_yc_plane(f, p, samples.data(), c.planes[p].data(), split, f.plane_height(p));
    }
    c.view.w = f.width, c.view.h = f.height;
    c.view.shift_x = f.chroma_shift_x(), c.view.shift_y = f.chroma_shift_y();
    c.view.y = c.planes[0].data(), c.view.y_stride = f.width;
    // Only three-plane formats get chroma pointers; monochrome leaves them as the view holds them.
    if (f.plane_count() == 3) {
        c.view.cb = c.planes[1].data(), c.view.cr = c.planes[2].data(), c.view.c_stride = f.plane_width(1);
    }
    return c;
}

// The widths lie on both sides of 16 and 32, leaving tails of several lengths after whole vectors.
TEST(YcPlanesConvert, PlanesInterleavedGiveThePixelsOfTheDirectConversion) {
    const int widths[] = {1, 15, 16, 17, 33, 97};
    for (KernelIsa isa : runnable_isas()) {
        // Each instruction set the machine can run is selected in turn for the conversions below.
        ASSERT_TRUE(set_kernel_isa(isa));
        for (const Layout& layout : LAYOUTS) {
            for (int depth : {8, 10}) {
                for (int w : widths) {
                    SCOPED_TRACE(std::string(kernel_isa_name(isa)) + " " + layout.name + " " + std::to_string(depth) +
                                 "-bit, width " + std::to_string(w));
                    const PlanarFormat f = format(layout.chroma, depth, w, 11);
                    const std::vector<std::uint8_t> samples = every_code(f);
                    std::vector<PIXEL_YC> direct(std::size_t(w) * 11);
                    planes_to_yc(f, samples.data(), direct.data(), w, 0, 11);
                    const Converted c = to_planes(f, samples, 5);
                    std::vector<PIXEL_YC> interleaved(direct.size(), PIXEL_YC{-7, -7, -7});
                    interleave_planes(c.view, interleaved.data(), w, 0, 11);
                    for (std::size_t i = 0; i < direct.size(); ++i) {
                        ASSERT_EQ(interleaved[i].y, direct[i].y) << i;
                        ASSERT_EQ(interleaved[i].cb, direct[i].cb) << i;
                        ASSERT_EQ(interleaved[i].cr, direct[i].cr) << i;
                    }
                }
            }
        }
    }
    // Leaves the selection reset after the loop instead of on the last instruction set tried.
    reset_kernel_isa();
}

TEST(YcPlanesConvert, EveryCodeConvertsAsTheScaleSays) {
    for (KernelIsa isa : runnable_isas()) {
        ASSERT_TRUE(set_kernel_isa(isa));
        for (int depth : {8, 10}) {
            SCOPED_TRACE(std::string(kernel_isa_name(isa)) + " " + std::to_string(depth) + "-bit");
            // One row of every code in order (and damaged codes at 10 bits), 4:4:4.
            const int codes = depth > 8 ? 1100 : 256;
            const PlanarFormat f = format(ChromaLayout::c444, depth, codes, 1);
            std::vector<std::uint8_t> samples(f.frame_bytes());
            for (int p = 0; p < 3; ++p)
                for (int v = 0; v < codes; ++v) {
                    // Sample v of plane p, at bytes_per_sample bytes per sample.
                    std::uint8_t* s = samples.data() + f.plane_offset(p) + std::size_t(v) * f.bytes_per_sample();
                    s[0] = std::uint8_t(v);
                    if (depth > 8) s[1] = std::uint8_t(v >> 8);
                }
            // With a height of 1 the second range of to_planes is empty.
            const Converted c = to_planes(f, samples, 1);
            for (int v = 0; v < codes; ++v) {
                // Samples above 1023 are expected to convert as 1023, e.g. 1099 gives
                // luma_to_yc(1023, 10) = 4484.
                const int code = std::min(v, (1 << depth) - 1);
                ASSERT_EQ(c.planes[0][std::size_t(v)], luma_to_yc(code, depth)) << v;
                ASSERT_EQ(c.planes[1][std::size_t(v)], chroma_to_yc(code, depth)) << v;
                ASSERT_EQ(c.planes[2][std::size_t(v)], chroma_to_yc(code, depth)) << v;
            }
        }
    }
    reset_kernel_isa();
}

TEST(YcPlanesConvert, EverySixteenBitValueComesBackAsTheTablesSay) {
    // Rows of 257 pixels (a tail past the vectors) through all 65536 values,
    // y, cb and cr each in another order.
    const int w = 257, h = 256;
    // 257 * 256 = 65792 pixels, more than the 65536 values. Since 40503 is odd and 7 is odd, each
    // channel takes every 16-bit value within any 65536 consecutive pixels.
    std::vector<PIXEL_YC> image(std::size_t(w) * h);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = PIXEL_YC{std::int16_t(std::uint16_t(i)), std::int16_t(std::uint16_t(i * 40503u)),
                            std::int16_t(std::uint16_t(i * 7u + 12345u))};
    for (const Layout& layout : LAYOUTS) {
        for (int depth : {8, 10}) {
            SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(depth) + "-bit");
            const PlanarFormat f = format(layout.chroma, depth, w, h);
            // The reference instruction set gives the bytes every other set must match.
            ASSERT_TRUE(set_kernel_isa(KernelIsa::reference));
            std::vector<std::uint8_t> expected(f.frame_bytes(), 0xA5);
            yc_to_planes(f, image.data(), w, expected.data(), 0, h);
            for (KernelIsa isa : runnable_isas()) {
                ASSERT_TRUE(set_kernel_isa(isa));
                std::vector<std::uint8_t> got(f.frame_bytes(), 0x5A);
                // Split at row 100, so that the vector kernels must also agree when converting two
                // ranges.
                yc_to_planes(f, image.data(), w, got.data(), 0, 100);
                yc_to_planes(f, image.data(), w, got.data(), 100, h);
                ASSERT_TRUE(got == expected) << kernel_isa_name(isa);
            }
            // The tables themselves follow the scale.
            for (std::size_t i = 0; i < std::size_t(w); ++i) {
                const std::uint8_t* s = expected.data() + i * f.bytes_per_sample();
                const int code = depth > 8 ? s[0] | (s[1] << 8) : s[0];
                ASSERT_EQ(code, yc_to_luma(image[i].y, depth)) << i;
            }
        }
    }
    reset_kernel_isa();
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
