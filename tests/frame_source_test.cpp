// The frame source: the picture of a frame through the editor's "自動" filter
// or as a copy of the source, with the editor's calls counted by the host.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "host_fixture.h"

namespace {

// Each test resets plugin state and makes ten numbered 8x4 frames, 0 to 9, with frame f seeded
// 1000*f. The host is built per test by make_host, so options such as decoy filters, a missing
// "自動" or larger editor buffers can be set first.
struct FrameSourceTest : ::testing::Test {
    InMemoryVideo video{8, 4};
    std::unique_ptr<TestHost> host;
    FILTER* fp = nullptr;

    void SetUp() override {
        reset_plugin_state();
        add_numbered_frames(video, 10);
    }
    void make_host(TestHostOptions options = {}) {
        host = std::make_unique<TestHost>(video, options);
        fp = host->install(GetFilterTable());
    }
    // 1 sends pictures through "自動"; 0 copies the source. The tests that never call this take the
    // "自動" path.
    void set_pre_deinterlace(int on) { fp->check[pre_deinterlace] = on; }
};

// The first n luma values of an image.
std::vector<int> lumas(const PIXEL_YC* image, int n) {
    std::vector<int> y;
    for (int i = 0; i < n; ++i) y.push_back(image[i].y);
    return y;
}

std::vector<int> lumas(const std::vector<PIXEL_YC>& picture) {
    return lumas(picture.data(), static_cast<int>(picture.size()));
}

TEST_F(FrameSourceTest, PreDeinterlaceOffCopiesTheSourceOverTheEditImage) {
    make_host();
    CurrentFilterScope scope(fp);
    set_pre_deinterlace(0);
    FILTER_PROC_INFO info = host->make_proc_info(3);
    // With the box off, the source picture of frame 3 is copied into the record's ycp_edit.
    EXPECT_EQ(get_predeint(fp, &info), TRUE);
    EXPECT_EQ(lumas(info.ycp_edit, 32), lumas(numbered_picture(8, 4, 3000)));
    EXPECT_EQ(host->calls.source_frames, (std::vector<int>{3}));
    EXPECT_EQ(host->calls.get_filterp, 0) << "no search while the check box is off";
    EXPECT_EQ(host->calls.auto_filter, 0);
    // No search is made, so the search flag stays unset.
    EXPECT_FALSE(predeint_searched);
}

TEST_F(FrameSourceTest, PreDeinterlaceOnSearchesOnceAndHandsTheRecordToAuto) {
    TestHostOptions options;
    options.decoy_filters = {"one", "two"};
    make_host(options);
    CurrentFilterScope scope(fp);
    FILTER_PROC_INFO info = host->make_proc_info(2);
    EXPECT_EQ(get_predeint(fp, &info), TRUE);
    // Trace: the decoys sit at indices 0 and 1, and the third get_filterp call, index 2, finds
    // "自動".
    EXPECT_EQ(host->calls.get_filterp, 3) << "the walk stops at 自動, index 2";
    ASSERT_NE(predeint_filter, nullptr);
    EXPECT_EQ(predeint_filter, host->exfunc()->get_filterp(2));
    EXPECT_TRUE(predeint_searched);
    ASSERT_EQ(host->calls.auto_calls.size(), 1u);
    EXPECT_EQ(host->calls.auto_calls[0].fp, fp) << "called with our own FILTER";
    // "自動" writes straight into the caller's own ycp_edit, and nothing is copied from the source
    // cache.
    EXPECT_EQ(host->calls.auto_calls[0].ycp_edit, info.ycp_edit) << "and the record it was given";
    EXPECT_EQ(lumas(info.ycp_edit, 32), lumas(numbered_picture(8, 4, 2000)));
    EXPECT_EQ(host->calls.get_ycp_source_cache, 0);

    host->reset_calls();
    FILTER_PROC_INFO next = host->make_proc_info(5);
    get_predeint(fp, &next);
    // The found filter and the searched flag are kept, so later frames skip the walk.
    EXPECT_EQ(host->calls.get_filterp, 0) << "searched once per load";
    EXPECT_EQ(host->calls.auto_filter, 1);
    EXPECT_TRUE(shown_messages().empty());
}

TEST_F(FrameSourceTest, SearchWaitsUntilTheCheckBoxIsOn) {
    make_host();
    CurrentFilterScope scope(fp);
    set_pre_deinterlace(0);
    FILTER_PROC_INFO info = host->make_proc_info(1);
    get_predeint(fp, &info);
    get_predeint(fp, &info);
    EXPECT_FALSE(predeint_searched);
    set_pre_deinterlace(1);
    get_predeint(fp, &info);
    EXPECT_TRUE(predeint_searched);
    EXPECT_EQ(host->calls.get_filterp, 1);
    EXPECT_EQ(host->calls.auto_filter, 1);
    // Frame 1 is asked of the host on every call, whichever path it took.
    EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{1, 1, 1}));
}

TEST_F(FrameSourceTest, MissingAutoFilterWarnsOnceAndCopiesTheSource) {
    TestHostOptions options;
    options.with_auto_filter = false;
    // The decoy's name is kept as a byte string.
    options.decoy_filters = {"\x8E\xA9\x93"};  // "自動" without its last byte
    make_host(options);
    CurrentFilterScope scope(fp);
    for (int frame : {4, 6}) {
        FILTER_PROC_INFO info = host->make_proc_info(frame);
        EXPECT_EQ(get_predeint(fp, &info), TRUE);
        // Without "自動" each frame falls back to a copy of its source picture.
        EXPECT_EQ(lumas(info.ycp_edit, 32), lumas(numbered_picture(8, 4, 1000 * frame)));
    }
    EXPECT_EQ(predeint_filter, nullptr);
    // The walk finds no match and ends when get_filterp returns nothing after the third index.
    EXPECT_EQ(host->calls.get_filterp, 3) << "decoy, our filter, then the end of the list";
    EXPECT_EQ(host->calls.source_frames, (std::vector<int>{4, 6}));
    // The warning is shown once, not once per frame.
    ASSERT_EQ(shown_messages().size(), 1u);
    EXPECT_EQ(shown_messages()[0].text, "pfil is zero");
    EXPECT_EQ(shown_messages()[0].caption, "get_predeint()");
}

TEST_F(FrameSourceTest, FrameOutsideTheVideoIsBlackOnBothPaths) {
    for (int on : {0, 1}) {
        // State is reset each pass so the first pass's search does not carry into the second.
        reset_plugin_state();
        make_host();
        CurrentFilterScope scope(fp);
        set_pre_deinterlace(on);
        // Frame 10 is one past the last frame, 9.
        FILTER_PROC_INFO info = host->make_proc_info(10);
        get_predeint(fp, &info);
        EXPECT_EQ(lumas(info.ycp_edit, 32), std::vector<int>(32, 0)) << "pre_deinterlace " << on;
        ProcContext.info = host->make_proc_info(0);
        std::unique_ptr<PIXEL_YC[]> image(fetch_frame(25, fp, host->editp(), ProcContext.info));
        EXPECT_EQ(lumas(image.get(), 32), std::vector<int>(32, 0)) << "pre_deinterlace " << on;
        // Both out-of-range frames are still asked of the host; the black comes from the plugin's
        // side.
        EXPECT_EQ(host->calls.fetched_frames, (std::vector<int>{10, 25})) << "asked without a check";
    }
}

TEST_F(FrameSourceTest, FetchBeforeAnyProcTakesTheSizeFromTheEditor) {
    TestHostOptions options;
    // The editor's buffers are 12x6, larger than the 8x4 picture.
    options.max_w = 12;  // the editor's buffers are larger than the picture
    options.max_h = 6;
    make_host(options);
    CurrentFilterScope scope(fp);
    // A zero max_w means no func_proc record has arrived yet.
    ASSERT_EQ(ProcContext.info.max_w, 0);
    std::unique_ptr<PIXEL_YC[]> image(fetch_frame(3, fp, host->editp(), ProcContext.info));
    EXPECT_EQ(host->calls.get_frame_size, 1);
    ASSERT_EQ(host->calls.auto_calls.size(), 1u);
    const AutoFilterCall& call = host->calls.auto_calls[0];
    EXPECT_EQ(call.editp, host->editp()) << "the record carries the caller's editp";
    EXPECT_EQ(call.frame, 3);
    // With no record, the size comes from get_frame_size and the image is a tight 8x4 array, so
    // max_w and max_h equal w and h.
    EXPECT_EQ(std::vector<int>({call.w, call.h, call.max_w, call.max_h}), std::vector<int>({8, 4, 8, 4}));
    // "自動" fills the returned image directly.
    EXPECT_EQ(call.ycp_edit, image.get());
    EXPECT_EQ(lumas(image.get(), 32), lumas(numbered_picture(8, 4, 3000))) << "a w x h array";
    EXPECT_EQ(host->calls.bad_editp, 0);

    // A copy needs the row stride of the editor's source buffer, which only a
    // func_proc record tells: no picture, rather than a black one that would
    // be measured as a repeat.
    set_pre_deinterlace(0);
    host->reset_calls();
    EXPECT_THROW(fetch_frame(3, fp, host->editp(), ProcContext.info), PictureUnavailable);
    // The copy path throws before touching the source cache.
    EXPECT_EQ(host->calls.get_ycp_source_cache, 0) << "nothing to copy without a record";
}

// Without "自動" and before any func_proc, the source buffer's layout is not
// known (the editor may report a size larger than it): no picture is made.
TEST_F(FrameSourceTest, FetchBeforeAnyProcWithoutAutoMakesNoPicture) {
    TestHostOptions options;
    options.with_auto_filter = false;
    make_host(options);
    CurrentFilterScope scope(fp);
    // The reported 100x100 cannot be trusted as the source buffer's layout.
    host->set_reported_frame_size(std::make_pair(100, 100));
    EXPECT_THROW(fetch_frame(3, fp, host->editp(), ProcContext.info), PictureUnavailable);
    EXPECT_EQ(host->calls.get_ycp_source_cache, 0);
    // The failed "自動" lookup still counts as the search, with its single warning.
    EXPECT_TRUE(predeint_searched) << "the search happens as on the way to 自動";
    EXPECT_EQ(shown_messages().size(), 1u);

    // Once a proc record gives the buffer size, the same request succeeds.
    ProcContext.info = host->make_proc_info(0);
    std::unique_ptr<PIXEL_YC[]> image(fetch_frame(3, fp, host->editp(), ProcContext.info));
    EXPECT_EQ(lumas(image.get(), 32), lumas(numbered_picture(8, 4, 3000))) << "copied once the record tells how";
}

TEST_F(FrameSourceTest, FetchAfterProcUsesTheRecordAndGivesSeparateArrays) {
    TestHostOptions options;
    options.max_w = 10;
    options.max_h = 5;
    make_host(options);
    CurrentFilterScope scope(fp);
    ProcContext.info = host->make_proc_info(7);
    // A null editp is passed, and the record's own editp is used instead.
    std::unique_ptr<PIXEL_YC[]> a(fetch_frame(2, fp, nullptr, ProcContext.info));
    std::unique_ptr<PIXEL_YC[]> b(fetch_frame(2, fp, nullptr, ProcContext.info));
    // Each call returns its own array, owned by the caller and freed with delete[].
    EXPECT_NE(a.get(), b.get());
    // The record supplies the size, so get_frame_size is not called.
    EXPECT_EQ(host->calls.get_frame_size, 0);
    ASSERT_EQ(host->calls.auto_calls.size(), 2u);
    const AutoFilterCall& call = host->calls.auto_calls[0];
    EXPECT_EQ(std::vector<int>({call.frame, call.w, call.h, call.max_w, call.max_h}),
              std::vector<int>({2, 8, 4, 10, 5}));
    EXPECT_EQ(call.editp, host->editp()) << "the record's own editp";
    // Index 10+1 is row 1, column 1 with rows 10 apart.
    EXPECT_EQ(a[10 + 1].y, 2000 + 1 + 3) << "row stride max_w";
    EXPECT_EQ(b[10 + 1].y, 2000 + 1 + 3);

    set_pre_deinterlace(0);
    host->reset_calls();
    std::unique_ptr<PIXEL_YC[]> c(fetch_frame(6, fp, nullptr, ProcContext.info));
    EXPECT_EQ(host->calls.source_frames, (std::vector<int>{6}));
    // 50 is 10x5, so the copy spans the full buffer, not just the 8x4 picture.
    EXPECT_EQ(lumas(c.get(), 50), lumas(host->source_image(6), 50)) << "the whole max_w x max_h buffer";
}

// Sizes no editor should report; the image must stay inside its buffer and
// the editor's buffers must not be overrun either (run under the sanitizer).
TEST_F(FrameSourceTest, UnsoundSizesStayInsideEveryImage) {
    // Each case pairs a record geometry of w, h, max_w and max_h with the size get_frame_size
    // reports.
    struct Case {
        HostGeometry g;
        std::pair<int, int> reported;
    } cases[] = {
        {{8, 4, 6, 3}, {8, 4}},   {{8, 4, 8, 4}, {-8, 4}},  {{8, 4, 8, 4}, {0, 0}}, {{20, 9, 8, 4}, {20, 9}},
        {{-2, -2, 8, 4}, {8, 4}}, {{8, 4, -8, 4}, {8, -4}}, {{8, 4, 0, 4}, {8, 4}}, {{8, 4, 100000, 100000}, {8, 4}},
    };
    for (int on : {0, 1}) {
        for (const Case& c : cases) {
            reset_plugin_state();
            make_host();
            CurrentFilterScope scope(fp);
            set_pre_deinterlace(on);
            // The 100000 case is never given to the host; it only reaches the record below.
            if (c.g.max_w < 10000) host->set_geometry(c.g);
            host->set_reported_frame_size(c.reported);
            // Without "自動" and without a record's buffer size, nothing can be copied.
            if (on) {
                // Before any record, the "自動" path still makes an image from the reported size.
                std::unique_ptr<PIXEL_YC[]> before(fetch_frame(1, fp, host->editp(), ProcContext.info));
            } else {
                EXPECT_THROW(fetch_frame(1, fp, host->editp(), ProcContext.info), PictureUnavailable);
            }
            FILTER_PROC_INFO info = host->make_proc_info(1);
            info.w = c.g.w, info.h = c.g.h, info.max_w = c.g.max_w, info.max_h = c.g.max_h;
            // get_predeint is skipped for the 100000 case, whose buffers the host was never given.
            if (c.g.max_w < 10000) get_predeint(fp, &info);
            ProcContext.info = info;
            // Only the {8, 4, 0, 4} case reaches this on the copy path: a zero buffer dimension
            // leaves nothing to copy, so it throws.
            if (!on && (info.max_w == 0 || info.max_h == 0)) {
                EXPECT_THROW(fetch_frame(1, fp, host->editp(), ProcContext.info), PictureUnavailable);
                continue;
            }
            // Every other case, negative sizes included, must still yield an image.
            std::unique_ptr<PIXEL_YC[]> after(fetch_frame(1, fp, host->editp(), ProcContext.info));
            EXPECT_NE(after.get(), nullptr);
        }
    }
}

TEST_F(FrameSourceTest, AllocationFailureThrowsBadAllocWithTheImageSize) {
    TestHostOptions options;
    options.max_w = 12;
    options.max_h = 6;
    make_host(options);
    CurrentFilterScope scope(fp);
    ProcContext.info = host->make_proc_info(0);
    // Only the next image allocation fails.
    failing_image_allocations = 1;
    try {
        std::unique_ptr<PIXEL_YC[]> image(fetch_frame(1, fp, host->editp(), ProcContext.info));
        ADD_FAILURE() << "no exception";
    } catch (const FrameImageShortage& shortage) {
        // The shortage reports the record's buffer size, 12x6, not the 8x4 picture.
        EXPECT_EQ(shortage.max_w, 12);
        EXPECT_EQ(shortage.max_h, 6);
    }
    // The image is allocated before the host is asked for the frame, so the failure asks for
    // nothing.
    EXPECT_EQ(host->calls.fetched_frames.size(), 0u);
    // With the single failure used up, the next fetch succeeds.
    std::unique_ptr<PIXEL_YC[]> next(fetch_frame(1, fp, host->editp(), ProcContext.info));
    EXPECT_NE(next.get(), nullptr);
}

}  // namespace
