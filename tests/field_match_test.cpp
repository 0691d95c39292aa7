// The field matcher behind "自動": its choice on small clips (the frame's own
// fields, the previous or the next frame's, an orphan field), exact film
// pictures back from lossless telecine in every layout, progressive pictures
// built to look combed left bit for bit, the decision rule on its measures,
// field order detection, and its kernels on every instruction set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/hash_mix.h"
#include "fieldmatch/field_match.h"
#include "fieldmatch/field_matcher.h"
#include "fieldmatch/field_order_detection.h"
#include "fieldmatch/match_decision.h"
#include "fieldmatch/planar_kernels.h"
#include "media/interleave_planes.h"
#include "tests/host_fixture.h"
#include "tests/kernel_test_support.h"
#include "tests/pixel_test_support.h"
#include "tests/telecine_support.h"
#include "tests/test_host.h"

#ifdef VARNELO_HAVE_CLI
#include "input/y4m_reader.h"
#include "input/y4m_source_video.h"
#include "tests/media_test_support.h"
#endif

namespace {

// Pixels where two w x h pictures differ.
int differing(const std::vector<PIXEL_YC>& a, const std::vector<PIXEL_YC>& b) {
    int n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += !same(a[i], b[i]);
    return n + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

// A frame as planes of the editor's values.
struct Planes {
    std::vector<std::int16_t> y, cb, cr;
    YcPlanes view;
    Planes(const PlanarFormat& f, const std::vector<std::uint8_t>& samples) {
        std::vector<std::int16_t>* out[3] = {&y, &cb, &cr};
        for (int plane = 0; plane < f.plane_count(); ++plane) {
            out[plane]->resize(static_cast<std::size_t>(f.plane_width(plane)) * f.plane_height(plane));
            samples_to_yc_plane(f, plane, samples.data(), out[plane]->data(), 0, f.plane_height(plane));
        }
        const bool chroma = f.plane_count() == 3;
        view = YcPlanes{f.width,
                        f.height,
                        f.chroma_shift_x(),
                        f.chroma_shift_y(),
                        y.data(),
                        f.width,
                        chroma ? cb.data() : nullptr,
                        chroma ? cr.data() : nullptr,
                        chroma ? f.plane_width(1) : 0};
    }
};

PlanarFormat format_444(int w, int h) {
    PlanarFormat f;
    f.width = w;
    f.height = h;
    f.chroma = ChromaLayout::c444;
    return f;
}

// ---------------------------------------------------------------------------
// The choice on small clips.

// Frames given by the film pictures of their even and odd rows.
struct WovenFrame {
    int even, odd;
};

struct ChoiceCase {
    const char* name;
    WovenFrame frames[3];  // n - 1, n, n + 1; even < 0: no such frame
    int kept_parity;
    FieldMatch match;
    bool rebuilt;
    int picture;  // the film picture the result is, -1 for a rebuilt one
};

TEST(FieldMatch, ChoosesTheWeaveOfOnePictureOrRebuildsAnOrphan) {
    const ChoiceCase cases[] = {
        {"own fields", {{0, 0}, {1, 1}, {2, 2}}, 0, FieldMatch::current, false, 1},
        {"first of a clip", {{-1, -1}, {0, 0}, {1, 1}}, 0, FieldMatch::current, false, 0},
        {"previous", {{1, 1}, {1, 2}, {2, 3}}, 0, FieldMatch::previous, false, 1},
        {"previous, bottom kept", {{1, 1}, {2, 1}, {3, 2}}, 1, FieldMatch::previous, false, 1},
        {"next", {{0, 0}, {1, 0}, {2, 1}}, 0, FieldMatch::next, false, 1},
        {"next, last of the picture", {{0, 0}, {1, 3}, {4, 1}}, 0, FieldMatch::next, false, 1},
        {"orphan", {{0, 0}, {2, 5}, {7, 7}}, 0, FieldMatch::current, true, -1},
    };
    const PlanarFormat f = format_444(96, 64);
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Planes>> frames;
        FrameTrio trio;
        trio.w = f.width;
        trio.h = f.height;
        for (int i = 0; i < 3; ++i) {
            if (c.frames[i].even < 0) continue;
            frames.push_back(std::make_unique<Planes>(f, woven_samples(f, c.frames[i].even, c.frames[i].odd)));
            trio.frame[i] = &frames.back()->view;
        }
        const MatchResult r = match_frame(trio, c.kept_parity);
        if (!c.rebuilt) {
            EXPECT_EQ(static_cast<char>(r.match), static_cast<char>(c.match));
        }
        EXPECT_EQ(r.rebuilt, c.rebuilt);
        std::vector<PIXEL_YC> out(static_cast<std::size_t>(f.width) * f.height, PIXEL_YC{-1, -1, -1});
        write_matched_picture(trio, c.kept_parity, r, out.data(), f.width);
        if (c.picture >= 0) {
            EXPECT_EQ(differing(out, film_picture(f, c.picture)), 0);
            continue;
        }
        // Rebuilt: the kept lines are those of the kept field's picture, and
        // the other lines no longer show the other picture where it moved.
        const int kept_picture = c.kept_parity ? c.frames[1].odd : c.frames[1].even;
        const std::vector<PIXEL_YC> kept = film_picture(f, kept_picture), own = film_picture(f, c.frames[1].odd);
        int kept_changed = 0, rebuilt_pixels = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * f.width + x;
                if ((y & 1) == c.kept_parity)
                    kept_changed += !same(out[i], kept[i]);
                else
                    rebuilt_pixels += !same(out[i], own[i]);
            }
        EXPECT_EQ(kept_changed, 0);
        EXPECT_GT(rebuilt_pixels, f.width * f.height / 20);
    }
}

// Grain of its own in every frame over a still, rough texture, and a small
// bar moving two pixels a picture: the comb energies of the three weaves lie
// within the grain of each other and no field difference stands out, so the
// call is close and falls on the frame's own fields, which comb where the
// bar moved.  The weave with the frame before has the bar's picture in both
// fields: it does not comb, and it is taken instead of a rebuild.
std::vector<std::uint8_t> grainy_bar_samples(const PlanarFormat& f, int frame, int even, int odd) {
    std::vector<std::uint8_t> samples(f.frame_bytes(), 128);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int picture = (y & 1) ? odd : even;
            const std::uint32_t at = static_cast<std::uint32_t>(y * f.width + x);
            const int texture = static_cast<int>(hash_mix(at * 7919u) & 63);
            const int grain =
                static_cast<int>(hash_mix(at * 31u + static_cast<std::uint32_t>(frame) * 104729u) % 13) - 6;
            const bool bar = y >= 16 && y < 48 && x >= 40 + 2 * picture && x < 52 + 2 * picture;
            samples[static_cast<std::size_t>(y) * f.width + x] =
                static_cast<std::uint8_t>(bar ? 230 : 60 + texture + grain);
        }
    return samples;
}

TEST(FieldMatch, AWeaveThatDoesNotCombWinsOverARebuild) {
    const PlanarFormat f = format_444(128, 64);
    const WovenFrame pictures[3] = {{1, 1}, {1, 2}, {2, 3}};
    std::vector<std::unique_ptr<Planes>> frames;
    FrameTrio trio;
    trio.w = f.width;
    trio.h = f.height;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(std::make_unique<Planes>(f, grainy_bar_samples(f, i, pictures[i].even, pictures[i].odd)));
        trio.frame[i] = &frames.back()->view;
    }
    const MatchResult r = match_frame(trio, 0);
    EXPECT_EQ(static_cast<char>(r.match), 'p');
    EXPECT_FALSE(r.rebuilt);
}

// A picture of one colour per field, its luma shaded left to right: a weave of
// two of them combs everywhere in every plane, and a field rebuilt from its
// neighbours' lines is the kept picture exactly.
int flat_code(int plane, int x, int picture) {
    static const int BASE[3][8] = {
        {40, 0, 90, 0, 0, 165, 0, 215}, {100, 0, 60, 0, 0, 200, 0, 128}, {150, 0, 200, 0, 0, 50, 0, 90}};
    return BASE[plane][picture] + (plane == 0 ? (x * 3) % 20 : 0);
}

std::vector<std::uint8_t> flat_woven_samples(const PlanarFormat& f, int even, int odd) {
    std::vector<std::uint8_t> samples(f.frame_bytes());
    for (int plane = 0; plane < f.plane_count(); ++plane) {
        const int sx = plane ? f.chroma_shift_x() : 0;
        for (int r = 0; r < f.plane_height(plane); ++r)
            for (int c = 0; c < f.plane_width(plane); ++c)
                samples[f.plane_offset(plane) + static_cast<std::size_t>(r) * f.plane_width(plane) + c] =
                    static_cast<std::uint8_t>(flat_code(plane, c << sx, (r & 1) ? odd : even));
    }
    return samples;
}

// An orphan field whose picture differs from the kept one in every plane:
// the frame rebuilt is the kept picture in chroma as in luma, in every
// layout (subsampled chroma rows alternate fields every second line, so the
// chroma of kept lines is rebuilt too), keeping either field.
TEST(FieldMatch, ARebuiltFrameIsTheKeptPictureInEveryPlane) {
    struct Case {
        const char* name;
        ChromaLayout chroma;
        int kept_parity;
    } cases[] = {{"420 top kept", ChromaLayout::c420, 0},
                 {"420 bottom kept", ChromaLayout::c420, 1},
                 {"422 top kept", ChromaLayout::c422, 0},
                 {"444 bottom kept", ChromaLayout::c444, 1}};
    for (const Case& c : cases)
        for (KernelIsa isa : runnable_isas()) {
            SCOPED_TRACE(std::string(c.name) + " " + kernel_isa_name(isa));
            const IsaScope chosen(isa);
            PlanarFormat f = format_444(96, 64);
            f.chroma = c.chroma;
            const WovenFrame pictures[3] = {{0, 0}, {2, 5}, {7, 7}};
            std::vector<std::unique_ptr<Planes>> frames;
            FrameTrio trio;
            trio.w = f.width;
            trio.h = f.height;
            for (int i = 0; i < 3; ++i) {
                const WovenFrame p = pictures[i];
                frames.push_back(std::make_unique<Planes>(
                    f, c.kept_parity ? flat_woven_samples(f, p.odd, p.even) : flat_woven_samples(f, p.even, p.odd)));
                trio.frame[i] = &frames.back()->view;
            }
            const MatchResult r = match_frame(trio, c.kept_parity);
            ASSERT_TRUE(r.rebuilt);
            std::vector<PIXEL_YC> out(static_cast<std::size_t>(f.width) * f.height, PIXEL_YC{-1, -1, -1});
            write_matched_picture(trio, c.kept_parity, r, out.data(), f.width);
            const std::vector<std::uint8_t> kept_samples = flat_woven_samples(f, 2, 2);
            std::vector<PIXEL_YC> kept(out.size());
            planes_to_yc(f, kept_samples.data(), kept.data(), f.width, 0, f.height);
            int luma_off = 0, chroma_off = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                luma_off += out[i].y != kept[i].y;
                chroma_off += out[i].cb != kept[i].cb || out[i].cr != kept[i].cr;
            }
            EXPECT_EQ(luma_off, 0);
            EXPECT_EQ(chroma_off, 0);
        }
}

// A frame whose even rows show film picture `even` and odd rows `odd`, as
// the editor's pixels.
std::vector<PIXEL_YC> woven_picture(const PlanarFormat& f, int even, int odd) {
    const std::vector<std::uint8_t> samples = woven_samples(f, even, odd);
    std::vector<PIXEL_YC> picture(static_cast<std::size_t>(f.width) * f.height);
    planes_to_yc(f, samples.data(), picture.data(), f.width, 0, f.height);
    return picture;
}

// The picture "自動" makes of frame n for a record of w x h (0 x 0: the
// host's own record).
std::vector<PIXEL_YC> auto_picture(TestHost& host, int n, int w = 0, int h = 0) {
    host.make_current();
    FILTER* remover = host.exfunc()->get_filterp(0);
    FILTER_PROC_INFO info = host.make_proc_info(n);
    if (w > 0 && h > 0) info.w = w, info.h = h;
    remover->func_proc(remover, &info);
    std::vector<PIXEL_YC> picture;
    for (int y = 0; y < info.h; ++y)
        picture.insert(picture.end(), info.ycp_edit + static_cast<std::ptrdiff_t>(y) * info.max_w,
                       info.ycp_edit + static_cast<std::ptrdiff_t>(y) * info.max_w + info.w);
    return picture;
}

// Every frame of this clip is rebuilt, and frame 2 is woven with its own
// other field, which the top rows alone would take from frame 1.  A frame
// asked for again is the picture a matcher that never saw it makes for the
// size asked, also once the frames rebuilt after it have pushed it out of
// those kept.
TEST(FieldMatch, RebuiltFramesAskedForAgainAreTheSamePictures) {
    const PlanarFormat f = format_444(64, 32);
    const int frames = static_cast<int>(REBUILT_FRAMES_KEPT) + 8, top_rows = 16, n = 2;
    // Top rows: interlaced video, except that the first field of frame n
    // shows the picture of the second field of frame n - 1.  Bottom rows: a
    // smooth picture whose level jumps from frame to frame.
    InMemoryVideo video(f.width, f.height);
    for (int k = 0; k < frames; ++k) {
        std::vector<PIXEL_YC> frame =
            k == n ? woven_picture(f, 2 * n + 105, 0) : woven_picture(f, 2 * k + 100, 2 * k + 107);
        for (int y = top_rows; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                frame[static_cast<std::size_t>(y) * f.width + x] =
                    PIXEL_YC{static_cast<std::int16_t>((k & 1 ? 3000 : 1000) + 8 * y + x), 0, 0};
        video.add_frame(frame);
    }
    struct Size {
        int w, h;
        char match;
    } sizes[] = {{f.width, f.height, 'r'}, {f.width, top_rows, 'p'}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        TestHost fresh(video);
        fresh.use_field_matcher(FieldOrder::top_first);
        const std::vector<PIXEL_YC> expected = auto_picture(fresh, n, s.w, s.h);
        ASSERT_EQ(fresh.auto_match(n), s.match);

        TestHost host(video);
        host.use_field_matcher(FieldOrder::top_first);
        auto_picture(host, n, f.width, f.height);
        ASSERT_EQ(host.auto_match(n), 'r');
        EXPECT_EQ(differing(auto_picture(host, n, s.w, s.h), expected), 0) << "asked for again";
        for (int k = n + 1; k < frames; ++k) {
            auto_picture(host, k, f.width, f.height);
            ASSERT_EQ(host.auto_match(k), 'r') << "frame " << k;
        }
        EXPECT_EQ(differing(auto_picture(host, n, s.w, s.h), expected), 0) << "after the frames kept moved on";
    }
}

// ---------------------------------------------------------------------------
// Progressive pictures that look combed: every frame its own picture.

constexpr double CODE = 4096.0 / 219.0;  // one 8-bit code in the editor's scale

// A picture with fine horizontal detail moving two pixels a picture to the
// right: lines on every third row, single lines one pixel high, a letter of
// one-pixel strokes, sharp horizontal edges on even and odd rows, grain of
// three codes; above them a still band of lines on every other row.
std::vector<PIXEL_YC> detailed_picture(int w, int h, int p) {
    std::vector<PIXEL_YC> picture(static_cast<std::size_t>(w) * h);
    std::uint32_t noise = hash_mix(static_cast<std::uint32_t>(p) * 977u + 5u);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x - 2 * p;
            double v = 1400 + 600 * std::sin(u * 0.31) + 8 * y;
            if (y >= 4 && y < 12) v = (y & 1) ? 2800 : 1200;  // still band, period two
            if (y >= 16 && y < 34 && y % 3 == 0) v += 900;    // lines every third row
            if (y == 37 || y == 44) v += 1500;                // single lines
            if (y >= 48) v += ((u >> 3) & 1) ? 1300 : 0;      // edges at rows 48 and below
            if (y == 55) v -= 1000;
            const int lx = ((u % 40) + 40) % 40 - 10, ly = y - 38;  // a letter E
            if (lx >= 0 && lx < 6 && ly >= 0 && ly < 9 && (lx == 0 || ly == 0 || ly == 4 || ly == 8)) v = 3900;
            if (y < 4 || y >= 12) {
                noise = noise * 1664525u + 1013904223u;
                v += 3 * CODE * ((static_cast<int>(noise >> 24) & 63) - 31.5) / 31.5;
            }
            picture[static_cast<std::size_t>(y) * w + x] =
                PIXEL_YC{static_cast<std::int16_t>(std::lround(v)), static_cast<std::int16_t>(200 * std::sin(u * 0.1)),
                         static_cast<std::int16_t>(-150 + y)};
        }
    return picture;
}

// Frames 0 .. frames - 1 of the telecine of those pictures, top field first.
void add_telecine_of_detailed_pictures(InMemoryVideo& video, int frames) {
    const int w = video.width(), h = video.height();
    for (int k = 0; k < frames; ++k) {
        const TelecineFields t = telecine_fields(k);
        std::vector<PIXEL_YC> frame = detailed_picture(w, h, t.first);
        const std::vector<PIXEL_YC> second = detailed_picture(w, h, t.second);
        for (int y = 1; y < h; y += 2)
            std::copy(second.begin() + y * w, second.begin() + (y + 1) * w, frame.begin() + y * w);
        video.add_frame(frame);
    }
}

TEST(FieldMatch, ProgressivePicturesBuiltToLookCombedPassBitForBit) {
    const int w = 128, h = 64, frames = 24;
    InMemoryVideo video(w, h);
    for (int p = 0; p < frames; ++p) video.add_frame(detailed_picture(w, h, p));
    for (FieldOrder order : {FieldOrder::unknown, FieldOrder::top_first, FieldOrder::bottom_first}) {
        SCOPED_TRACE(field_order_text(order));
        TestHost host(video);
        host.use_field_matcher(order);
        for (int n = 0; n < frames; ++n) {
            EXPECT_EQ(differing(auto_picture(host, n), video.picture(n)), 0) << "frame " << n;
            EXPECT_EQ(host.auto_match(n), 'c') << "frame " << n;
        }
        ASSERT_TRUE(host.field_order_choice());
        if (order == FieldOrder::unknown) {
            EXPECT_EQ(host.field_order_choice()->order, FieldOrder::progressive);
        }
    }
}

// The same pictures telecined: every frame comes back as its first field's
// picture, through a source without planes.
TEST(FieldMatch, TelecineOfDetailedPicturesComesBackExactly) {
    const int w = 128, h = 64, frames = 30;
    InMemoryVideo video(w, h);
    add_telecine_of_detailed_pictures(video, frames);
    TestHost host(video);
    host.use_field_matcher(FieldOrder::top_first);
    for (int n = 0; n < frames; ++n)
        EXPECT_EQ(differing(auto_picture(host, n), detailed_picture(w, h, telecine_fields(n).first)), 0)
            << "frame " << n;
    EXPECT_EQ(host.auto_match(2), 'p');
    EXPECT_EQ(host.auto_match(3), 'p');
    EXPECT_EQ(host.auto_match(4), 'c');
}

// The detailed pictures moving for eight pictures, then still with grain of
// two codes of their own; every frame then gets noise of four codes of its
// own, as compression leaves it (the still band of lines on every other
// row excepted: moving, it would be combing).  In the still stretch neither the comb nor
// the fields' repetitions tell the weaves apart: the matches follow the
// cadence the moving frames set, five frames before.
TEST(FieldMatch, AStillStretchFollowsTheCadenceOfTheFramesBefore) {
    const int w = 128, h = 64, frames = 30, moving_pictures = 8;
    const std::size_t BAND_END = 12;  // the still band of lines on every other row stays clean
    auto picture = [&](int p) {
        std::vector<PIXEL_YC> pixels = detailed_picture(w, h, std::min(p, moving_pictures));
        std::uint32_t grain = hash_mix(static_cast<std::uint32_t>(p) * 7919u + 11u);
        if (p > moving_pictures)
            for (std::size_t i = BAND_END * static_cast<std::size_t>(w); i < pixels.size(); ++i) {
                grain = grain * 1664525u + 1013904223u;
                pixels[i].y = static_cast<std::int16_t>(pixels[i].y + CODE * ((static_cast<int>(grain >> 24) % 5) - 2));
            }
        return pixels;
    };
    InMemoryVideo video(w, h);
    for (int k = 0; k < frames; ++k) {
        const TelecineFields t = telecine_fields(k);
        std::vector<PIXEL_YC> frame = picture(t.first);
        const std::vector<PIXEL_YC> second = picture(t.second);
        for (int y = 1; y < h; y += 2)
            std::copy(second.begin() + y * w, second.begin() + (y + 1) * w, frame.begin() + y * w);
        std::uint32_t noise = hash_mix(static_cast<std::uint32_t>(k) * 104729u + 3u);
        for (std::size_t i = BAND_END * static_cast<std::size_t>(w); i < frame.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            frame[i].y = static_cast<std::int16_t>(frame[i].y + CODE * ((static_cast<int>(noise >> 24) % 9) - 4));
        }
        video.add_frame(frame);
    }
    TestHost host(video);
    host.use_field_matcher(FieldOrder::top_first);
    for (int n = 0; n < frames; ++n) {
        auto_picture(host, n);
        const TelecineFields t = telecine_fields(n);
        EXPECT_EQ(host.auto_match(n), t.first == t.second ? 'c' : 'p') << "frame " << n;
    }
}

// What the editor shows with the filter on is the matched picture.
TEST(FieldMatch, TheFilterShowsTheMatchedPicture) {
    reset_plugin_state();
    const int w = 128, h = 64, frames = 15;
    InMemoryVideo video(w, h);
    add_telecine_of_detailed_pictures(video, frames);
    TestHost host(video);
    host.use_field_matcher();
    host.install(GetFilterTable());
    host.send_message(WM_FILTER_FILE_OPEN);
    for (int n : {7, 8, 2, 3}) {
        const LargeBuffer<PIXEL_YC>& shown = host.proc_frame(n);
        EXPECT_EQ(differing(std::vector<PIXEL_YC>(shown.data(), shown.data() + w * h),
                            detailed_picture(w, h, telecine_fields(n).first)),
                  0)
            << "frame " << n;
    }
    reset_plugin_state();
}

// ---------------------------------------------------------------------------
// The decision rule on its measures.

struct DecisionCase {
    const char* name;
    bool previous, next;                   // neighbours that exist
    std::uint64_t comb_c, comb_p, comb_n;  // comb energy of each weave
    std::uint64_t kept_prev, kept_next, other_prev, other_next;
    FieldMatch match;
    bool contradicted;
    int stretch = -1;  // the candidate of the match five frames before
};

TEST(MatchDecision, CombDecidesClearCallsAndTheFieldsRepetitionsCloseOnes) {
    const std::uint64_t far = 5'000'000, repeat = 1'000'000;
    const DecisionCase cases[] = {
        {"own fields comb least", true, true, 100'000, 900'000, 900'000, far, far, far, far, FieldMatch::current,
         false},
        {"previous combs least", true, true, 900'000, 100'000, 950'000, far, far, far, far, FieldMatch::previous,
         false},
        {"next combs least", true, true, 900'000, 950'000, 100'000, far, far, far, far, FieldMatch::next, false},
        {"close call keeps own fields", true, true, 105'000, 100'000, 900'000, far, far, far, far, FieldMatch::current,
         false},
        {"kept field repeats the previous", true, true, 100'000, 120'000, 900'000, repeat, far, far, far,
         FieldMatch::previous, false},
        {"other field repeats in the next", true, true, 100'000, 120'000, 900'000, far, far, far, repeat,
         FieldMatch::previous, false},
        {"other field repeats the previous", true, true, 120'000, 100'000, 900'000, far, far, repeat, far,
         FieldMatch::current, false},
        {"kept field repeats in the next", true, true, 120'000, 100'000, 900'000, far, repeat, far, far,
         FieldMatch::current, false},
        {"repetition against clear combing", true, true, 100'000, 900'000, 950'000, repeat, far, far, far,
         FieldMatch::current, true},
        {"a repeat must stand below every other", true, true, 105'000, 100'000, 900'000, 2'600'000, far, 5'000'000,
         5'000'000, FieldMatch::current, false},
        {"no previous frame", false, true, 100'000, 0, 900'000, 0, far, 0, repeat, FieldMatch::current, false},
        {"still: every difference zero", true, true, 0, 0, 0, 0, 0, 0, 0, FieldMatch::current, false},
        // The match five frames before settles a close call, nothing more.
        {"close call follows the stretch", true, true, 100'000, 105'000, 900'000, far, far, far, far,
         FieldMatch::previous, false, 1},
        {"still, stretch says next", true, true, 0, 0, 0, 0, 0, 0, 0, FieldMatch::next, false, 2},
        {"the stretch's weave combs clearly more", true, true, 100'000, 900'000, 950'000, far, far, far, far,
         FieldMatch::current, false, 1},
        {"a clear comb winner over the stretch", true, true, 900'000, 100'000, 950'000, far, far, far, far,
         FieldMatch::previous, false, 0},
        {"the fields' repetitions over the stretch", true, true, 100'000, 120'000, 900'000, repeat, far, far, far,
         FieldMatch::previous, false, 2},
    };
    for (const DecisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        MatchMeasures m;
        m.available[0] = true;
        m.available[1] = c.previous;
        m.available[2] = c.next;
        m.comb[0] = c.comb_c, m.comb[1] = c.comb_p, m.comb[2] = c.comb_n;
        m.kept_to_previous = c.kept_prev, m.kept_to_next = c.kept_next;
        m.other_to_previous = c.other_prev, m.other_to_next = c.other_next;
        m.other_pixels = 100'000;
        const MatchDecision d = decide_field_match(m, c.stretch);
        EXPECT_EQ(static_cast<char>(d.match), static_cast<char>(c.match));
        EXPECT_EQ(d.cadence_contradicted, c.contradicted);
    }
}

// ---------------------------------------------------------------------------
// Field order detection.

// A clip of planar frames held in memory, handed out as trios.
struct PlanarClip {
    std::vector<std::unique_ptr<Planes>> frames;
    int w = 0, h = 0;
    FrameTrioSource source() {
        return [this](int n, FrameTrio& trio, TrioWanted) {
            if (n < 0 || n >= static_cast<int>(frames.size())) return false;
            trio = FrameTrio{};
            trio.w = w;
            trio.h = h;
            for (int i = 0; i < 3; ++i) {
                const int k = n - 1 + i;
                if (k >= 0 && k < static_cast<int>(frames.size()))
                    trio.frame[i] = &frames[static_cast<std::size_t>(k)]->view;
            }
            return true;
        };
    }
};

enum class ClipKind { telecine_top_first, telecine_bottom_first, progressive, still };

PlanarClip make_clip(ClipKind kind, int count) {
    const PlanarFormat f = format_444(80, 48);
    PlanarClip clip;
    clip.w = f.width;
    clip.h = f.height;
    for (int k = 0; k < count; ++k) {
        std::vector<std::uint8_t> samples;
        if (kind == ClipKind::telecine_top_first || kind == ClipKind::telecine_bottom_first)
            samples = telecine_samples(f, k, kind == ClipKind::telecine_top_first ? 0 : 1);
        else
            samples = woven_samples(f, kind == ClipKind::still ? 0 : k, kind == ClipKind::still ? 0 : k);
        clip.frames.push_back(std::make_unique<Planes>(f, samples));
    }
    return clip;
}

TEST(FieldOrderDetection, FindsTheOrderOfTelecineAndLeavesProgressiveAlone) {
    struct Case {
        const char* name;
        ClipKind kind;
        FieldOrder order;
        FieldOrderOrigin origin;
    } cases[] = {
        {"top field first", ClipKind::telecine_top_first, FieldOrder::top_first, FieldOrderOrigin::detected},
        {"bottom field first", ClipKind::telecine_bottom_first, FieldOrder::bottom_first, FieldOrderOrigin::detected},
        {"progressive", ClipKind::progressive, FieldOrder::progressive, FieldOrderOrigin::detected},
        {"still", ClipKind::still, FieldOrder::top_first, FieldOrderOrigin::assumed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanarClip clip = make_clip(c.kind, 40);
        const FieldOrderChoice choice = detect_field_order(40, clip.source());
        EXPECT_EQ(choice.order, c.order);
        EXPECT_EQ(choice.origin, c.origin);
    }
}

TEST(FieldOrderDetection, TheUsersOrderThenTheFilesThenTheClips) {
    PlanarClip clip = make_clip(ClipKind::telecine_bottom_first, 40);
    struct Case {
        FieldOrder user, file, order;
        FieldOrderOrigin origin;
    } cases[] = {
        {FieldOrder::top_first, FieldOrder::bottom_first, FieldOrder::top_first, FieldOrderOrigin::user},
        {FieldOrder::unknown, FieldOrder::top_first, FieldOrder::top_first, FieldOrderOrigin::file},
        {FieldOrder::progressive, FieldOrder::bottom_first, FieldOrder::bottom_first, FieldOrderOrigin::file},
        {FieldOrder::unknown, FieldOrder::progressive, FieldOrder::bottom_first, FieldOrderOrigin::detected},
        {FieldOrder::unknown, FieldOrder::unknown, FieldOrder::bottom_first, FieldOrderOrigin::detected},
    };
    for (const Case& c : cases) {
        const FieldOrderChoice choice = choose_field_order(c.user, c.file, 40, clip.source());
        EXPECT_EQ(choice.order, c.order);
        EXPECT_EQ(choice.origin, c.origin);
    }
}

// ---------------------------------------------------------------------------
// Kernels.

// Rows of small values, noise around a level, and 16-bit extremes.
std::vector<std::int16_t> random_row(Random& r, int w) {
    std::vector<std::int16_t> row(static_cast<std::size_t>(w));
    for (std::int16_t& v : row) {
        const int kind = r.below(4);
        v = static_cast<std::int16_t>(kind == 0   ? static_cast<int>(r.next() & 0xFFFF) - 32768
                                      : kind == 1 ? (r.below(2) ? 32767 : -32768)
                                                  : 1000 + r.below(kind == 2 ? 60 : 3000));
    }
    return row;
}

TEST(MatchKernels, EveryInstructionSetGivesThePlainResults) {
    const PlanarKernels plain = planar_kernels(KernelIsa::reference);
    for (KernelIsa isa : runnable_isas()) {
        const PlanarKernels vector = planar_kernels(isa);
        Random r(11);
        for (int w : {1, 15, 16, 17, 31, 32, 33, 64, 100, 1441}) {
            SCOPED_TRACE(std::string(kernel_isa_name(isa)) + " " + std::to_string(w));
            for (int round = 0; round < 20; ++round) {
                const std::vector<std::int16_t> a = random_row(r, w), b = random_row(r, w), c = random_row(r, w);
                EXPECT_EQ(plain.comb_energy(a.data(), b.data(), c.data(), w),
                          vector.comb_energy(a.data(), b.data(), c.data(), w));
                const std::size_t blocks = static_cast<std::size_t>((w + MATCH_BLOCK_W - 1) / MATCH_BLOCK_W);
                std::vector<std::uint32_t> s1(blocks, 7), s2(blocks, 7), t1(blocks, 3), t2(blocks, 3);
                plain.diff_blocks(a.data(), b.data(), w, s1.data());
                vector.diff_blocks(a.data(), b.data(), w, s2.data());
                EXPECT_EQ(s1, s2);
                plain.comb_contrast(a.data(), b.data(), c.data(), w, s1.data(), t1.data());
                vector.comb_contrast(a.data(), b.data(), c.data(), w, s2.data(), t2.data());
                EXPECT_EQ(s1, s2);
                EXPECT_EQ(t1, t2);
                std::vector<unsigned char> flags(static_cast<std::size_t>(w));
                for (unsigned char& f : flags) f = static_cast<unsigned char>(r.below(2) * r.below(2));
                std::vector<unsigned char> f1(flags), f2(flags);
                const int level = round % 3 == 0 ? -1 : round % 3 == 1 ? 64 : 40000;
                plain.motion_flags(a.data(), b.data(), w, level, f1.data());
                vector.motion_flags(a.data(), b.data(), w, level, f2.data());
                EXPECT_EQ(f1, f2);
                plain.count_blocks(f1.data(), w, s1.data());
                vector.count_blocks(f1.data(), w, s2.data());
                EXPECT_EQ(s1, s2);
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Lossless telecine of every layout, read from Y4M files.

#ifdef VARNELO_HAVE_CLI

namespace {

struct LayoutCase {
    const char* colour;
    int w, h;
    const char* interlace;  // the header's I tag
    int first_parity;       // of the telecine
    FieldOrder expected;
    FieldOrderOrigin origin;
};

TEST(FieldMatch, LosslessTelecineComesBackExactlyInEveryLayout) {
    const LayoutCase cases[] = {
        {"420jpeg", 70, 46, "t", 0, FieldOrder::top_first, FieldOrderOrigin::file},
        {"420mpeg2", 70, 46, "b", 1, FieldOrder::bottom_first, FieldOrderOrigin::file},
        {"420paldv", 66, 45, "p", 0, FieldOrder::top_first, FieldOrderOrigin::detected},
        {"422", 69, 45, "t", 0, FieldOrder::top_first, FieldOrderOrigin::file},
        {"444", 65, 43, "", 1, FieldOrder::bottom_first, FieldOrderOrigin::detected},
        {"mono", 64, 45, "b", 1, FieldOrder::bottom_first, FieldOrderOrigin::file},
        {"420p10", 70, 46, "t", 0, FieldOrder::top_first, FieldOrderOrigin::file},
        {"422p10", 67, 47, "p", 1, FieldOrder::bottom_first, FieldOrderOrigin::detected},
    };
    const int frames = 30;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string(c.colour) + " I" + c.interlace);
        ScratchDir dir;
        const std::string path = dir.file("telecine.y4m");
        write_telecine(path, c.w, c.h, c.colour, c.interlace, c.first_parity, frames);
        Y4mReader reader(path);
        Y4mSourceVideo video(reader, ReadAhead{4, 6});
        TestHost host(video);
        host.use_field_matcher();
        const PlanarFormat& f = reader.header().format;
        int wrong = 0;
        for (int n = 0; n < frames; ++n) {
            const int d = differing(auto_picture(host, n), film_picture(f, telecine_fields(n).first));
            EXPECT_EQ(d, 0) << "frame " << n << " (" << host.auto_match(n) << ")";
            wrong += d != 0;
        }
        EXPECT_EQ(wrong, 0);
        ASSERT_TRUE(host.field_order_choice());
        EXPECT_EQ(host.field_order_choice()->order, c.expected);
        EXPECT_EQ(host.field_order_choice()->origin, c.origin);
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
