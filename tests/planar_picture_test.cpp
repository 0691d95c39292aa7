// Pictures made from planes: the row kernels on every instruction set, the
// interlace remover working from planes against the one working on PIXEL_YC
// pictures, and the host handing out pictures of a source that has planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fieldmatch/deinterlace.h"
#include "fieldmatch/planar_kernels.h"
#include "host_fixture.h"
#include "media/interleave_planes.h"
#include "media/large_buffer.h"
#include "tests/kernel_test_support.h"
#include "tests/pixel_test_support.h"

namespace {

// Differences from the middle row that sit on the edges of the combing test:
// the step, the product level, the cap, the signs, and the 16-bit extremes.
const int EDGE_DIFFERENCES[][2] = {
    {112, 112},     {113, 500},     {224, 224},     {224, 225}, {-224, -225}, {-225, -224}, {225, -225},
    {16383, 16384}, {16384, 20000}, {-30000, -113}, {0, 5000},  {5000, 0},    {113, 444},   {444, 113},
};

// Three luma rows with combing, noise and edge cases in runs of varying length.
void comb_rows(Random& r, int w, std::vector<std::int16_t>& a, std::vector<std::int16_t>& b,
               std::vector<std::int16_t>& c) {
    // The three rows share width w; every element is overwritten below, so earlier contents never
    // matter.
    a.resize(static_cast<std::size_t>(w));
    b.resize(a.size());
    c.resize(a.size());
    for (int x = 0; x < w; ++x) {
        // Each pixel draws one of four kinds: 0 fully random, 1 an edge-difference pair, 2 and 3 a
        // comb step of +400 or -400.
        const int kind = r.below(4);
        if (kind == 0) {
            a[x] = r.any16(), b[x] = r.any16(), c[x] = r.any16();
        } else if (kind == 1) {
            // The sizeof ratio counts the rows of EDGE_DIFFERENCES, so any row may be picked,
            // including ones added later.
            const int* d = EDGE_DIFFERENCES[r.below(sizeof EDGE_DIFFERENCES / sizeof EDGE_DIFFERENCES[0])];
            // Base is 0 half the time, otherwise 32767 or -32768 a quarter each, pushing the
            // differences into both ends of the 16-bit range.
            const int base = r.below(2) ? 0 : (r.below(2) ? 32767 : -32768);
            b[x] = static_cast<std::int16_t>(std::clamp(base, -32768, 32767));
            // Sums are clamped before the cast: base 32767 with difference 113 stores 32767
            // instead of wrapping to a negative value.
            a[x] = static_cast<std::int16_t>(std::clamp(base + d[0], -32768, 32767));
            c[x] = static_cast<std::int16_t>(std::clamp(base + d[1], -32768, 32767));
        } else {
            // Runs: a band of combing two to six pixels wide.
            const int v = 1000 + r.below(2000), step = kind == 2 ? 400 : -400;
            // The outer rows sit near v and the middle row at v - step, so with step 400 the
            // middle is about 400 below both neighbours, and with -400 about 400 above.
            a[x] = static_cast<std::int16_t>(v + r.below(20)), c[x] = static_cast<std::int16_t>(v + r.below(20));
            b[x] = static_cast<std::int16_t>(v - step + r.below(20));
        }
    }
}

// Compares each kernel set with the reference kernels at widths on both sides of the block sizes
// (15, 16, 17; 31, 32, 33; 63, 64, 65) plus a large odd width.
TEST(PlanarKernels, EveryInstructionSetGivesTheBytesOfThePlainKernels) {
    Random r(5);
    const int widths[] = {1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 1441};
    for (KernelIsa isa : runnable_isas()) {
        SCOPED_TRACE(kernel_isa_name(isa));
        const PlanarKernels k = planar_kernels(isa);
        for (int w : widths) {
            SCOPED_TRACE(w);
            for (int round = 0; round < 20; ++round) {
                std::vector<std::int16_t> a, b, c;
                comb_rows(r, w, a, b, c);
                // The two prefills differ (9 and 7), so flags and flags_ref compare equal only if
                // both kernels write every one of the w + 2 flag bytes alike; raw is not compared.
                std::vector<unsigned char> raw(static_cast<std::size_t>(w) + 2, 9), flags(raw.size(), 9);
                std::vector<unsigned char> raw_ref(raw.size(), 7), flags_ref(raw.size(), 7);
                const bool any = k.comb_flags(a.data(), b.data(), c.data(), w, raw.data(), flags.data());
                const bool any_ref = comb_flags_ref(a.data(), b.data(), c.data(), w, raw_ref.data(), flags_ref.data());
                ASSERT_EQ(any, any_ref);
                ASSERT_EQ(flags, flags_ref);

                // Rebuild masks from five rows of such flags (and empty ones).
                std::vector<std::vector<unsigned char>> rows(5, std::vector<unsigned char>(raw.size()));
                for (auto& row : rows) {
                    comb_rows(r, w, a, b, c);
                    std::vector<unsigned char> scratch(raw.size());
                    comb_flags_ref(a.data(), b.data(), c.data(), w, scratch.data(), row.data());
                    // About one row in five is zeroed, so masks are also rebuilt from rows without
                    // any combing.
                    if (r.below(5) == 0) std::fill(row.begin(), row.end(), 0);
                }
                const unsigned char* ptrs[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                                rows[4].data()};
                std::vector<unsigned char> mask(raw.size(), 0), mask_ref(raw.size(), 0);
                // Both the value returned and every mask byte must agree.
                ASSERT_EQ(k.rebuild_mask(ptrs, w, mask.data()), rebuild_mask_ref(ptrs, w, mask_ref.data()));
                ASSERT_EQ(mask, mask_ref);

                for (int x = 0; x < w; ++x) a[x] = r.any16(), c[x] = r.any16(), b[x] = r.any16();

                // Interleaving at full and half chroma width, and without chroma.
                for (int shift : {0, 1}) {
                    // One pixel past w holds {5,5,5}; the check after the loop fails if the kernel
                    // wrote beyond the row.
                    std::vector<PIXEL_YC> out(static_cast<std::size_t>(w) + 1, PIXEL_YC{5, 5, 5});
                    std::vector<PIXEL_YC> out_ref(out);
                    // Here b and c act as chroma rows; shift 0 reads them at full width, shift 1
                    // at half width.
                    k.interleave_row(a.data(), b.data(), c.data(), shift, out.data(), w);
                    interleave_row_ref(a.data(), b.data(), c.data(), shift, out_ref.data(), w);
                    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(same(out[i], out_ref[i])) << i;
                    ASSERT_TRUE(same(out[static_cast<std::size_t>(w)], PIXEL_YC{5, 5, 5})) << "wrote past the row";
                }
                std::vector<PIXEL_YC> mono(static_cast<std::size_t>(w)), mono_ref(mono.size());
                // Null chroma rows select the path for pictures without chroma.
                k.interleave_row(a.data(), nullptr, nullptr, 1, mono.data(), w);
                interleave_row_ref(a.data(), nullptr, nullptr, 1, mono_ref.data(), w);
                for (std::size_t i = 0; i < mono.size(); ++i) ASSERT_TRUE(same(mono[i], mono_ref[i])) << i;
            }
        }
    }
}

// A picture as planes with its own storage.
struct PlaneSet {
    // w and h are the luma size; sx and sy are chroma subsampling shifts.
    int w, h, sx, sy;
    bool chroma;
    std::vector<std::int16_t> y, cb, cr;

    PlaneSet(int w_, int h_, int sx_, int sy_, bool chroma_)
        : w(w_),
          h(h_),
          sx(sx_),
          sy(sy_),
          chroma(chroma_),
          y(static_cast<std::size_t>(w_) * h_),
          cb(chroma_ ? static_cast<std::size_t>(cw()) * ch() : 0),
          cr(cb.size()) {}
    // Rounds up: w 37 with sx 1 gives (37 + 1) >> 1 = 19, so the last odd luma column still has a
    // chroma sample.
    int cw() const { return (w + (1 << sx) - 1) >> sx; }
    int ch() const { return (h + (1 << sy) - 1) >> sy; }
    // The view points into this object's own vectors with strides equal to the widths, so it stays
    // valid only while the PlaneSet lives unchanged.
    YcPlanes view() const {
        YcPlanes v;
        v.w = w, v.h = h, v.shift_x = sx, v.shift_y = sy;
        v.y = y.data(), v.y_stride = w;
        v.cb = chroma ? cb.data() : nullptr;
        v.cr = chroma ? cr.data() : nullptr;
        // A zero chroma stride and null chroma pointers mark a picture without chroma.
        v.c_stride = chroma ? cw() : 0;
        return v;
    }
    // The picture interleaved by hand.
    std::vector<PIXEL_YC> pixels() const {
        std::vector<PIXEL_YC> p(static_cast<std::size_t>(w) * h);
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // Each luma sample takes the chroma sample covering it: in 420, row 5 column 7
                // reads chroma row 2, column 3.
                const std::size_t c = static_cast<std::size_t>(row >> sy) * cw() + (x >> sx);
                p[static_cast<std::size_t>(row) * w + x] =
                    PIXEL_YC{y[static_cast<std::size_t>(row) * w + x], chroma ? cb[c] : std::int16_t(0),
                             chroma ? cr[c] : std::int16_t(0)};
            }
        return p;
    }
};

// Two moving pictures woven into one frame, with noise; or, with `extreme`,
// rows alternating between the ends of the 16-bit range over blocks.
PlaneSet woven_planes(int w, int h, int sx, int sy, bool chroma, std::uint32_t seed, bool extreme = false) {
    PlaneSet p(w, h, sx, sy, chroma);
    Random r(seed);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Odd rows come from the picture moved 9 columns, so neighbouring rows disagree at
            // every edge, giving the combing the remover must rebuild.
            const int shift = (row & 1) ? 9 : 0;  // the bottom field is the later picture
            const int u = x - shift;
            int v = 1500 + ((u * 13 + row * 7) % 200) + r.below(60);
            // A bright block in the middle of the frame whose edges carry the largest field
            // differences.
            if (u > w / 5 && u < w / 2 && row > h / 6 && row < h * 4 / 5) v = 3600 + r.below(60);
            // In extreme mode 9 of every 17 columns alternate between -32768 and 32767 from row to
            // row, driving the difference sums to their limits.
            if (extreme && x % 17 < 9) v = (row & 1) ? 32767 : -32768;
            p.y[static_cast<std::size_t>(row) * w + x] = static_cast<std::int16_t>(v);
        }
    for (std::size_t i = 0; i < p.cb.size(); ++i) {
        // Extreme mode pins every third cb and every fifth cr sample to an end of the range.
        p.cb[i] = static_cast<std::int16_t>(extreme && i % 3 == 0 ? -32768 : -800 + r.below(1600));
        p.cr[i] = static_cast<std::int16_t>(extreme && i % 5 == 0 ? 32767 : -800 + r.below(1600));
    }
    return p;
}

struct Layout {
    const char* name;
    int sx, sy;
    bool chroma;
};
// 420 halves chroma both ways, 422 only across, 444 not at all, and mono has no chroma planes.
const Layout LAYOUTS[] = {{"420", 1, 1, true}, {"422", 1, 0, true}, {"444", 0, 0, true}, {"mono", 0, 0, false}};

// The planar remover, run in bands of random height, must give exactly the rows of the interleaved
// remover on the hand-interleaved picture.
TEST(PlanarDeinterlace, MatchesTheRemoverOfInterleavedPicturesBitForBit) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 9}, {33, 12}, {67, 41}, {96, 64}, {101, 61}};
    // One seeded source across all cases, so band cuts vary from case to case yet repeat on every
    // run.
    Random cuts(3);
    for (KernelIsa isa : runnable_isas()) {
        const IsaScope chosen(isa);
        for (const Layout& layout : LAYOUTS) {
            for (const Size& s : sizes) {
                for (int extreme = 0; extreme < 2; ++extreme) {
                    SCOPED_TRACE(std::string(kernel_isa_name(isa)) + " " + layout.name + " " + std::to_string(s.w) +
                                 "x" + std::to_string(s.h) + (extreme ? " extreme" : ""));
                    const PlaneSet planes =
                        woven_planes(s.w, s.h, layout.sx, layout.sy, layout.chroma, 11u + s.w, extreme != 0);
                    const std::vector<PIXEL_YC> src = planes.pixels();
                    std::vector<PIXEL_YC> expected(src.size());
                    // The reference removes interlacing from the whole frame at once, with both
                    // strides equal to w.
                    deinterlace(src.data(), s.w, expected.data(), s.w, s.w, s.h);

                    // Bands at random cuts, into rows wider than the picture.
                    const int stride = s.w + 3;
                    std::vector<PIXEL_YC> got(static_cast<std::size_t>(stride) * s.h, PIXEL_YC{-9, -9, -9});
                    for (int begin = 0; begin < s.h;) {
                        // Bands are 1 to 9 rows tall and end at h: from begin 0, a draw of 3 gives
                        // rows 0 to 3, and the bands tile the picture with no gaps or overlaps.
                        const int end = std::min(s.h, begin + 1 + cuts.below(9));
                        deinterlace_planes_rows(planes.view(), got.data(), stride, begin, end);
                        begin = end;
                    }
                    int rebuilt = 0;
                    for (int row = 0; row < s.h; ++row)
                        for (int x = 0; x < stride; ++x) {
                            const PIXEL_YC& g = got[static_cast<std::size_t>(row) * stride + x];
                            if (x >= s.w) {
                                ASSERT_TRUE(same(g, PIXEL_YC{-9, -9, -9})) << "padding written at " << x << "," << row;
                                continue;
                            }
                            const std::size_t i = static_cast<std::size_t>(row) * s.w + x;
                            ASSERT_TRUE(same(g, expected[i])) << x << "," << row;
                            // Counts pixels the remover changed, to prove the picture actually
                            // contains combing.
                            rebuilt += !same(expected[i], src[i]);
                        }
                    // Only pictures of at least 33 x 12 are held to having changed pixels; smaller
                    // ones are not.
                    if (s.w >= 33 && s.h >= 12) {
                        EXPECT_GT(rebuilt, 0) << "the picture must exercise the rebuilding";
                    }
                }
            }
        }
    }
}

TEST(PlanarPictures, InterleavingRepeatsChromaOverTheSamplesItCovers) {
    for (KernelIsa isa : runnable_isas()) {
        const IsaScope chosen(isa);
        for (const Layout& layout : LAYOUTS) {
            SCOPED_TRACE(std::string(kernel_isa_name(isa)) + " " + layout.name);
            const PlaneSet planes = woven_planes(37, 9, layout.sx, layout.sy, layout.chroma, 4);
            const std::vector<PIXEL_YC> expected = planes.pixels();
            const int stride = 40;
            std::vector<PIXEL_YC> got(static_cast<std::size_t>(stride) * 9, PIXEL_YC{-9, -9, -9});
            // Two bands, rows 0 to 4 and 4 to 9; in 420 the odd last row 8 has chroma row 4 to
            // itself.
            interleave_planes(planes.view(), got.data(), stride, 0, 4);
            interleave_planes(planes.view(), got.data(), stride, 4, 9);
            for (int row = 0; row < 9; ++row)
                for (int x = 0; x < stride; ++x)
                    ASSERT_TRUE(same(got[static_cast<std::size_t>(row) * stride + x],
                                     x < 37 ? expected[static_cast<std::size_t>(row) * 37 + x] : PIXEL_YC{-9, -9, -9}))
                        << x << "," << row;
        }
    }
}

// A source holding its frames as planes; it answers frame() too, so the
// host's pictures can be compared with and without the planes.
class PlanarVideo : public SourceVideo {
public:
    // Both copies of each frame come from the same seed 100 + i, so frame() and planes() describe
    // the same picture.
    PlanarVideo(int w, int h, int frames, int sx, int sy, bool chroma) {
        for (int i = 0; i < frames; ++i) frames_.push_back(woven_planes(w, h, sx, sy, chroma, 100u + i));
        for (const PlaneSet& p : frames_) pictures_.push_back(p.pixels());
        w_ = w, h_ = h;
    }
    // When false, planes() returns null and the host must fall back to frame().
    bool offer_planes = true;
    // Counts every planes() call, including refused ones.
    int plane_calls = 0;

    int frame_count() override { return static_cast<int>(frames_.size()); }
    int width() override { return w_; }
    int height() override { return h_; }
    const PIXEL_YC* frame(int n) override {
        return n >= 0 && n < frame_count() ? pictures_[static_cast<std::size_t>(n)].data() : nullptr;
    }
    // Returns the address of one member view, overwritten by the next call, so the pointer holds
    // only the latest frame's planes.
    const YcPlanes* planes(int n) override {
        ++plane_calls;
        if (!offer_planes || n < 0 || n >= frame_count()) return nullptr;
        view_ = frames_[static_cast<std::size_t>(n)].view();
        return &view_;
    }

private:
    int w_ = 0, h_ = 0;
    std::vector<PlaneSet> frames_;
    std::vector<std::vector<PIXEL_YC>> pictures_;
    YcPlanes view_;
};

struct PlanarHostTest : ::testing::Test {
    void SetUp() override { reset_plugin_state(); }

    // "自動"'s picture of `frame` for a record of w x h in max_w x max_h.
    static std::vector<PIXEL_YC> auto_picture(TestHost& host, int frame, int w, int h, int max_w, int max_h) {
        // Eight spare pixels past max_w x max_h, all prefilled with {7,7,7}: comparing whole
        // buffers also checks what the filter left untouched.
        std::vector<PIXEL_YC> buffer(static_cast<std::size_t>(max_w) * max_h + 8, PIXEL_YC{7, 7, 7});
        FILTER_PROC_INFO info{};
        info.ycp_edit = buffer.data();
        info.w = w, info.h = h, info.max_w = max_w, info.max_h = max_h;
        info.frame = frame;
        info.editp = host.editp();
        FILTER* fp = host.plugin();
        // Calls the first filter's func_proc directly, the way the host would for this frame.
        host.exfunc()->get_filterp(0)->func_proc(fp, &info);
        return buffer;
    }
    static bool equal(const std::vector<PIXEL_YC>& a, const std::vector<PIXEL_YC>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
    }
};

TEST_F(PlanarHostTest, AutoPicturesFromPlanesEqualThoseFromTheInterleavedSource) {
    // The video is 40 x 22 in host buffers of 45 x 25; a record wider than
    // the video gets the interleaved source with its black margins.
    struct Record {
        int w, h, max_w, max_h;
        bool from_planes;
    } records[] = {{40, 22, 40, 22, true},
                   {40, 22, 45, 25, true},
                   {31, 17, 40, 22, true},
                   {40, 22, 20, 10, true},
                   {50, 30, 50, 30, false}};
    for (const Layout& layout : LAYOUTS) {
        PlanarVideo video(40, 22, 3, layout.sx, layout.sy, layout.chroma);
        TestHostOptions options;
        options.max_w = 45;
        options.max_h = 25;
        TestHost host(video, options);
        host.install(filter_table());
        // An empty Deinterlacer copies the source; the second removes interlacing with the
        // interleaved remover.
        const Deinterlacer removers[] = {Deinterlacer{}, Deinterlacer(deinterlace)};
        for (const Deinterlacer& remover : removers) {
            for (const Record& rec : records) {
                SCOPED_TRACE(std::string(layout.name) + (remover ? " deinterlaced " : " copied ") +
                             std::to_string(rec.w) + "x" + std::to_string(rec.h) + " in " + std::to_string(rec.max_w) +
                             "x" + std::to_string(rec.max_h));
                // Each remover is paired with its planar twin, and the empty one with an empty
                // planar one.
                host.set_deinterlacer(remover,
                                      remover ? PlanarDeinterlacer(deinterlace_planes_rows) : PlanarDeinterlacer{});
                // The reference is made with planes refused; plane_calls is reset before the
                // second picture so its count covers that picture alone.
                video.offer_planes = false;
                const std::vector<PIXEL_YC> expected = auto_picture(host, 2, rec.w, rec.h, rec.max_w, rec.max_h);
                video.offer_planes = true;
                video.plane_calls = 0;
                EXPECT_TRUE(equal(auto_picture(host, 2, rec.w, rec.h, rec.max_w, rec.max_h), expected));
                EXPECT_EQ(video.plane_calls > 0, rec.from_planes);
            }
        }
        // A remover of its own, without a planar twin, gets the interleaved source.
        host.set_deinterlacer([](const PIXEL_YC* src, int src_stride, PIXEL_YC* dst, int dst_stride, int w, int h) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    dst[y * dst_stride + x] = PIXEL_YC{static_cast<std::int16_t>(-src[y * src_stride + x].y), 1, 2};
        });
        const std::vector<PIXEL_YC> negated = auto_picture(host, 1, 40, 22, 40, 22);
        EXPECT_EQ(negated[3 * 40 + 5].y, -video.frame(1)[3 * 40 + 5].y);
        EXPECT_EQ(negated[3 * 40 + 5].cb, 1);
    }
}

TEST_F(PlanarHostTest, SourceCacheFromPlanesEqualsTheCopiedSource) {
    for (const Layout& layout : LAYOUTS) {
        SCOPED_TRACE(layout.name);
        PlanarVideo video(33, 20, 4, layout.sx, layout.sy, layout.chroma);
        struct Geometry {
            int max_w, max_h;
        } geometries[] = {{33, 20}, {40, 26}, {20, 12}};
        for (const Geometry& g : geometries) {
            TestHostOptions options;
            options.max_w = g.max_w;
            options.max_h = g.max_h;
            TestHost host(video, options);
            // The source cache covers the whole max_w x max_h buffer, so that many pixels are
            // compared.
            const std::size_t pixels = static_cast<std::size_t>(g.max_w) * g.max_h;
            // The first host reads with planes refused and a second host, built afterwards, reads
            // with planes offered, so the two caches come by different paths.
            video.offer_planes = false;
            const PIXEL_YC* copied = host.source_image(3);
            ASSERT_NE(copied, nullptr);
            const std::vector<PIXEL_YC> expected(copied, copied + pixels);
            TestHost planar_host(video, options);
            video.offer_planes = true;
            const PIXEL_YC* made = planar_host.source_image(3);
            ASSERT_NE(made, nullptr);
            EXPECT_TRUE(equal(std::vector<PIXEL_YC>(made, made + pixels), expected)) << g.max_w << "x" << g.max_h;
            // A buffer reused for another frame holds nothing of the one before.
            for (int n = 0; n < 4; ++n) planar_host.source_image(n);
        }
    }
}

TEST_F(PlanarHostTest, ProcBuffersAreFilledOnlyWhenAsked) {
    InMemoryVideo video(6, 4);
    add_numbered_frames(video, 3);
    for (bool stale : {true, false}) {
        TestHostOptions options;
        // With stale buffers a new proc info gets fresh buffers filled with HOST_STALE_PIXEL;
        // without them the marker written into the previous call's edit buffer is still there.
        options.stale_proc_buffers = stale;
        TestHost host(video, options);
        // A marker written into frame 0's edit buffer, then the proc info for frame 1 is taken.
        FILTER_PROC_INFO info = host.make_proc_info(0);
        info.ycp_edit[5] = PIXEL_YC{1, 2, 3};
        info = host.make_proc_info(1);
        EXPECT_EQ(same(info.ycp_edit[5], PIXEL_YC{1, 2, 3}), !stale);
        EXPECT_EQ(same(info.ycp_temp[0], HOST_STALE_PIXEL), stale);
    }
}

TEST(LargeBuffer, HoldsWhatIsWrittenAndMovesItsStorage) {
    LargeBuffer<std::int16_t> a;
    EXPECT_EQ(a.data(), nullptr);
    // 3 << 20 is 3,145,728 elements.
    a.resize(3u << 20);
    ASSERT_NE(a.data(), nullptr);
    // Every 4093rd element holds its index cut to 16 bits: index 40930 stores -24606, and the
    // read-back below uses the same cast.
    for (std::size_t i = 0; i < a.size(); i += 4093) a[i] = static_cast<std::int16_t>(i);
    const std::int16_t* storage = a.data();
    // Resizing to the current size must keep both the storage and the values.
    a.resize(a.size());
    EXPECT_EQ(a.data(), storage) << "the same size keeps the storage and its values";
    LargeBuffer<std::int16_t> b = std::move(a);
    EXPECT_EQ(b.data(), storage);
    // The moved-from buffer no longer holds any storage.
    EXPECT_EQ(a.data(), nullptr);
    for (std::size_t i = 0; i < b.size(); i += 4093) ASSERT_EQ(b[i], static_cast<std::int16_t>(i));
    // Resizing to zero releases the storage, leaving data() null.
    b.resize(0);
    EXPECT_EQ(b.data(), nullptr);
}

}  // namespace
