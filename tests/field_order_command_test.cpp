// The field order of interlaced video that does not say it, found by the
// command from the fields themselves: 60i made by FFmpeg from a 59.94p
// source panning 6 pixels a moment with either field first, its flags set to progressive,
// lossless and through MPEG-2.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

// 60 frames of 59.94p motion made into 30 interlaced frames, the picture
// of the first moment in the field `scan` names, flagged progressive.
std::string interlaced_source(const char* scan) {
    return std::string(
               "testsrc2=size=320x240:rate=60000/1001,scroll=horizontal=0.02,format=yuv420p,"
               "trim=end_frame=120,") +
           "interlace=scan=" + scan + ":lowpass=0,setfield=prog";
}

class FieldOrderCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("FieldOrderCommand", dir->path(), [] {
            for (const char* scan : {"tff", "bff"}) {
                const std::string source = interlaced_source(scan);
                if (!run_ffmpeg({"-f", "lavfi", "-i", source, "-c:v", "ffv1", dir->file(std::string(scan) + ".mkv")}) ||
                    !run_ffmpeg({"-f", "lavfi", "-i", source, "-c:v", "mpeg2video", "-b:v", "4M", "-g", "15", "-bf",
                                 "2", dir->file(std::string(scan) + ".ts")}))
                    return false;
            }
            return true;
        });
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clips"; }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* FieldOrderCommand::dir = nullptr;
bool FieldOrderCommand::made = false;

TEST_F(FieldOrderCommand, UnflaggedInterlacedVideoGetsTheFieldThatComesFirstInTime) {
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {{"tff.mkv", "varnelo: fields: top field first (detected)"},
                 {"bff.mkv", "varnelo: fields: bottom field first (detected)"},
                 {"tff.ts", "varnelo: fields: top field first (detected)"},
                 {"bff.ts", "varnelo: fields: bottom field first (detected)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const CommandRun run = run_varnelo({"decimate", "-y", dir->file(c.file), "-o", dir->file("out.y4m")});
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
}

}  // namespace

#endif
