// The outputs of a save behind output/video_output.h, fed frames directly:
// encoded files with the streams of a source container made with FFmpeg
// (two audio tracks and subtitles, tags, colour tags), read back with
// libavformat; the Y4M output; timecode files; and what a failed or
// abandoned output leaves behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "output/output_timing.h"
#include "output/video_encoder.h"
#include "output/video_output.h"

extern "C" {
#include <libavutil/pixdesc.h>
}
#include "tests/container_support.h"
#include "tests/fixture_cache.h"
#include "tests/media_test_support.h"

namespace {

// Ticks of a film frame: output frames at 4/5 of the source's rate.
constexpr std::int64_t FILM_TICKS = TICKS_PER_SOURCE_FRAME * 5 / 4;

constexpr AVRational SOURCE_RATE{30000, 1001};
constexpr double OUTPUT_FRAME_SECONDS = 1001.0 / 24000;

// A source of `frames` frames of 72 x 48 at 30000/1001 with two audio tracks
// (AC-3 "jpn" "Main" and MP2 "eng" "Commentary") and SubRip subtitles ("eng"
// "Signs"); its pictures say full range, BT.709, left siting and 4:3 pixels.
std::string make_source_mkv(const ScratchDir& dir, int frames) {
    const std::string subtitles = dir.file("signs.srt");
    write_bytes(subtitles,
                "1\n00:00:00,500 --> 00:00:01,500\nFirst sign\n\n2\n00:00:03,000 --> 00:00:04,200\nSecond sign\n\n");
    const std::string path = dir.file("source.mkv");
    // Both the pictures and the sound are cut to the same length: for 150 frames this is 150 *
    // 1001 / 30000 = 5.005 s. That span holds both subtitle cues (0.5 to 1.5 s and 3.0 to 4.2 s).
    const double seconds = frames * 1001.0 / 30000;
    // The lambda writes the fixture to the path it is given. A false result turns into an empty
    // path, and SetUp then fails every test on that.
    const bool made = make_fixture_file_once("EncodedOutput source", path, [&](const std::string& out) {
        return run_ffmpeg(with_two_audio_tracks_and_subtitles(
            {"-f", "lavfi", "-i", "testsrc2=size=72x48:rate=30000/1001"}, subtitles,
            {"-frames:v", std::to_string(frames), "-t", std::to_string(seconds), "-vf", "setsar=4/3", "-c:v", "ffv1",
             "-color_range", "pc", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
             "-chroma_sample_location", "left"},
            out));
    });
    return made ? path : "";
}

Y4mHeader output_header(const PlanarFormat& format) {
    // The header takes its 24000/1001 rate from the 4:2:0 helper. Its format is then overwritten,
    // so other layouts and bit depths keep that rate but carry their own chroma, depth and size.
    Y4mHeader h = progressive_420_header(format.width, format.height, 24000, 1001);
    h.format = format;
    return h;
}

PlanarFormat format_of(ChromaLayout chroma, int bit_depth, int width = 72, int height = 48) {
    PlanarFormat f;
    f.width = width;
    f.height = height;
    f.chroma = chroma;
    f.bit_depth = bit_depth;
    return f;
}

// Valid samples of the format (10-bit codes below 1024), different per frame.
std::vector<std::uint8_t> picture(const PlanarFormat& f, int n) {
    // Seeding with n + 1 gives each frame index its own bytes, so a frame dropped or reordered in
    // a round trip shows up as a mismatch.
    std::vector<std::uint8_t> s = pattern_bytes(f.frame_bytes(), static_cast<std::uint32_t>(n) + 1);
    // Samples above 8 bits take two bytes, low byte first, which matches the LE pixel formats
    // expected below. Masking each odd byte to 0..3 caps the value: bytes 0xFF 0xFF become 0xFF
    // 0x03, which is 1023.
    if (f.bit_depth > 8)
        for (std::size_t i = 1; i < s.size(); i += 2) s[i] &= 3;
    return s;
}

// Submits `count` frames; returns them.
std::vector<std::vector<std::uint8_t>> submit_pictures(VideoOutput& out, const PlanarFormat& f, int count) {
    std::vector<std::vector<std::uint8_t>> fed;
    for (int n = 0; n < count; ++n) {
        fed.push_back(picture(f, n));
        // Each frame is copied into the buffer from take() before submit hands that buffer back,
        // so the two calls alternate once per frame.
        std::memcpy(out.take(), fed.back().data(), fed.back().size());
        // FILM_TICKS is 5/4 of a source frame. Frame 4 starts at 4 * FILM_TICKS, the same instant
        // as source frame 5, so four output frames cover five source frames.
        out.submit(n * FILM_TICKS, FILM_TICKS);
    }
    return fed;
}

// Feeds `count` frames and finishes; returns the frames fed.
std::vector<std::vector<std::uint8_t>> feed(VideoOutput& out, const PlanarFormat& f, int count) {
    std::vector<std::vector<std::uint8_t>> fed = submit_pictures(out, f, count);
    // finish comes only after the last submit. The encoded tests read the file back only after it
    // returns.
    out.finish();
    return fed;
}

VideoOutputSettings settings_for(const PlanarFormat& f, const std::string& source, int source_frames) {
    VideoOutputSettings s;
    s.header = output_header(f);
    s.source_rate = SOURCE_RATE;
    s.source_path = source;
    // The range is inclusive: a 150-frame source runs from frame 0 to frame 149.
    s.first_frame = 0;
    s.last_frame = source_frames - 1;
    return s;
}

class EncodedOutput : public ::testing::Test {
protected:
    static constexpr int SOURCE_FRAMES = 150;
    // The source, its readback and its directory are made once for the whole suite and shared by
    // every test. They are static pointers so that TearDownTestSuite can free them.
    static void SetUpTestSuite() {
        source_dir = new ScratchDir;
        source = make_source_mkv(*source_dir, SOURCE_FRAMES);
        // The readback exists only when the source was made. SetUp asserts on an empty source
        // first, so no test body reaches a null readback.
        if (!source.empty()) source_readback = new ContainerReadback(read_container(source));
    }
    static void TearDownTestSuite() {
        delete source_readback;
        delete source_dir;
    }
    void SetUp() override { ASSERT_FALSE(source.empty()) << "ffmpeg could not make the source fixture"; }

    // Encodes 4/5 of the source's frames with these settings into `name`.
    ContainerReadback encode(const std::string& name, VideoOutputSettings s, int frames = SOURCE_FRAMES * 4 / 5) {
        const std::string path = dir.file(name);
        std::unique_ptr<VideoOutput> out = open_video_output(path, s);
        // The frames fed are kept so that lossless round trips can be compared byte for byte. The
        // notes are taken after finish, once every stream decision is made.
        fed = feed(*out, s.header.format, frames);
        notes = out->notes();
        return read_container(path);
    }

    static ScratchDir* source_dir;
    static std::string source;
    static ContainerReadback* source_readback;
    ScratchDir dir;
    PlanarFormat format = format_of(ChromaLayout::c420, 8);
    std::vector<std::vector<std::uint8_t>> fed;
    std::vector<std::string> notes;
};
ScratchDir* EncodedOutput::source_dir = nullptr;
std::string EncodedOutput::source;
ContainerReadback* EncodedOutput::source_readback = nullptr;

TEST_F(EncodedOutput, CopiesEveryAudioAndSubtitleStreamUnchangedAndInSync) {
    const ContainerReadback out = encode("film.mkv", settings_for(format, source, SOURCE_FRAMES));
    // Four streams: the video first, then the two audio tracks and the subtitles.
    ASSERT_EQ(out.streams.size(), 4u);
    const StreamReadback& video = out.streams[0];
    EXPECT_EQ(video.codec, "h264");
    // One packet for each of the 120 frames fed.
    EXPECT_EQ(video.packets.size(), 120u);
    EXPECT_EQ(av_cmp_q(video.frame_rate, AVRational{24000, 1001}), 0);
    // 0.0011 s allows about one millisecond, the rounding that container timestamps can add.
    EXPECT_NEAR(video.start(), source_readback->streams[0].start(), 0.0011);  // the source's offset kept

    const std::vector<const StreamReadback*> audio = out.of_type(AVMEDIA_TYPE_AUDIO);
    const std::vector<const StreamReadback*> source_audio = source_readback->of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(audio.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> tags = {{"jpn", "Main"}, {"eng", "Commentary"}};
    for (std::size_t a = 0; a < 2; ++a) {
        SCOPED_TRACE("audio track " + std::to_string(a + 1));
        EXPECT_EQ(audio[a]->codec, source_audio[a]->codec);
        EXPECT_EQ(audio[a]->language, tags[a].first);
        EXPECT_EQ(audio[a]->title, tags[a].second);
        ASSERT_EQ(audio[a]->packets.size(), source_audio[a]->packets.size());
        for (std::size_t p = 0; p < audio[a]->packets.size(); ++p) {
            const PacketReadback& got = audio[a]->packets[p];
            const PacketReadback& want = source_audio[a]->packets[p];
            ASSERT_EQ(got.data, want.data) << "packet " << p;
            // Each copied packet must match in payload and in presentation time. This shows that
            // the audio is copied, not re-encoded, and is not shifted against the pictures.
            ASSERT_NEAR(audio[a]->seconds(got.pts), source_audio[a]->seconds(want.pts), 0.0011) << "packet " << p;
        }
        // Four kept frames of five at 4/5 of the rate end where the sound ends.
        EXPECT_NEAR(audio[a]->end(), video.end(), OUTPUT_FRAME_SECONDS);
    }
    const std::vector<const StreamReadback*> subtitles = out.of_type(AVMEDIA_TYPE_SUBTITLE);
    ASSERT_EQ(subtitles.size(), 1u);
    EXPECT_EQ(subtitles[0]->codec, "subrip");
    EXPECT_EQ(subtitles[0]->language, "eng");
    EXPECT_EQ(subtitles[0]->title, "Signs");
    // Both cues fall inside the 5.005 s the output covers, so both are kept.
    ASSERT_EQ(subtitles[0]->packets.size(), 2u);
    EXPECT_EQ(subtitles[0]->packets[1].data, "Second sign");
    const StreamReadback& source_subtitles = *source_readback->of_type(AVMEDIA_TYPE_SUBTITLE).at(0);
    EXPECT_NEAR(subtitles[0]->seconds(subtitles[0]->packets[1].pts),
                source_subtitles.seconds(source_subtitles.packets[1].pts), 0.0011);
    // The second cue runs from 3.000 s to 4.200 s, so its duration is 1.2 s.
    EXPECT_NEAR(subtitles[0]->seconds(subtitles[0]->packets[1].duration), 1.2, 0.0011);
    // A Matroska file holds every stream of the source, so nothing is left out and no note is
    // given.
    EXPECT_TRUE(notes.empty());
}

TEST_F(EncodedOutput, StreamChoicesLeaveOutWhatTheUserDoesNotWant) {
    struct Case {
        const char* name;
        bool audio;
        const char* tracks;  // --audio-track values
        bool subtitles;
        std::vector<std::string> audio_titles;
    };
    const std::vector<Case> cases = {
        {"no audio", false, "", true, {}},
        {"second track", true, "2", true, {"Commentary"}},
        {"both tracks named", true, "21", true, {"Main", "Commentary"}},
        {"no subtitles", true, "", false, {"Main", "Commentary"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
        s.choices.streams.audio = c.audio;
        // Each character is one track number, so "21" gives {2, 1}. The expected titles still come
        // out as Main, Commentary, which is source order. An empty list with audio on keeps both
        // tracks.
        for (const char* t = c.tracks; *t; ++t) s.choices.streams.audio_tracks.push_back(*t - '0');
        s.choices.streams.subtitles = c.subtitles;
        const ContainerReadback out = encode("film.mkv", s);
        std::vector<std::string> titles;
        for (const StreamReadback* a : out.of_type(AVMEDIA_TYPE_AUDIO)) titles.push_back(a->title);
        EXPECT_EQ(titles, c.audio_titles);
        EXPECT_EQ(out.of_type(AVMEDIA_TYPE_SUBTITLE).size(), c.subtitles ? 1u : 0u);
        // Whatever is left out, the video stays stream 0.
        EXPECT_EQ(out.streams[0].type, AVMEDIA_TYPE_VIDEO);
    }
}

TEST_F(EncodedOutput, APartOfTheSourceTakesTheSoundOfThatPart) {
    VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
    s.whole_source = false;
    s.first_frame = 30;
    // Frames 30 to 84 inclusive are 55 source frames, and 55 * 4 / 5 = 44 film frames are fed. The
    // part starts 30 * 1001 / 30000 = 1.001 s in.
    s.last_frame = 84;  // 55 frames: 1.835 s from 1.001 s after the first
    const ContainerReadback out = encode("part.mkv", s, 44);
    const double video_start = source_readback->streams[0].start();
    // until uses 85, one past the last frame, so the span is half-open: from + 1.835 s.
    const double from = video_start + 30 * 1001.0 / 30000, until = video_start + 85 * 1001.0 / 30000;
    const StreamReadback& video = out.streams.at(0);
    ASSERT_EQ(video.packets.size(), 44u);
    for (std::size_t a = 0; a < 2; ++a) {
        SCOPED_TRACE("audio track " + std::to_string(a + 1));
        const StreamReadback& source_audio = *source_readback->of_type(AVMEDIA_TYPE_AUDIO)[a];
        std::vector<const PacketReadback*> wanted;
        // A source packet is expected when any of it overlaps the span, so packets that straddle
        // either edge are kept whole.
        for (const PacketReadback& p : source_audio.packets)
            if (source_audio.seconds(p.pts + p.duration) > from && source_audio.seconds(p.pts) < until)
                wanted.push_back(&p);
        const StreamReadback& audio = *out.of_type(AVMEDIA_TYPE_AUDIO)[a];
        ASSERT_EQ(audio.packets.size(), wanted.size());
        for (std::size_t p = 0; p < wanted.size(); ++p) {
            EXPECT_EQ(audio.packets[p].data, wanted[p]->data);
            // Where the packet lies against the first picture, as in the source.
            EXPECT_NEAR(audio.seconds(audio.packets[p].pts) - video.start(),
                        source_audio.seconds(wanted[p]->pts) - from, 0.0021);
        }
        EXPECT_NEAR(audio.end(), video.end(), OUTPUT_FRAME_SECONDS);
    }
    // The second subtitle (3.0 s after the first picture) lies after the part.
    const StreamReadback& subtitles = *out.of_type(AVMEDIA_TYPE_SUBTITLE).at(0);
    // The first cue (0.5 to 1.5 s) overlaps the part, which starts at 1.001 s. The second (3.0 s)
    // starts after the part ends at about 2.836 s.
    ASSERT_EQ(subtitles.packets.size(), 1u);
    EXPECT_EQ(subtitles.packets[0].data, "First sign");
}

TEST_F(EncodedOutput, CarriesTheSourcesColourTagsAndPixelAspect) {
    const ContainerReadback out = encode("film.mkv", settings_for(format, source, SOURCE_FRAMES));
    const StreamReadback& video = out.streams.at(0);
    // AVCOL_RANGE_JPEG is libavutil's full range, which the source's "-color_range pc" set.
    EXPECT_EQ(video.range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(video.primaries, AVCOL_PRI_BT709);
    EXPECT_EQ(video.transfer, AVCOL_TRC_BT709);
    EXPECT_EQ(video.matrix, AVCOL_SPC_BT709);
    EXPECT_EQ(video.siting, AVCHROMA_LOC_LEFT);
    // The 4/3 sample aspect comes from the source's setsar=4/3 filter.
    EXPECT_EQ(av_cmp_q(video.sample_aspect, AVRational{4, 3}), 0);
}

struct LayoutCase {
    const char* name;
    ChromaLayout chroma;
    int bit_depth;
    AVPixelFormat pixel_format;
    AVPixelFormat h264_format;  // as FFmpeg's H.264 decoder hands it out
};

// This reuses EncodedOutput's encode helper, with one LayoutCase per instantiation.
class EncodedLayouts : public EncodedOutput, public ::testing::WithParamInterface<LayoutCase> {};

// ffv1 is lossless: the pictures decoded are the very samples fed, in the
// source's layout; libx264 keeps the layout too.
TEST_P(EncodedLayouts, KeepBitDepthAndChromaLayout) {
    const LayoutCase& c = GetParam();
    // The pictures are 66 x 38 rather than the fixture's 72 x 48.
    const PlanarFormat f = format_of(c.chroma, c.bit_depth, 66, 38);
    for (const char* codec : {"ffv1", "libx264"}) {
        SCOPED_TRACE(codec);
        // An empty source path gives an output with no copied streams, so only the video stream is
        // checked for.
        VideoOutputSettings s = settings_for(f, "", SOURCE_FRAMES);
        s.choices.encoder.codec = codec;
        const ContainerReadback out = encode(std::string("film_") + codec + ".mkv", s, 12);
        ASSERT_EQ(out.streams.size(), 1u);
        const AVPixelFormat expected = std::string(codec) == "ffv1" ? c.pixel_format : c.h264_format;
        EXPECT_EQ(out.streams[0].format, expected) << av_get_pix_fmt_name(AVPixelFormat(out.streams[0].format));
        EXPECT_EQ(out.streams[0].packets.size(), 12u);
        if (std::string(codec) == "ffv1") {
            // Only ffv1 is compared sample for sample. Every one of the 12 decoded frames must
            // equal what was fed.
            EXPECT_EQ(decode_video(dir.file("film_ffv1.mkv"), f), fed);
        }
    }
}

// Each instance is named after its LayoutCase name field, for example
// Formats/EncodedLayouts.KeepBitDepthAndChromaLayout/gray.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedLayouts,
    ::testing::Values(LayoutCase{"yuv420p", ChromaLayout::c420, 8, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P},
                      LayoutCase{"yuv420p10", ChromaLayout::c420, 10, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE},
                      LayoutCase{"yuv422p10", ChromaLayout::c422, 10, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P10LE},
                      LayoutCase{"yuv444p", ChromaLayout::c444, 8, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P},
                      // H.264 keeps 4:0:0, which the decoder hands out with neutral chroma.
                      LayoutCase{"gray", ChromaLayout::mono, 8, AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUV420P}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(EncodedOutput, EncoderSettingsArePassedThrough) {
    VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
    // The fields are codec, crf, preset and encoder options, in that order, as the error cases
    // below also show.
    s.choices.encoder = {"libx265", "30", "ultrafast", {{"g", "10"}}};
    const ContainerReadback out = encode("film.mkv", s, 24);
    EXPECT_EQ(out.streams.at(0).codec, "hevc");
    int keyframes = 0;
    // g=10: a key frame at least every ten frames.
    AVFormatContext* opened = nullptr;
    // The file is opened directly with libavformat so that the key-frame flag of each raw video
    // packet can be counted.
    ASSERT_GE(avformat_open_input(&opened, dir.file("film.mkv").c_str(), nullptr, nullptr), 0);
    // AvInput owns the opened context. The one packet is reused, and it is unreferenced after each
    // read so its buffer is freed before the next.
    AvInput in(opened);
    AvPacket p = make_av_packet();
    while (av_read_frame(in.get(), p.get()) >= 0) {
        if (p->stream_index == 0 && (p->flags & AV_PKT_FLAG_KEY)) ++keyframes;
        av_packet_unref(p.get());
    }
    // With 24 frames and g=10, key frames are due by frames 0, 10 and 20, which makes at least
    // three.
    EXPECT_GE(keyframes, 3);
}

TEST_F(EncodedOutput, ChoicesItCannotHonourAreOneLineErrorsAndLeaveNothing) {
    struct Case {
        const char* name;
        std::string output;
        EncoderChoice encoder;
        StreamChoice streams;
        std::string problem;
    };
    // Where the codec is left empty, the messages name libx264, which is the default. The preset
    // message is matched only up to "ultrafast, ", so the test requires that the known presets are
    // listed without fixing the whole list.
    const std::vector<Case> cases = {
        {"unknown codec",
         "film.mkv",
         {"nosuchcodec", "", "", {}},
         StreamChoice(),
         "--codec nosuchcodec: no video encoder"},
        {"audio codec", "film.mkv", {"aac", "", "", {}}, StreamChoice(), "--codec aac: no video encoder"},
        {"unknown option",
         "film.mkv",
         {"", "", "", {{"nosuchoption", "1"}}},
         StreamChoice(),
         "--encoder-opt nosuchoption: libx264 has no such option"},
        {"crf of ffv1", "film.mkv", {"ffv1", "20", "", {}}, StreamChoice(), "--crf: ffv1 has no such option"},
        {"bad preset",
         "film.mkv",
         {"", "", "notapreset", {}},
         StreamChoice(),
         "--preset notapreset: libx264 knows ultrafast, "},
        {"bad value",
         "film.mkv",
         {"", "", "", {{"g", "often"}}},
         StreamChoice(),
         "--encoder-opt g=often: not a value of g"},
        {"container", "film.mp4", {"ffv1", "", "", {}}, StreamChoice(), "the mp4 container cannot hold ffv1 video"},
        {"no container", "film.notacontainer", {}, StreamChoice(), "no container is known by that name"},
        {"audio track", "film.mkv", EncoderChoice(), StreamChoice{true, {3}, true},
         "--audio-track 3: " + source + " has 2 audio streams"},
        {"encoded y4m", "film.y4m", {"", "18", "", {}}, StreamChoice(), "a Y4M output is not encoded"},
        {"audio in y4m", "film.y4m", EncoderChoice(), StreamChoice{true, {1}, true}, "a Y4M output carries no audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
        s.choices.encoder = c.encoder;
        s.choices.streams = c.streams;
        const std::string path = dir.file(c.output);
        try {
            // The choice must be refused while opening, before any frame, by throwing
            // OutputChoiceError. Returning normally counts as a failure.
            open_video_output(path, s);
            ADD_FAILURE() << "no error";
        } catch (const OutputChoiceError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            // A newline anywhere fails the one-line rule, whatever text comes first.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        // The gtest message after << is evaluated only on failure, so front() runs only when the
        // directory is not empty.
        EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
    }
}

TEST_F(EncodedOutput, EncoderOptionsAreCheckedByTypeAndRangeBeforeTheEncoderTakesThem) {
    // Enums of the picture tags take any number the libraries' int options
    // take; read back as their enum, a number that is none of their values
    // is undefined.  Numbers outside an option's range and words it does
    // not know are refused the same way, before the encoder opens.
    struct Case {
        std::string codec, key, value, problem;
    } cases[] = {
        {"", "colorspace", "999", "--encoder-opt colorspace=999: 999 is none of its values (rgb, bt709"},
        {"", "color_primaries", "200", "--encoder-opt color_primaries=200: 200 is none of its values"},
        {"", "color_trc", "77", "--encoder-opt color_trc=77: 77 is none of its values"},
        {"", "color_range", "3", "--encoder-opt color_range=3: 3 is none of its values (unknown, tv, pc"},
        {"", "chroma_sample_location", "2147483647", "--encoder-opt chroma_sample_location=2147483647: 2147483647"},
        {"", "color_trc", "-1", "--encoder-opt color_trc=-1: out of range (1 to 2147483647)"},
        {"", "colorspace", "bt710", "--encoder-opt colorspace=bt710: not a value of colorspace (rgb, bt709"},
        {"", "qmin", "99", "--encoder-opt qmin=99: out of range (-1 to 69)"},
        {"", "b_strategy", "-2", "--encoder-opt b_strategy=-2: out of range (-1 to 2)"},
        {"", "threads", "-4", "--encoder-opt threads=-4: out of range (0 to"},
        {"", "me_method", "fast", "--encoder-opt me_method=fast: not a value of me_method (dia, hex, umh"},
        {"", "crf", "1e999", "--encoder-opt crf=1e999: out of range"},
        {"libx265", "colorspace", "999", "--encoder-opt colorspace=999: 999 is none of its values"},
        {"ffv1", "context", "5", "--encoder-opt context=5: out of range (0 to 1)"},
    };
    // Each bad option must be refused twice: by check_encoder_choice on its own, and by
    // open_video_output. Both must name the same problem.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec + " " + c.key + "=" + c.value);
        const EncoderChoice choice{c.codec, "", "", {{c.key, c.value}}};
        for (bool trial : {true, false}) {
            try {
                if (trial) {
                    check_encoder_choice("film.mkv", choice);
                } else {
                    VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
                    s.choices.encoder = choice;
                    open_video_output(dir.file("film.mkv"), s);
                }
                ADD_FAILURE() << "no error";
            } catch (const OutputChoiceError& e) {
                EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
            }
        }
    }
    // Neither the check nor the refused opening may leave a file.
    EXPECT_TRUE(dir.entries().empty());
    // The same options in range and by name are taken.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"colorspace", "bt709"}, {"colorspace", "1"}, {"color_range", "pc"}, {"qmin", "10"}, {"me_method", "umh"}})
        EXPECT_NO_THROW(check_encoder_choice("film.mkv", EncoderChoice{"", "", "", {{key, value}}}))
            << key << "=" << value;
}

TEST_F(EncodedOutput, AContainerThatCannotHoldTheSubtitlesGetsTheRestAndANote) {
    const ContainerReadback out = encode("film.mp4", settings_for(format, source, SOURCE_FRAMES));
    EXPECT_EQ(out.of_type(AVMEDIA_TYPE_AUDIO).size(), 2u);
    EXPECT_TRUE(out.of_type(AVMEDIA_TYPE_SUBTITLE).empty());
    ASSERT_EQ(notes.size(), 1u);
    // Stream 3 counts from 0: the video is 0, the two audio tracks are 1 and 2, and the subtitles
    // are 3.
    EXPECT_NE(notes[0].find("the mp4 container cannot hold subtitle stream 3 (subrip): left out"), std::string::npos)
        << notes[0];
}

// An output abandoned part-way (an interrupt, an error of the caller) or
// whose wait is ended leaves no file, neither under its name nor beside it.
TEST_F(EncodedOutput, AnUnfinishedOutputLeavesNothing) {
    // Both the encoded output and the Y4M output are checked, each writing a timecode file as
    // well.
    for (const char* name : {"film.mkv", "film.y4m"}) {
        SCOPED_TRACE(name);
        VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
        s.choices.timecodes = dir.file("film.tc.txt");
        {
            // The output is destroyed after 30 frames without finish. Neither the film nor its
            // timecode file may remain.
            std::unique_ptr<VideoOutput> out = open_video_output(dir.file(name), s);
            submit_pictures(*out, format, 30);
        }
        EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
        {
            std::unique_ptr<VideoOutput> out = open_video_output(dir.file(name), s);
            submit_pictures(*out, format, 30);
            struct Stop {};
            // The callable given to finish throws. The exception must leave finish unchanged, and
            // the output must still be removed once the scope ends.
            EXPECT_THROW(out->finish([] { throw Stop(); }), Stop);
        }
        EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
    }
}

// A write that fails part-way (here the file size limit of the process)
// ends the output with one line naming the file, and nothing is left.
TEST_F(EncodedOutput, AWriteErrorEndsTheOutputAndLeavesNothing) {
    const std::string path = dir.file("film.mkv");
    // The file size limit is set only in the forked child, so the test process and its other tests
    // keep writing freely.
    const pid_t pid = fork();
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are both 64 KiB. One raw 320 x 240 4:4:4 frame is 230400 bytes.
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        VideoOutputSettings s = settings_for(format_of(ChromaLayout::c444, 8, 320, 240), "", SOURCE_FRAMES);
        s.choices.encoder.codec = "ffv1";
        try {
            std::unique_ptr<VideoOutput> out = open_video_output(path, s);
            feed(*out, s.header.format, 100);
        } catch (const MediaError& e) {
            const std::string message = e.what();
            // rfind at position 0 tests for a prefix: the message must start with the path and the
            // write error.
            const bool named = message.rfind(path + ": write error (File too large)", 0) == 0;
            // Exit 3 means the message was right, 4 that it was wrong, and 5 that no error came.
            // _exit ends the child without running the copied process's exit handlers.
            _exit(named && message.find('\n') == std::string::npos ? 3 : 4);
        }
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "child status " << status;
    EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
}

// A missing file gives an empty vector, which fails the size check below instead of throwing.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Timecode format v2: the header line, then every frame's time in
// milliseconds; the same times as the encoded file's and the Y4M output's.
TEST_F(EncodedOutput, TimecodesGiveEveryOutputFramesTime) {
    for (const char* name : {"film.mkv", "film.y4m"}) {
        SCOPED_TRACE(name);
        VideoOutputSettings s = settings_for(format, source, SOURCE_FRAMES);
        s.choices.timecodes = dir.file(std::string(name) + ".txt");
        const std::string path = dir.file(name);
        std::unique_ptr<VideoOutput> out = open_video_output(path, s);
        feed(*out, format, 120);
        const std::vector<std::string> lines = lines_of(s.choices.timecodes);
        // 121 lines: the header line and 120 frame times.
        ASSERT_EQ(lines.size(), 121u);
        EXPECT_EQ(lines[0], "# timecode format v2");
        // The source's video starts a little after its sound; the output's too.
        const double start = std::round(source_readback->streams[0].start() * 1000);
        for (int k : {0, 1, 119}) {
            char want[32];
            // Frame k lies k * 1001 / 24 ms after the start. Frame 1 is 41.708 ms in, and frame
            // 119 is 4963.292 ms in, formatted with three decimals.
            std::snprintf(want, sizeof want, "%.3f", start + k * 1001.0 / 24);
            EXPECT_EQ(lines[static_cast<std::size_t>(k) + 1], want);
        }
        // Only the Matroska file is read back to compare against its packet times.
        if (std::string(name) == "film.mkv") {
            const ContainerReadback back = read_container(path);
            const StreamReadback& video = back.streams.at(0);
            std::vector<double> shown;
            for (const PacketReadback& p : video.packets) shown.push_back(video.seconds(p.pts) * 1000);
            // Packets come in decode order, which can differ from presentation order, so the times
            // are sorted before they are paired with frame lines.
            std::sort(shown.begin(), shown.end());
            for (std::size_t k = 0; k < shown.size(); ++k)
                EXPECT_NEAR(shown[k], std::stod(lines[k + 1]), 0.501) << "frame " << k;  // whole milliseconds
        }
    }
}

// The output's times follow the source's clock: a source whose video
// starts after its sound keeps that offset, and a clock the reader gives
// wins over the container's.
TEST_F(EncodedOutput, VideoStartsWhereTheSourcesFirstFrameStarts) {
    const std::string shifted = dir.file("shifted.mkv");
    ASSERT_TRUE(make_fixture_file_once("EncodedOutput shifted", shifted, [](const std::string& made) {
        // -itsoffset 0.5 applies to the video input that follows it, so the pictures start half a
        // second after the sine.
        return run_ffmpeg({"-itsoffset", "0.5",
                           "-f",         "lavfi",
                           "-i",         "testsrc2=size=72x48:rate=30000/1001",
                           "-f",         "lavfi",
                           "-i",         "sine=sample_rate=48000",
                           "-map",       "0:v",
                           "-map",       "1:a",
                           "-frames:v",  "60",
                           "-t",         "2.5",
                           "-c:v",       "ffv1",
                           "-c:a",       "ac3",
                           made});
    }));
    const ContainerReadback source_back = read_container(shifted);
    // The offset is measured from video start to audio start in the source, as read back.
    const double source_offset = source_back.streams[0].start() - source_back.streams[1].start();
    ASSERT_NEAR(source_offset, 0.5, 0.01);  // the encoder's priming moves the sound a little

    VideoOutputSettings s = settings_for(format, shifted, 60);
    std::unique_ptr<VideoOutput> out = open_video_output(dir.file("film.mkv"), s);
    feed(*out, format, 48);
    ContainerReadback back = read_container(dir.file("film.mkv"));
    EXPECT_NEAR(back.streams[0].start() - back.streams[1].start(), source_offset, 0.002);

    // The clock's time base is 1/90000 and its first frame is at 180000 ticks, 2 s in. The
    // output's video start follows this instead of the container's 0.5 s.
    s.source_clock = SourceClock{{1, 90000}, 90000 * 2};  // the reader's first frame lies two seconds in
    out = open_video_output(dir.file("film.mkv"), s);
    feed(*out, format, 48);
    back = read_container(dir.file("film.mkv"));
    // With the reader's clock, the video starts at 2.0 s and the sound keeps its own start from
    // the source.
    EXPECT_NEAR(back.streams[0].start() - back.streams[1].start(), 2.0 - source_back.streams[1].start(), 0.002);
}

}  // namespace

namespace {

// Ten minutes of telecined MPEG-2 with AAC sound in a transport stream, as
// recorded from broadcast: the copied sound keeps every packet, and where the
// sound ends the pictures end, within one output frame.
TEST(EncodedOutputLong, TenMinutesOfATransportStreamEndInSync) {
    ScratchDir dir;
    const std::string recording = dir.file("recording.ts");
    ASSERT_TRUE(make_fixture_file_once("EncodedOutputLong", recording, [](const std::string& made) {
        return run_ffmpeg(
            with(telecined_film("64x48", 600), {"-c:v", "mpeg2video", "-c:a", "aac", "-b:a", "64k", made}));
    }));
    const ContainerReadback source = read_container(recording);
    const StreamReadback& source_video = *source.of_type(AVMEDIA_TYPE_VIDEO).at(0);
    const StreamReadback& source_audio = *source.of_type(AVMEDIA_TYPE_AUDIO).at(0);
    const int source_frames = static_cast<int>(source_video.packets.size());
    // 600 s at 30000/1001 is 17982.02 frames, so 17982.
    ASSERT_EQ(source_frames, 17982);
    // A save keeps four frames of every five, and every frame of the last, short group.
    const int kept = source_frames / 5 * 4 + source_frames % 5;

    const PlanarFormat format = format_of(ChromaLayout::c420, 8, 64, 48);
    VideoOutputSettings s = settings_for(format, recording, source_frames);
    s.choices.encoder.preset = "ultrafast";
    std::unique_ptr<VideoOutput> out = open_video_output(dir.file("film.mkv"), s);
    for (int n = 0; n < kept; ++n) {
        // Each frame is a single value cycling through 16 to 215, so the content stays trivial to
        // encode over the long run.
        std::memset(out->take(), 16 + n % 200, format.frame_bytes());
        out->submit(n * FILM_TICKS, FILM_TICKS);
    }
    out->finish();

    const ContainerReadback film = read_container(dir.file("film.mkv"));
    // The recording has no subtitles, so the output holds only the video and the one audio stream.
    ASSERT_EQ(film.streams.size(), 2u);
    const StreamReadback& video = film.streams[0];
    const StreamReadback& audio = film.streams[1];
    EXPECT_EQ(static_cast<int>(video.packets.size()), kept);
    EXPECT_EQ(audio.codec, "aac");
    ASSERT_EQ(audio.packets.size(), source_audio.packets.size());
    // The source's offset between sound and pictures at the start...
    EXPECT_NEAR(video.start() - audio.start(), source_video.start() - source_audio.start(), 0.0011);
    for (std::size_t p = 0; p < audio.packets.size(); ++p) {
        // ...and every packet, without the transport stream's ADTS framing.
        ASSERT_EQ(audio.packets[p].data, without_adts_header(source_audio.packets[p].data)) << "packet " << p;
        ASSERT_NEAR(audio.seconds(audio.packets[p].pts) - audio.start(),
                    source_audio.seconds(source_audio.packets[p].pts) - source_audio.start(), 0.0011)
            << "packet " << p;
    }
    // The fixture itself must end its sound within one source frame of its pictures.
    EXPECT_NEAR(source_audio.end(), source_video.end(), 1001.0 / 30000);
    EXPECT_NEAR(audio.end(), video.end(), OUTPUT_FRAME_SECONDS);
    // 14386 frames * 1001 / 24000 s is about 600.016 s, within one output frame of 600.
    EXPECT_NEAR(video.end() - video.start(), 600, OUTPUT_FRAME_SECONDS);
}

}  // namespace
