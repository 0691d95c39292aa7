// varnelo decimate into encoded files, run as a subprocess: the pictures of
// a lossless encode against those of the Y4M route, the default encode's
// stream, the source's layout and colour tags kept, timecodes, and the
// choices that are wrong calls.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <fstream>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

// One output frame lasts 1001/24000 s, about 41.708 ms. Dropping one frame in five turns the
// source's 30000/1001 rate into 24000/1001, and the timecode test below steps by this value.
constexpr double OUTPUT_FRAME_SECONDS = 1001.0 / 24000;

// Each test gets a fresh scratch directory, and SetUp writes the generated clip into it as
// clip.y4m.
class CommandEncode : public ::testing::Test {
protected:
    void SetUp() override { clip.write(input); }

    // Entries of the scratch directory other than the inputs.
    std::vector<std::string> left_behind() const {
        // Every entry whose name starts with "clip" counts as an input and is not listed. That
        // covers clip.y4m, clip_<layout>.y4m and clip_tagged.y4m, so an empty result means no
        // output of any kind was left.
        std::vector<std::string> names;
        for (const std::string& n : dir.entries())
            if (n.rfind("clip", 0) != 0) names.push_back(n);
        return names;
    }

    // The clip in another layout, converted by FFmpeg (once per build of the tests).
    std::string clip_as(const std::string& pixel_format) {
        // The converted clip lives in the per-test scratch directory, but FFmpeg runs only once
        // per build. The key passed to make_fixture_file_once names the layout, and the lambda
        // writes to the path it is handed.
        const std::string path = dir.file("clip_" + pixel_format + ".y4m");
        EXPECT_TRUE(make_fixture_file_once("CommandEncode " + pixel_format, path, [&](const std::string& made) {
            // "-strict -1" lets FFmpeg write Y4M in layouts such as 10-bit ones. If the conversion
            // fails, EXPECT_TRUE only records it and the path is still returned, so the varnelo
            // run then fails on the missing file.
            return run_ffmpeg({"-i", input, "-pix_fmt", pixel_format, "-strict", "-1", made});
        }));
        return path;
    }

    ScratchDir dir;
    TestClip clip = make_test_clip();
    std::string input = dir.file("clip.y4m");
};

// ffv1 is lossless: its pictures are exactly those the Y4M route writes, in
// the source's bit depth and chroma layout.
TEST_F(CommandEncode, LosslessEncodeHoldsThePicturesOfTheY4mRoute) {
    // An empty layout means the fixture's own 8-bit 4:2:0 input. The second pass converts it to
    // 10-bit 4:2:2, so both bit depth and chroma layout are exercised.
    for (const std::string& layout : {std::string(), std::string("yuv422p10le")}) {
        SCOPED_TRACE(layout.empty() ? "yuv420p" : layout);
        const std::string source = layout.empty() ? input : clip_as(layout);
        // "-y" is needed because each pass writes the same output names again.
        const CommandRun y4m = run_varnelo({"decimate", source, "-o", dir.file("out.y4m"), "--quiet", "-y"});
        ASSERT_EQ(y4m.status, 0) << describe(y4m);
        const CommandRun mkv =
            run_varnelo({"decimate", source, "-o", dir.file("out.mkv"), "--codec", "ffv1", "--quiet", "-y"});
        ASSERT_EQ(mkv.status, 0) << describe(mkv);
        // Reading the Y4M output fills the header, and its pixel format tells decode_video which
        // layout to convert the encoded pictures into before comparing bytes.
        Y4mHeader header;
        const std::vector<std::vector<std::uint8_t>> expected = read_all_frames(dir.file("out.y4m"), &header);
        // Of the 60 source frames, 48 are kept (4/5).
        ASSERT_EQ(expected.size(), 48u);
        EXPECT_EQ(decode_video(dir.file("out.mkv"), header.format), expected);
    }
}

TEST_F(CommandEncode, DefaultEncodeIsH264AtFourFifthsOfTheRateInTheSourcesLayout) {
    struct Case {
        std::string layout;
        AVPixelFormat format;
        int profile;
    };
    // The expected profile follows from the layout. 8-bit 4:2:0 encodes as High, 10-bit 4:2:0 as
    // High 10, and 4:4:4 as High 4:4:4 Predictive. The pixel format is checked too, so no layout
    // is converted along the way.
    for (const Case& c : {Case{"", AV_PIX_FMT_YUV420P, FF_PROFILE_H264_HIGH},
                          Case{"yuv420p10le", AV_PIX_FMT_YUV420P10LE, FF_PROFILE_H264_HIGH_10},
                          Case{"yuv444p", AV_PIX_FMT_YUV444P, FF_PROFILE_H264_HIGH_444_PREDICTIVE}}) {
        SCOPED_TRACE(c.layout.empty() ? "yuv420p" : c.layout);
        const std::string source = c.layout.empty() ? input : clip_as(c.layout);
        const CommandRun run = run_varnelo({"decimate", source, "-o", dir.file("film.mkv"), "--quiet", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        // With --quiet a successful encode writes nothing at all to standard error.
        EXPECT_EQ(run.err, "");
        const ContainerReadback out = read_container(dir.file("film.mkv"));
        // The test clip has no audio, so the container holds exactly one stream.
        ASSERT_EQ(out.streams.size(), 1u);
        const StreamReadback& video = out.streams[0];
        EXPECT_EQ(video.codec, "h264");
        EXPECT_EQ(video.format, c.format);
        EXPECT_EQ(video.profile, c.profile);
        // av_cmp_q returns 0 only when the two rationals are equal, so the rate must be exactly
        // 24000/1001.
        EXPECT_EQ(av_cmp_q(video.frame_rate, AVRational{24000, 1001}), 0);
        // One packet for each kept frame.
        EXPECT_EQ(video.packets.size(), 48u);
        // 48 frames at 4/5 of the rate last as long as the 60 of the source.
        EXPECT_NEAR(video.end() - video.start(), 60 * 1001.0 / 30000, 0.0011);
    }
}

TEST_F(CommandEncode, ColourTagsOfTheSourceAreCarriedOver) {
    struct Case {
        const char* chroma_tag;
        const char* range_tag;
        AVChromaLocation siting;
        AVColorRange range;
    };
    // The two cases swap both tags, so a siting or range that was merely a default would fail one
    // of them. 420mpeg2 maps to left siting and 420jpeg to center; full range maps to
    // AVCOL_RANGE_JPEG and limited to AVCOL_RANGE_MPEG.
    for (const Case& c : {Case{"420mpeg2", "XCOLORRANGE=FULL", AVCHROMA_LOC_LEFT, AVCOL_RANGE_JPEG},
                          Case{"420jpeg", "XCOLORRANGE=LIMITED", AVCHROMA_LOC_CENTER, AVCOL_RANGE_MPEG}}) {
        SCOPED_TRACE(c.chroma_tag);
        Y4mHeader header = clip.header();
        header.colour_tag = c.chroma_tag;
        header.extra_tags = {c.range_tag};
        // The Y4M aspect tag is expected back as the stream's sample aspect ratio of 4/3.
        header.aspect = "4:3";
        const std::string source = dir.file("clip_tagged.y4m");
        {
            // The writer lives in its own block, so the file is finished and closed before varnelo
            // reads it.
            Y4mWriter w(source, header);
            for (int n = 0; n < clip.frames; ++n) w.write_frame(clip.frame(n).data());
            w.finish();
        }
        const CommandRun run = run_varnelo({"decimate", source, "-o", dir.file("film.mkv"), "--quiet", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        // at(0) throws if the container has no stream, instead of reading past the end.
        const StreamReadback video = read_container(dir.file("film.mkv")).streams.at(0);
        EXPECT_EQ(video.siting, c.siting);
        EXPECT_EQ(video.range, c.range);
        EXPECT_EQ(av_cmp_q(video.sample_aspect, AVRational{4, 3}), 0);
    }
}

TEST_F(CommandEncode, TimecodesListEveryOutputFrame) {
    // Timecodes must be written the same way whether the output is raw Y4M or encoded.
    for (const char* name : {"out.y4m", "film.mkv"}) {
        SCOPED_TRACE(name);
        const CommandRun run =
            run_varnelo({"decimate", input, "-o", dir.file(name), "--timecodes", dir.file("tc.txt"), "--quiet", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        std::ifstream in(dir.file("tc.txt"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // One header line plus one line per output frame: 1 + 48.
        ASSERT_EQ(lines.size(), 49u);
        EXPECT_EQ(lines[0], "# timecode format v2");
        // Line k+1 holds frame k's time in milliseconds. For example, k = 24 gives 24 × 41.708 =
        // 1001 ms, checked to within 0.0006 ms.
        for (std::size_t k = 0; k < 48; ++k)
            EXPECT_NEAR(std::stod(lines[k + 1]), k * OUTPUT_FRAME_SECONDS * 1000, 0.0006) << "frame " << k;
    }
}

TEST_F(CommandEncode, ChoicesTheOutputCannotHonourAreUsageErrorsLeavingNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // Each case pairs the options with text that must appear in the message. An argument
    // containing a '.' is taken as a file name and placed in the scratch directory (see the loop
    // below).
    const std::vector<Case> cases = {
        {{"-o", "film.mkv", "--codec", "nosuchcodec"}, "--codec nosuchcodec: no video encoder of that name"},
        {{"-o", "film.mkv", "--codec", "ffv1", "--preset", "slow"}, "--preset: ffv1 has no such option"},
        {{"-o", "film.mkv", "--encoder-opt", "noequals"}, "--encoder-opt noequals: expected KEY=VALUE"},
        {{"-o", "film.mkv", "--audio-track", "0"}, "--audio-track 0: audio streams count from 1"},
        {{"-o", "film.mkv", "--audio-track", "1"}, "--audio-track 1: " + input + " has no audio streams"},
        {{"-o", "film.mkv", "--audio-track", "1", "--no-audio"}, "--no-audio and --audio-track contradict"},
        {{"-o", "out.y4m", "--crf", "18"}, "a Y4M output is not encoded"},
        {{"-o", "film.notacontainer"}, "no container is known by that name"},
        {{"-o", "film.mkv", "--crf", "999"}, "--crf 999: libx264 takes 0 to 51"},
        {{"-o", "film.mkv", "--crf", "-3"}, "--crf -3: libx264 takes 0 to 51"},
        {{"-o", "film.mkv", "--crf", "fine"}, "--crf fine: libx264 takes 0 to 51"},
        {{"-o", "film.mkv", "--codec", "libx265", "--crf", "52"}, "--crf 52: libx265 takes 0 to 51"},
        {{"-o", "film.mkv", "--encoder-opt", "x264-params=nonsense=5"},
         "--encoder-opt x264-params: libx264 did not take it"},
        {{"-o", "film.mkv", "--codec", "libx265", "--encoder-opt", "x265-params=nonsense=5"},
         "--encoder-opt x265-params: libx265 did not take it"},
        {{"-o", "film.mkv", "--timecodes", "film.mkv"}, "the timecodes and another output are the same file"},
    };
    // libx265 keeps blocks of an encoder it opened after it is closed: not
    // ours, and left out of the sanitizer build's leak check (as in
    // tests/leak_suppressions.cpp).
    ScratchDir scratch;
    // The suppression file lives in its own scratch directory, so left_behind() on the fixture's
    // directory never sees it.
    write_bytes(scratch.file("leaks.supp"), "leak:libx265.so\n");
    // This environment is passed only to the child process, where the leak sanitizer reads it.
    const std::vector<std::string> environment = {"LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                                                  scratch.file("leaks.supp")};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"decimate", input};
        for (const std::string& a : c.args) args.push_back(a.find('.') != std::string::npos ? dir.file(a) : a);
        SCOPED_TRACE(args.back());
        const CommandRun run = run_varnelo(args, "", environment);
        // Status 2 marks a usage error, as distinct from 1 for a failed run.
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        // The first newline must be the last character, so the message is a single line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // gtest evaluates the streamed message only on failure, so front() is reached only when
        // something was actually left behind.
        EXPECT_TRUE(left_behind().empty()) << left_behind().front();
    }
}

// Encoder settings are checked before the input is opened: with an input
// that does not exist, the option's error still comes, and nothing else.
TEST_F(CommandEncode, EncoderSettingsAreRefusedBeforeTheInputIsOpened) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {{"--codec", "nosuchcodec"}, "--codec nosuchcodec: no video encoder of that name"},
        {{"--codec", "ffv1", "--preset", "slow"}, "--preset: ffv1 has no such option"},
        {{"--preset", "quick"}, "--preset quick: libx264 knows ultrafast"},
        {{"--crf", "999"}, "--crf 999: libx264 takes 0 to"},
        {{"--crf", "fine"}, "--crf fine: libx264 takes 0 to"},
        {{"--codec", "libx265", "--crf", "52"}, "--crf 52: libx265 takes 0 to 51"},
        {{"--encoder-opt", "x264-params=nonsense=5"}, "--encoder-opt x264-params: libx264 did not take it"},
        {{"--codec", "libx265", "--encoder-opt", "x265-params=nonsense=5"},
         "--encoder-opt x265-params: libx265 did not take it"},
        {{"--encoder-opt", "nosuchoption=1"}, "--encoder-opt nosuchoption: libx264 has no such option"},
    };
    ScratchDir scratch;
    write_bytes(scratch.file("leaks.supp"), "leak:libx265.so\n");
    const std::vector<std::string> environment = {"LSAN_OPTIONS=print_suppressions=0:suppressions=" +
                                                  scratch.file("leaks.supp")};
    // missing.ts is never created, so any error about the input would show that the encoder
    // settings were checked too late.
    const std::string missing = dir.file("missing.ts");
    for (const Case& c : cases) {
        std::vector<std::string> args = {"decimate", missing, "-o", dir.file("film.mkv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.problem);
        const CommandRun run = run_varnelo(args, "", environment);
        EXPECT_EQ(run.status, 2) << describe(run);
        // rfind(prefix, 0) == 0 tests that the message starts with this prefix. The message must
        // therefore name the output file first and the fault right after it.
        EXPECT_EQ(run.err.rfind("varnelo: " + dir.file("film.mkv") + ": " + c.problem, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_TRUE(left_behind().empty()) << left_behind().front();
    }
    // Settings the encoder takes go on to the input, which is then missing.
    const CommandRun fine = run_varnelo({"decimate", missing, "-o", dir.file("film.mkv"), "--crf", "18", "--preset",
                                         "fast", "--encoder-opt", "x264-params=keyint=48"});
    // Accepted settings lead to a runtime failure on the missing input, which gives status 1
    // rather than 2.
    EXPECT_EQ(fine.status, 1) << describe(fine);
    EXPECT_NE(fine.err.find(missing), std::string::npos) << fine.err;
}

// A write that fails part-way (the process's file size limit) ends the run
// with one line naming the file, and nothing is left behind.
TEST_F(CommandEncode, AFailedWriteEndsTheRunWithOneLineAndNoFile) {
    // The shell lowers its file size limit and ignores SIGXFSZ, then execs varnelo with that limit
    // in place ("sh" fills $0). An oversized write then fails with EFBIG instead of the process
    // being killed by the signal, which gives the "File too large" message.
    const std::string script = "ulimit -f 16; trap '' XFSZ; exec \"$@\"";
    const CommandRun run = run_varnelo({"decimate", input, "-o", dir.file("film.mkv"), "--codec", "ffv1"}, "", {},
                                       {"/bin/sh", "-c", script, "sh"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err, "varnelo: " + dir.file("film.mkv") + ": write error (File too large)\n");
    EXPECT_TRUE(left_behind().empty()) << left_behind().front();
}

}  // namespace

#endif
