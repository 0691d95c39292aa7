// The varnelo command on recordings: decimate, preview and tune give what
// they give on the Y4M of the same decoded pictures; a piped recording is
// kept as it comes; a file is read in place; files that cannot be read and
// pictures that do not decode are said in one line; FFmpeg's libraries are
// loaded for recordings only.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_session.h"
#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/recording_fixtures.h"

namespace {

class RecordingCommandTest : public RecordingsTest<RecordingCommandTest> {
public:
    static bool make_recordings(Recordings& recordings) {
        return recordings.make({"telecined.ts", "programs.ts", "soft.ts", "h264.mkv", "hevc10.mp4", "nv12.mkv",
                                "broken.mkv", "blank.mkv", "strange.avi", "sound.mka", "huge.mkv"});
    }

protected:
    ScratchDir out;
};

// Runs the command with TMPDIR set to `tmpdir`.
CommandRun run_with_tmpdir(const std::string& tmpdir, const std::vector<std::string>& args,
                           const std::string& stdin_path = "") {
    return run_varnelo(args, stdin_path, {"TMPDIR=" + tmpdir});
}

// Soft pulldown's flags reach the filter as the drop marks a user could give
// on the Y4M of the same pictures: every fifth frame from frame 1 repeats the
// top field of the frame before.
TEST_F(RecordingCommandTest, DecimateDecidesAndOutputsAsOnTheY4mOfTheSamePictures) {
    struct Case {
        const char* file;
        int frames_out;
        int bit_depth;
        const char* flagged;  // as --drop-mark on the Y4M; empty: none
    } cases[] = {{"telecined.ts", 96, 8, ""},
                 {"programs.ts", 96, 8, ""},
                 {"soft.ts", 48, 8, "1,6,11,16,21,26,31,36,41,46,51,56"},
                 {"h264.mkv", 72, 8, ""},
                 {"hevc10.mp4", 48, 10, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string recording = path(c.file), y4m = path(std::string(c.file) + ".y4m");
        const CommandRun direct = run_varnelo(
            {"decimate", recording, "-o", out.file("direct.y4m"), "--log", out.file("direct.csv"), "--quiet", "-y"});
        ASSERT_EQ(direct.status, 0) << describe(direct);
        EXPECT_EQ(direct.err, "");
        std::vector<std::string> y4m_run = {
            "decimate", y4m, "-o", out.file("decoded.y4m"), "--log", out.file("decoded.csv"), "--quiet", "-y"};
        if (*c.flagged) y4m_run.insert(y4m_run.end(), {"--drop-mark", c.flagged});
        const CommandRun decoded = run_varnelo(y4m_run);
        ASSERT_EQ(decoded.status, 0) << describe(decoded);

        EXPECT_EQ(read_bytes(out.file("direct.csv")), read_bytes(out.file("decoded.csv")));
        Y4mHeader header;
        const auto frames = read_all_frames(out.file("direct.y4m"), &header);
        EXPECT_EQ(frames.size(), static_cast<std::size_t>(c.frames_out));
        EXPECT_TRUE(frames == read_all_frames(out.file("decoded.y4m")));
        EXPECT_EQ(header.format.bit_depth, c.bit_depth);
        EXPECT_EQ(header.fps_num, 24000);
        EXPECT_EQ(header.fps_den, 1001);
        // Telecined, hard or soft: nothing to note of the frame rate; the
        // flagged repeats are counted.
        const CommandRun said = run_varnelo({"decimate", recording, "-o", out.file("said.y4m"), "-y"});
        EXPECT_EQ(said.err.find("frames per second, not"), std::string::npos) << said.err;
        const std::string marked =
            "varnelo: " + recording + ": 12 frames repeated by the stream's pulldown flags are marked for dropping\n";
        EXPECT_EQ(said.err.find(marked) != std::string::npos, *c.flagged != 0) << said.err;
    }
}

// A channel's whole transport stream: the film is the main program's video
// with that program's sound; the small program stays out, and the run says so.
TEST_F(RecordingCommandTest, AWholeChannelGivesTheMainProgramWithItsOwnSound) {
    const CommandRun run = run_varnelo({"decimate", path("programs.ts"), "-o", out.file("film.mkv")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(
        run.err.find("varnelo: " + path("programs.ts") + ": 1 audio or subtitle stream of other programs left out\n"),
        std::string::npos)
        << run.err;
    const ContainerReadback film = read_container(out.file("film.mkv"));
    ASSERT_EQ(film.streams.size(), 2u);
    EXPECT_EQ(film.streams[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(film.streams[0].packets.size(), 96u);
    EXPECT_EQ(film.streams[1].codec, "mp2");
}

TEST_F(RecordingCommandTest, PreviewAndTuneTakeRecordings) {
    const std::string recording = path("telecined.ts"), y4m = path("telecined.ts.y4m");
    const CommandRun direct = run_varnelo({"preview", recording, "--frame", "57", "-o", out.file("direct.png")});
    const CommandRun decoded = run_varnelo({"preview", y4m, "--frame", "57", "-o", out.file("decoded.png")});
    ASSERT_EQ(direct.status, 0) << describe(direct);
    ASSERT_EQ(decoded.status, 0) << describe(decoded);
    EXPECT_EQ(read_bytes(out.file("direct.png")), read_bytes(out.file("decoded.png")));

    const CommandRun tuned = run_varnelo({"tune", recording, "--range", "10:109"});
    const CommandRun tuned_y4m = run_varnelo({"tune", y4m, "--range", "10:109"});
    ASSERT_EQ(tuned.status, 0) << describe(tuned);
    ASSERT_EQ(tuned_y4m.status, 0) << describe(tuned_y4m);
    // The same choice and figures; the first lines name the file and the time taken.
    const auto choice = [](const std::string& text) { return text.substr(std::min(text.find("chosen"), text.size())); };
    EXPECT_NE(choice(tuned.out).find("--set"), std::string::npos) << tuned.out;
    EXPECT_EQ(choice(tuned.out), choice(tuned_y4m.out));
}

TEST_F(RecordingCommandTest, AFileIsReadInPlaceAndAPipeIsKeptAsItComes) {
    // A file: nothing in TMPDIR; not even a TMPDIR that exists is needed.
    const std::string recording = path("telecined.ts");
    const CommandRun in_place =
        run_with_tmpdir(out.file("no-such-dir"), {"decimate", recording, "-o", out.file("file.y4m"), "--quiet"});
    ASSERT_EQ(in_place.status, 0) << describe(in_place);

    // Standard input: spooled to TMPDIR and removed at the end.
    ScratchDir tmp;
    const CommandRun piped =
        run_with_tmpdir(tmp.file(""), {"decimate", "-", "-o", out.file("pipe.y4m"), "--quiet"}, recording);
    ASSERT_EQ(piped.status, 0) << describe(piped);
    EXPECT_TRUE(tmp.entries().empty());
    EXPECT_EQ(read_bytes(out.file("pipe.y4m")), read_bytes(out.file("file.y4m")));

    // The spool holds the bytes as they came: compressed, not decoded.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string bytes = read_bytes(recording);
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t put = write(fds[1], bytes.data() + at, bytes.size() - at);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        close(fds[1]);
    });
    {
        SpooledInput spool("/dev/fd/" + std::to_string(fds[0]));
        writer.join();
        EXPECT_TRUE(read_bytes(spool.path()) == bytes);
    }
    close(fds[0]);
}

TEST_F(RecordingCommandTest, UnreadableRecordingsAreOneLineNamingTheFile) {
    ScratchDir scratch;
    write_bytes(scratch.file("text.mkv"), "not a recording\n");
    struct Case {
        std::string file;
        const char* problem;
    } cases[] = {
        {path("sound.mka"), "no video stream"},
        {path("strange.avi"), "no decoder for its video"},
        {path("blank.mkv"), "nothing in its video decodes"},
        {path("huge.mkv"),
         "pictures of 16384x4100 are larger than the filter measures (8192x8192 = 67108864 "
         "pixels at most)"},
        {scratch.file("text.mkv"), "cannot open"},
        {scratch.file("missing.ts"), "cannot open (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"decimate", c.file, "-o", out.file("out.y4m")},
              std::vector<std::string>{"preview", c.file, "--frame", "0", "-o", out.file("out.png")},
              std::vector<std::string>{"tune", c.file}}) {
            const CommandRun run = run_varnelo(args);
            EXPECT_EQ(run.status, 1) << describe(run);
            EXPECT_EQ(run.err.rfind("varnelo: " + c.file + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
        EXPECT_TRUE(out.entries().empty());
    }
}

TEST_F(RecordingCommandTest, UndecodedFramesAndConvertedPixelsAreSaidOnce) {
    const CommandRun broken = run_varnelo({"decimate", path("broken.mkv"), "-o", out.file("broken.y4m"), "--quiet"});
    ASSERT_EQ(broken.status, 0) << describe(broken);
    EXPECT_EQ(broken.err.rfind("varnelo: " + path("broken.mkv") + ": frame ", 0), 0u) << broken.err;
    EXPECT_NE(broken.err.find(" did not decode; it shows the picture decoded before it\n"), std::string::npos)
        << broken.err;
    EXPECT_EQ(broken.err.find('\n'), broken.err.size() - 1) << "one line: " << broken.err;
    EXPECT_EQ(read_all_frames(out.file("broken.y4m")).size(), 72u) << "90 frames in, as indexed";

    const CommandRun converted = run_varnelo({"decimate", path("nv12.mkv"), "-o", out.file("nv12.y4m"), "--quiet"});
    ASSERT_EQ(converted.status, 0) << describe(converted);
    EXPECT_EQ(converted.err, "varnelo: " + path("nv12.mkv") + ": pixel format nv12 read as 8-bit 4:2:0\n");
}

// The libraries are loaded by the first call into them: a run on a Y4M file
// does without them (and their memory).  The dynamic loader's log of every
// run (the command restarts itself once) names what was loaded.
TEST_F(RecordingCommandTest, FfmpegsLibrariesAreLoadedForRecordingsOnly) {
    const auto libraries_loaded = [&](const std::string& input) {
        ScratchDir log;
        const CommandRun run = run_varnelo({"decimate", input, "-o", out.file("out.y4m"), "--quiet", "-y"}, "",
                                           {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + log.file("ld")});
        EXPECT_EQ(run.status, 0) << describe(run);
        std::string loaded;
        for (const std::string& name : log.entries()) loaded += read_bytes(log.file(name));
        return loaded;
    };
    EXPECT_NE(libraries_loaded(path("telecined.ts")).find("libavcodec.so"), std::string::npos);
    const std::string y4m_run = libraries_loaded(path("telecined.ts.y4m"));
    EXPECT_NE(y4m_run.find("libstdc++.so"), std::string::npos) << "the log names the libraries loaded";
    for (const char* library : {"libavutil.so", "libavcodec.so", "libavformat.so", "libswscale.so"})
        EXPECT_EQ(y4m_run.find(library), std::string::npos) << library;
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
