// Recordings read through FFmpeg's libraries: the exact frame count known
// before decoding, frames equal to the pictures FFmpeg decodes, far jumps
// that find the same pictures, soft pulldown played out as fields, a packet
// that does not decode (tests/recording_fixtures.h: packet 20 of broken.mkv),
// and files that cannot be read.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/libav_source_video.h"
#include "input/y4m_source_video.h"
#include "media/interrupt.h"
#include "media/memory_limits.h"
#include "tests/recording_fixtures.h"

namespace {

class RecordingSourceTest : public RecordingsTest<RecordingSourceTest> {
public:
    static bool make_recordings(Recordings& recordings) {
        if (!recordings.make({"telecined.ts", "programs.ts", "soft.ts", "soft.vob", "h264.mkv", "hevc10.mp4",
                              "nv12.mkv", "broken.mkv", "blank.mkv", "stalled.mkv", "backward.mkv", "resized.h264",
                              "resized.ts", "strange.avi", "sound.mka"}))
            return false;
        recordings.cut_head("telecined.ts", "cut.ts", 0.37);
        return decode_reference(recordings.path("cut.ts"), recordings.path("cut.ts.y4m"));
    }

protected:
    static LibavSourceVideo open(const std::string& name, ReadAhead read_ahead = {6, 14}) {
        LibavOptions options;
        options.read_ahead = read_ahead;
        return LibavSourceVideo(path(name), options);
    }
};

std::size_t chroma_values(const YcPlanes& p) {
    if (!p.cb) return 0;
    return static_cast<std::size_t>((p.w + (1 << p.shift_x) - 1) >> p.shift_x) *
           static_cast<std::size_t>((p.h + (1 << p.shift_y) - 1) >> p.shift_y);
}

::testing::AssertionResult same_planes(const YcPlanes* got, const YcPlanes* want) {
    if (!got || !want) return ::testing::AssertionFailure() << "no planes";
    if (got->w != want->w || got->h != want->h || (got->cb == nullptr) != (want->cb == nullptr))
        return ::testing::AssertionFailure() << "layout differs";
    const std::size_t luma = static_cast<std::size_t>(got->w) * static_cast<std::size_t>(got->h);
    if (!std::equal(got->y, got->y + luma, want->y)) return ::testing::AssertionFailure() << "luma differs";
    const std::size_t chroma = chroma_values(*got);
    if (chroma &&
        (!std::equal(got->cb, got->cb + chroma, want->cb) || !std::equal(got->cr, got->cr + chroma, want->cr)))
        return ::testing::AssertionFailure() << "chroma differs";
    return ::testing::AssertionSuccess();
}

// A copy of a frame's planes, to compare after the source moved on.
struct PlanesCopy {
    std::vector<std::int16_t> y, cb, cr;
    YcPlanes view;
    explicit PlanesCopy(const YcPlanes& p) : view(p) {
        y.assign(p.y, p.y + static_cast<std::size_t>(p.w) * static_cast<std::size_t>(p.h));
        const std::size_t chroma = chroma_values(p);
        if (chroma) {
            cb.assign(p.cb, p.cb + chroma);
            cr.assign(p.cr, p.cr + chroma);
        }
        view.y = y.data();
        view.cb = chroma ? cb.data() : nullptr;
        view.cr = chroma ? cr.data() : nullptr;
    }
};

TEST_F(RecordingSourceTest, FramesAreThePicturesFfmpegDecodesInDisplayOrder) {
    struct Case {
        const char* file;
        int frames;
        int bit_depth;
        FieldOrder order;
        bool paired;
    } cases[] = {
        {"telecined.ts", 120, 8, FieldOrder::top_first, false},
        // The main program's video, not the small one listed before it.
        {"programs.ts", 120, 8, FieldOrder::top_first, false},
        // Cut in its fourth GOP: the packets before its next key frame and
        // the B-frames that refer to pictures before the cut are left out.
        {"cut.ts", -1, 8, FieldOrder::top_first, false},
        {"h264.mkv", 90, 8, FieldOrder::progressive, false},
        {"hevc10.mp4", 60, 10, FieldOrder::progressive, false},
        // 48 pictures with every other one showing three fields: 60 frames.
        {"soft.ts", 60, 8, FieldOrder::top_first, true},
        {"nv12.mkv", 30, 8, FieldOrder::unknown, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LibavSourceVideo video = open(c.file);
        Y4mReader reader(path(std::string(c.file) + ".y4m"));
        Y4mSourceVideo reference(reader);
        if (c.frames >= 0) {
            EXPECT_EQ(video.frame_count(), c.frames);
        }
        ASSERT_EQ(video.frame_count(), reference.frame_count());
        EXPECT_EQ(video.layout().bit_depth, c.bit_depth);
        EXPECT_EQ(video.fields_paired(), c.paired);
        if (c.order != FieldOrder::unknown) {
            EXPECT_EQ(video.field_order(), c.order);
        }
        for (int n = 0; n < video.frame_count(); ++n)
            ASSERT_TRUE(same_planes(video.planes(n), reference.planes(n))) << n;
        EXPECT_EQ(video.planes(video.frame_count()), nullptr);
        EXPECT_FALSE(video.failed()) << video.error();
        EXPECT_EQ(video.undecoded_warning(), "");
        EXPECT_EQ(video.resized_warning(), "");
    }
    // The cut leaves out the packets before its first key frame and the two
    // open-GOP B-frames shown before it.
    LibavSourceVideo cut = open("cut.ts");
    LibavSourceVideo whole = open("telecined.ts");
    EXPECT_LT(cut.frame_count(), 120 * 2 / 3);
    // From its first key frame on: whole GOPs of 12 (in display order; the two
    // B-frames shown before that key frame end the GOP that was cut).
    EXPECT_EQ(cut.frame_count() % 12, 0);
    Y4mReader whole_reader(path("telecined.ts.y4m"));
    Y4mSourceVideo whole_reference(whole_reader);
    const int skipped = 120 - cut.frame_count();
    EXPECT_TRUE(same_planes(cut.planes(0), whole_reference.planes(skipped)));
}

TEST_F(RecordingSourceTest, ClocksThatStallOrRunBackwardKeepTheDecodersOrder) {
    // The clock cannot tell the order of these pictures: they are shown as
    // the decoder delivers them, as FFmpeg does, which is the order of the
    // clip before its clock was spoilt.
    Y4mReader clip_reader(path("h264.mkv.y4m"));
    Y4mSourceVideo clip(clip_reader);
    for (const char* file : {"stalled.mkv", "backward.mkv"}) {
        SCOPED_TRACE(file);
        Y4mReader reader(path(std::string(file) + ".y4m"));
        Y4mSourceVideo decoded(reader);
        ASSERT_EQ(decoded.frame_count(), 90);
        {
            LibavSourceVideo video = open(file, ReadAhead{4, 2});
            ASSERT_EQ(video.frame_count(), 90);
            for (int n = 0; n < 90; ++n) {
                ASSERT_TRUE(same_planes(video.planes(n), decoded.planes(n))) << "frame " << n;
                ASSERT_TRUE(same_planes(video.planes(n), clip.planes(n))) << "frame " << n;
            }
            // And again from far away, through the key frames.
            for (int n : {89, 31, 75, 2, 60, 59, 29, 30})
                ASSERT_TRUE(same_planes(video.planes(n), clip.planes(n))) << "frame " << n;
            EXPECT_EQ(video.undecoded_warning(), "");
            EXPECT_FALSE(video.failed()) << video.error();
        }
    }
}

TEST_F(RecordingSourceTest, PicturesThatChangeSizeAreScaledWithANoteNamingTheFrames) {
    for (const char* file : {"resized.h264", "resized.ts"}) {
        SCOPED_TRACE(file);
        LibavSourceVideo video = open(file);
        ASSERT_EQ(video.frame_count(), 60);
        EXPECT_EQ(video.layout().width, 320);
        EXPECT_EQ(video.layout().height, 240);
        for (int n = 0; n < 60; ++n) ASSERT_NE(video.planes(n), nullptr);
        EXPECT_EQ(video.resized_warning(), path(file) +
                                               ": 30 frames have pictures of 352x288 (30-59); they are "
                                               "scaled to the video's 320x240");
    }
}

TEST_F(RecordingSourceTest, SoftPulldownInAProgramStreamAsInATransportStream) {
    LibavSourceVideo vob = open("soft.vob");
    Y4mReader reader(path("soft.ts.y4m"));
    Y4mSourceVideo fields(reader);
    ASSERT_EQ(vob.frame_count(), 60);
    EXPECT_TRUE(vob.fields_paired());
    for (int n = 0; n < 60; ++n) ASSERT_TRUE(same_planes(vob.planes(n), fields.planes(n))) << n;
    // FFmpeg itself, without the filter that plays the fields out, delivers the coded pictures.
    Y4mReader coded_reader(path("soft.vob.y4m"));
    EXPECT_EQ(coded_reader.frame_count(), 48);
}

TEST_F(RecordingSourceTest, FarJumpsWindowsAndFramesBehindTheRingFindTheSamePictures) {
    for (const char* file : {"telecined.ts", "cut.ts", "h264.mkv", "hevc10.mp4", "soft.ts", "soft.vob"}) {
        SCOPED_TRACE(file);
        LibavSourceVideo in_order = open(file);
        std::vector<PlanesCopy> frames;
        for (int n = 0; n < in_order.frame_count(); ++n) frames.emplace_back(*in_order.planes(n));
        EXPECT_EQ(in_order.seeks(), 0) << "reading in order decodes on";

        const int count = static_cast<int>(frames.size());
        for (ReadAhead ring : {ReadAhead{4, 2}, ReadAhead{}}) {
            LibavSourceVideo jumping = open(file, ring);
            std::uint32_t state = 7;
            std::vector<int> order = {count - 1, 0, count / 2, count / 2 - 1, 1, count - 2};
            for (int i = 0; i < 40; ++i) {
                state = state * 1664525u + 1013904223u;
                order.push_back(static_cast<int>((state >> 8) % static_cast<std::uint32_t>(count)));
            }
            for (int n : order) ASSERT_TRUE(same_planes(jumping.planes(n), &frames[n].view)) << "frame " << n;
            // A frame and its neighbours, valid together, as the field matcher asks.
            for (int n : order) {
                const YcPlanes* window[PLANES_WINDOW_MAX] = {};
                ASSERT_TRUE(jumping.planes_window(n - 1, 3, window));
                for (int i = 0; i < 3; ++i) {
                    const int k = n - 1 + i;
                    if (k < 0 || k >= count)
                        EXPECT_EQ(window[i], nullptr);
                    else
                        ASSERT_TRUE(same_planes(window[i], &frames[k].view)) << "frame " << k << " beside " << n;
                }
            }
            EXPECT_GT(jumping.seeks(), 0);
            EXPECT_EQ(jumping.undecoded_warning(), "");
        }
    }
}

TEST_F(RecordingSourceTest, APacketThatDoesNotDecodeShowsThePictureBeforeIt) {
    LibavSourceVideo video = open("broken.mkv");
    Y4mReader reader(path("broken.mkv.y4m"));
    Y4mSourceVideo decoded(reader);
    ASSERT_EQ(video.frame_count(), 90) << "the count stays as indexed";
    ASSERT_EQ(decoded.frame_count(), 89) << "FFmpeg delivers one picture less";
    // The frame of the broken packet: the one whose picture FFmpeg skips.
    int missing = -1;
    for (int n = 0, k = 0; n < 90; ++n) {
        const YcPlanes* got = video.planes(n);
        if (missing < 0 && !same_planes(got, decoded.planes(k))) {
            missing = n;
            ASSERT_GT(n, 0);
            EXPECT_TRUE(same_planes(got, decoded.planes(k - 1))) << "frame " << n << " shows the picture before it";
            continue;
        }
        ASSERT_TRUE(same_planes(got, decoded.planes(k))) << "frame " << n;
        ++k;
    }
    ASSERT_GE(missing, 0);
    EXPECT_EQ(video.undecoded_count(), 1);
    EXPECT_EQ(video.undecoded_warning(), path("broken.mkv") + ": frame " + std::to_string(missing) +
                                             " did not decode; it shows the picture decoded before it");
}

TEST_F(RecordingSourceTest, LostTransportPacketsKeepTheIndexedCount) {
    // Every seventh transport packet of the video lost in the middle of the
    // recording: pictures lose slices or their start, the count stays.
    constexpr int VIDEO_PID = 0x100;  // FFmpeg's muxer numbers its first stream so
    const std::string whole = read_bytes(path("telecined.ts"));
    const std::size_t packets = whole.size() / 188;
    std::string lost;
    for (std::size_t i = 0; i < packets; ++i) {
        const std::string p = whole.substr(i * 188, 188);
        const int pid = ((p[1] & 0x1F) << 8) | static_cast<std::uint8_t>(p[2]);
        if (pid == VIDEO_PID && i > packets * 2 / 5 && i < packets * 3 / 5 && i % 7 == 0) continue;
        lost += p;
    }
    ASSERT_LT(lost.size(), whole.size());
    write_bytes(path("lost.ts"), lost);

    LibavSourceVideo video = open("lost.ts");
    const int count = video.frame_count();
    EXPECT_GE(count, 110);
    EXPECT_LE(count, 120);
    for (int n = 0; n < count; ++n) ASSERT_NE(video.planes(n), nullptr) << n;
    EXPECT_FALSE(video.failed());
    // The pictures before the damage are those of the whole recording.
    LibavSourceVideo intact = open("telecined.ts");
    for (int n = 0; n < 30; ++n) ASSERT_TRUE(same_planes(video.planes(n), intact.planes(n))) << n;
    // Read again, in order, the same pictures come.
    LibavSourceVideo again = open("lost.ts");
    std::vector<PlanesCopy> first;
    for (int n = 0; n < count; ++n) first.emplace_back(*video.planes(n));
    for (int n = 0; n < count; ++n) ASSERT_TRUE(same_planes(again.planes(n), &first[n].view)) << n;
}

TEST_F(RecordingSourceTest, TimingLayoutAndConversionAsTheFileSays) {
    struct Case {
        const char* file;
        std::int64_t rate_num, rate_den, base_num, base_den;
        const char* conversion;
    } cases[] = {
        {"telecined.ts", 30000, 1001, 1, 90000, ""},
        {"soft.ts", 30000, 1001, 1, 90000, ""},
        {"h264.mkv", 30000, 1001, 1, 1000, ""},
        // Their clocks have no say where they are broken.
        {"stalled.mkv", 30000, 1001, 1, 1000, ""},
        {"backward.mkv", 30000, 1001, 1, 1000, ""},
        {"hevc10.mp4", 30000, 1001, 1, 30000, ""},
        {"nv12.mkv", 30000, 1001, 1, 1000, "pixel format nv12 read as 8-bit 4:2:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LibavSourceVideo video = open(c.file);
        const VideoTiming& t = video.timing();
        EXPECT_EQ(t.frame_rate_num, c.rate_num);
        EXPECT_EQ(t.frame_rate_den, c.rate_den);
        EXPECT_EQ(t.time_base_num, c.base_num);
        EXPECT_EQ(t.time_base_den, c.base_den);
        EXPECT_TRUE(t.has_first_timestamp);
        EXPECT_EQ(video.conversion(), c.conversion);
    }
    // A transport stream's clock does not start at 0: the first frame's time is the first shown picture's.
    LibavSourceVideo ts = open("telecined.ts");
    LibavSourceVideo cut = open("cut.ts");
    EXPECT_GT(ts.timing().first_timestamp, 0);
    EXPECT_EQ((cut.timing().first_timestamp - ts.timing().first_timestamp) % 3003, 0);
    EXPECT_EQ((cut.timing().first_timestamp - ts.timing().first_timestamp) / 3003, 120 - cut.frame_count());
}

TEST_F(RecordingSourceTest, TheIndexPassCanBeStopped) {
    int polls = 0;
    LibavOptions options;
    options.poll = [&] { ++polls; };
    LibavSourceVideo whole(path("telecined.ts"), options);
    EXPECT_GE(polls, 1);
    options.poll = [] { throw std::runtime_error("stopped"); };
    EXPECT_THROW(LibavSourceVideo(path("telecined.ts"), options), std::runtime_error);
}

TEST_F(RecordingSourceTest, ReadingEndsAtAnInterrupt) {
    request_interrupt();
    EXPECT_THROW(LibavSourceVideo{path("telecined.ts")}, Interrupted) << "the libraries' reads give up";
    clear_interrupt();

    LibavOptions options;
    options.read_ahead = ReadAhead{6, 4};
    LibavSourceVideo video(path("telecined.ts"), options);
    ASSERT_NE(video.planes(0), nullptr);
    request_interrupt();
    EXPECT_EQ(video.planes(100), nullptr) << "neither the ring nor a decoder waits on";
    clear_interrupt();
    EXPECT_TRUE(video.failed());
}

// Caps every allocation of FFmpeg's libraries while it lives.
class LibavAllocationCap {
public:
    explicit LibavAllocationCap(std::size_t bytes) { av_max_alloc(bytes); }
    ~LibavAllocationCap() { av_max_alloc(INT_MAX); }
    LibavAllocationCap(const LibavAllocationCap&) = delete;
    LibavAllocationCap& operator=(const LibavAllocationCap&) = delete;
};

TEST_F(RecordingSourceTest, ADecoderThatCannotAllocateAPictureIsOutOfMemoryNotADamagedFrame) {
    // The decoder delivers nothing for a picture it has no memory for; the
    // run must not go on showing the picture before it as if a packet were
    // damaged.  Read ahead and read on the asking thread alike.
    for (const ReadAhead read_ahead : {ReadAhead{6, 14}, ReadAhead{}}) {
        LibavSourceVideo video = open("telecined.ts", read_ahead);
        ASSERT_NE(video.planes(0), nullptr);
        const int last = video.frame_count() - 1;
        {
            const LibavAllocationCap cap(static_cast<std::size_t>(video.width()) * video.height() / 2);
            EXPECT_EQ(video.planes(last), nullptr) << "ahead " << read_ahead.ahead;
        }
        ASSERT_TRUE(video.failed());
        EXPECT_EQ(video.error(), path("telecined.ts") + ": out of memory reading frame " + std::to_string(last) + " " +
                                     pictures_and_limits_text(video.width(), video.height()))
            << "ahead " << read_ahead.ahead;
        EXPECT_EQ(video.undecoded_count(), 0);
    }
}

TEST_F(RecordingSourceTest, FilesThatCannotBeReadAreOneLineNamingTheFile) {
    // A transport stream whose video data is all zeros: no key frame.
    const std::string ts = read_bytes(path("telecined.ts"));
    std::string zeros;
    for (std::size_t i = 0; i + 188 <= ts.size(); i += 188) {
        std::string p = ts.substr(i, 188);
        const bool video = (((p[1] & 0x1F) << 8) | static_cast<std::uint8_t>(p[2])) == 0x100;
        std::size_t data = 4 + ((p[3] & 0x20) ? 1 + static_cast<std::uint8_t>(p[4]) : 0);
        if (p[1] & 0x40) data += 9 + static_cast<std::uint8_t>(p[data + 8]);  // after the PES header
        if (video && data < p.size()) std::fill(p.begin() + static_cast<std::ptrdiff_t>(data), p.end(), '\0');
        zeros += p;
    }
    write_bytes(path("zeros.ts"), zeros);
    write_bytes(path("text.ts"), "not a recording\n");
    struct Case {
        const char* file;
        const char* problem;
    } cases[] = {
        {"missing.mkv", "cannot open (No such file or directory)"},
        {"text.ts", "cannot open"},
        {"sound.mka", "no video stream"},
        {"strange.avi", "no decoder for its video"},
        {"blank.mkv", "nothing in its video decodes"},
        {"zeros.ts", "nothing in its video decodes (no key frame to start from)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        expect_media_error<MediaError>([&] { open(c.file); }, path(c.file), c.problem);
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
