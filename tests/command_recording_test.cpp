// varnelo decimate from recordings into finished files, end to end: a
// telecined MPEG-2 transport stream with AAC sound, an MKV with two audio
// tracks and subtitles, a 10-bit H.264 source and ten minutes of broadcast,
// all made with FFmpeg at test time and read back with libavformat.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

constexpr double OUTPUT_FRAME_SECONDS = 1001.0 / 24000;
constexpr double SOURCE_FRAME_SECONDS = 1001.0 / 30000;

// The audio streams of `out` hold exactly the packets of those of `source`
// (a transport stream's ADTS framing aside), all at the same times against
// the source's first frame, which lies less than a frame from the first
// picture (shown at the film's time of its picture).
void expect_same_audio(const ContainerReadback& source, const ContainerReadback& out) {
    const std::vector<const StreamReadback*> in = source.of_type(AVMEDIA_TYPE_AUDIO);
    const std::vector<const StreamReadback*> copied = out.of_type(AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(copied.size(), in.size());
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(in[0]->packets.empty());
    ASSERT_FALSE(copied[0]->packets.empty());
    const double source_video = source.of_type(AVMEDIA_TYPE_VIDEO).at(0)->start();
    const double shift = copied[0]->seconds(copied[0]->packets[0].pts) - in[0]->seconds(in[0]->packets[0].pts);
    const double out_video = source_video + shift;
    EXPECT_NEAR(out.of_type(AVMEDIA_TYPE_VIDEO).at(0)->start(), out_video, SOURCE_FRAME_SECONDS);
    for (std::size_t a = 0; a < in.size(); ++a) {
        SCOPED_TRACE("audio stream " + std::to_string(a + 1));
        ASSERT_EQ(copied[a]->packets.size(), in[a]->packets.size());
        for (std::size_t p = 0; p < in[a]->packets.size(); ++p) {
            const std::string& data = in[a]->packets[p].data;
            ASSERT_EQ(copied[a]->packets[p].data, in[a]->codec == "aac" ? without_adts_header(data) : data)
                << "packet " << p;
            ASSERT_NEAR(copied[a]->seconds(copied[a]->packets[p].pts) - out_video,
                        in[a]->seconds(in[a]->packets[p].pts) - source_video, 0.0011)
                << "packet " << p;
        }
    }
}

class CommandRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files = new ScratchDir;
        made = make_fixtures_once("CommandRecording", files->path(), make_recordings);
    }
    static bool make_recordings() {
        // Broadcast SD: 4:3 pixels at 320 x 240, BT.601 colours said in the stream.
        bool ok = run_ffmpeg(
            with(telecined_film("320x240", 10, ",setsar=4/3"),
                 {"-c:v", "mpeg2video", "-b:v", "4M", "-color_primaries", "smpte170m", "-color_trc", "smpte170m",
                  "-colorspace", "smpte170m", "-color_range", "tv", "-c:a", "aac", files->file("recording.ts")}));
        const std::string subtitles = files->file("signs.srt");
        write_bytes(subtitles,
                    "1\n00:00:01,000 --> 00:00:02,000\nFirst sign\n\n2\n00:00:05,000 --> 00:00:06,500\n"
                    "Second sign\n\n");
        ok = ok && run_ffmpeg(with_two_audio_tracks_and_subtitles(
                       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24000/1001"}, subtitles,
                       {"-vf", "telecine=pattern=23", "-t", "8", "-c:v", "libx264", "-preset", "ultrafast"},
                       files->file("tracks.mkv")));
        ok = ok &&
             run_ffmpeg(with(telecined_film("320x240", 4), {"-pix_fmt", "yuv420p10le", "-c:v", "libx264", "-preset",
                                                            "ultrafast", "-c:a", "ac3", files->file("deep.mkv")}));
        return ok;
    }
    static void TearDownTestSuite() { delete files; }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the recordings"; }

    static std::string source(const std::string& name) { return files->file(name); }

    // Runs decimate on `input` into `output` (in the test's directory) with
    // more arguments; expects success.
    CommandRun decimate(const std::string& input, const std::string& output, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"decimate", input, "-o", dir.file(output), "--quiet", "-y"};
        args.insert(args.end(), more.begin(), more.end());
        CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 0) << describe(run);
        return run;
    }

    static ScratchDir* files;
    static bool made;
    ScratchDir dir;
};
ScratchDir* CommandRecording::files = nullptr;
bool CommandRecording::made = false;

// The main job: a recording into a finished file in one command.
TEST_F(CommandRecording, TransportStreamBecomesAFilmWithItsSoundInSync) {
    decimate(source("recording.ts"), "film.mkv");
    decimate(source("recording.ts"), "film.y4m");
    const std::vector<std::vector<std::uint8_t>> y4m = read_all_frames(dir.file("film.y4m"));
    const ContainerReadback in = read_container(source("recording.ts"));
    const ContainerReadback out = read_container(dir.file("film.mkv"));
    ASSERT_EQ(out.streams.size(), 2u);
    const StreamReadback& video = out.streams[0];
    const StreamReadback& audio = out.streams[1];
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(audio.codec, "aac");
    EXPECT_EQ(video.packets.size(), y4m.size());
    EXPECT_EQ(av_cmp_q(video.frame_rate, AVRational{24000, 1001}), 0);
    const StreamReadback& source_video = *in.of_type(AVMEDIA_TYPE_VIDEO).at(0);
    EXPECT_NEAR(video.end() - video.start(), source_video.packets.size() * SOURCE_FRAME_SECONDS, OUTPUT_FRAME_SECONDS);
    expect_same_audio(in, out);
    EXPECT_NEAR(audio.end(), video.end(), OUTPUT_FRAME_SECONDS);
    // What the stream says of its pictures, carried over.
    EXPECT_EQ(video.primaries, source_video.primaries);
    EXPECT_EQ(video.transfer, source_video.transfer);
    EXPECT_EQ(video.matrix, AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(video.range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(video.siting, AVCHROMA_LOC_LEFT);  // MPEG-2's
    EXPECT_EQ(av_cmp_q(video.sample_aspect, source_video.sample_aspect), 0);
    EXPECT_EQ(av_cmp_q(video.sample_aspect, AVRational{4, 3}), 0);
}

// Standard input is spooled as it comes; the sound is copied from the spool,
// and messages name the input as given.
TEST_F(CommandRecording, APipedRecordingKeepsItsSound) {
    const CommandRun run =
        run_varnelo({"decimate", "-", "-o", dir.file("film.mkv"), "--quiet", "-y"}, source("recording.ts"));
    ASSERT_EQ(run.status, 0) << describe(run);
    expect_same_audio(read_container(source("recording.ts")), read_container(dir.file("film.mkv")));
    const CommandRun wrong =
        run_varnelo({"decimate", "-", "-o", dir.file("film.mkv"), "--audio-track", "2", "-y"}, source("recording.ts"));
    EXPECT_EQ(wrong.status, 2) << describe(wrong);
    EXPECT_EQ(wrong.err, "varnelo: --audio-track 2: - has one audio stream\n");
}

// ffv1 is lossless: the film holds exactly the pictures of the Y4M route.
TEST_F(CommandRecording, LosslessFilmHoldsThePicturesOfTheY4mRoute) {
    for (const char* recording : {"recording.ts", "deep.mkv"}) {
        SCOPED_TRACE(recording);
        decimate(source(recording), "film.y4m");
        decimate(source(recording), "film.mkv", {"--codec", "ffv1"});
        Y4mHeader header;
        const std::vector<std::vector<std::uint8_t>> y4m = read_all_frames(dir.file("film.y4m"), &header);
        ASSERT_FALSE(y4m.empty());
        EXPECT_EQ(decode_video(dir.file("film.mkv"), header.format), y4m);
    }
}

TEST_F(CommandRecording, TenBitSourceStaysTenBit) {
    decimate(source("deep.mkv"), "film.mkv");
    const StreamReadback video = read_container(dir.file("film.mkv")).streams.at(0);
    EXPECT_EQ(video.format, AV_PIX_FMT_YUV420P10LE);
    EXPECT_EQ(video.profile, FF_PROFILE_H264_HIGH_10);
}

TEST_F(CommandRecording, EveryAudioAndSubtitleStreamIsCopiedWithItsTags) {
    decimate(source("tracks.mkv"), "film.mkv");
    const ContainerReadback in = read_container(source("tracks.mkv"));
    const ContainerReadback out = read_container(dir.file("film.mkv"));
    ASSERT_EQ(out.streams.size(), 4u);
    EXPECT_EQ(out.streams[0].type, AVMEDIA_TYPE_VIDEO);
    for (std::size_t s = 1; s < 4; ++s) {
        EXPECT_EQ(out.streams[s].codec, in.streams[s].codec);
        EXPECT_EQ(out.streams[s].language, in.streams[s].language);
        EXPECT_EQ(out.streams[s].title, in.streams[s].title);
    }
    EXPECT_EQ(out.streams[1].title, "Main");
    EXPECT_EQ(out.streams[3].title, "Signs");
    expect_same_audio(in, out);
    const StreamReadback& subtitles = out.streams[3];
    ASSERT_EQ(subtitles.packets.size(), 2u);
    EXPECT_EQ(subtitles.packets[1].data, "Second sign");
    const StreamReadback& video = out.streams[0];
    EXPECT_NEAR(subtitles.seconds(subtitles.packets[1].pts) - video.start(),
                in.streams[3].seconds(in.streams[3].packets[1].pts) - in.streams[0].start(), 0.0011);
    for (std::size_t a = 1; a <= 2; ++a) EXPECT_NEAR(out.streams[a].end(), video.end(), OUTPUT_FRAME_SECONDS);
}

TEST_F(CommandRecording, AudioChoicesAndContainersThatCannotHoldAStream) {
    struct Case {
        std::string output;
        std::vector<std::string> options;
        std::vector<std::string> tags;  // language and title of the streams after the video
        std::string note;
    };
    const std::vector<Case> cases = {
        {"film.mkv", {"--audio-track", "2"}, {"eng Commentary", "eng Signs"}, ""},
        {"film.mkv", {"--no-audio"}, {"eng Signs"}, ""},
        {"film.mp4",
         {},
         {"jpn ", "eng "},  // an mp4 keeps no titles
         "the mp4 container cannot hold subtitle stream 3 (subrip): left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + (c.options.empty() ? "" : " " + c.options[0]));
        std::vector<std::string> args = {"decimate", source("tracks.mkv"), "-o", dir.file(c.output), "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        if (!c.note.empty()) {
            EXPECT_NE(run.err.find("varnelo: " + dir.file(c.output) + ": " + c.note), std::string::npos) << run.err;
        }
        const ContainerReadback out = read_container(dir.file(c.output));
        std::vector<std::string> tags;
        for (std::size_t s = 1; s < out.streams.size(); ++s)
            tags.push_back(out.streams[s].language + " " + out.streams[s].title);
        EXPECT_EQ(tags, c.tags);
    }
}

// A part of the recording takes the sound of that part, which ends with
// the pictures.
TEST_F(CommandRecording, APartTakesTheSoundOfThatPart) {
    decimate(source("recording.ts"), "part.mkv", {"--range", "60:179"});
    const ContainerReadback out = read_container(dir.file("part.mkv"));
    const StreamReadback& video = out.streams.at(0);
    const StreamReadback& audio = out.streams.at(1);
    EXPECT_EQ(video.packets.size(), 96u);
    EXPECT_NEAR(video.end() - video.start(), 120 * SOURCE_FRAME_SECONDS, OUTPUT_FRAME_SECONDS);
    EXPECT_NEAR(audio.start(), video.start(), 0.03);  // an AAC frame lasts 21 ms
    EXPECT_NEAR(audio.end(), video.end(), 0.03);
}

// Ten minutes of broadcast: at the end, sound and pictures are still
// together within one frame.
TEST_F(CommandRecording, TenMinutesEndInSync) {
    const std::string recording = dir.file("ten_minutes.ts");
    ASSERT_TRUE(make_fixture_file_once("CommandRecording ten minutes", recording, [](const std::string& made) {
        return run_ffmpeg(with(telecined_film("64x48", 600), {"-c:v", "mpeg2video", "-c:a", "aac", made}));
    }));
    // The sync does not depend on the settings: the plug-in's defaults spare
    // the tuner's pass over ten minutes (bench/ measures the tuner at length).
    decimate(recording, "film.mkv", {"--preset", "ultrafast", "--plugin-defaults"});
    const ContainerReadback in = read_container(recording);
    const ContainerReadback out = read_container(dir.file("film.mkv"));
    const StreamReadback& video = out.streams.at(0);
    const StreamReadback& audio = out.streams.at(1);
    const std::size_t source_frames = in.of_type(AVMEDIA_TYPE_VIDEO).at(0)->packets.size();
    ASSERT_EQ(source_frames, 17982u);
    EXPECT_EQ(video.packets.size(), source_frames / 5 * 4 + source_frames % 5);
    EXPECT_NEAR(video.end() - video.start(), 600, OUTPUT_FRAME_SECONDS);
    expect_same_audio(in, out);
    EXPECT_NEAR(audio.end(), video.end(), OUTPUT_FRAME_SECONDS);
}

}  // namespace

#endif
