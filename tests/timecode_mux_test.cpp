// The timecode file that varnelo decimate writes beside an MKV, used as a
// user would: the video of that MKV muxed again by mkvmerge with the file
// must get the times the MKV has (for v1, which counts from zero, less the
// delay the command's note gives, which mkvmerge takes for the other
// tracks), in every route, a range included, on a recording whose sound
// starts half a second before its picture.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

constexpr double SOUND_LEAD = 0.51;  // seconds the sound starts before the picture
// The MKV keeps whole milliseconds, rounded to the nearest.
constexpr double ROUNDING = 0.5 + 1e-6;

// What a shell command prints, and whether it succeeded.
bool shell_output(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return false;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    return pclose(p) == 0;
}

// The video's frame times of an MKV, in milliseconds, in order.
std::vector<double> video_milliseconds(const std::string& path) {
    const ContainerReadback c = read_container(path);
    std::vector<double> times;
    const auto videos = c.of_type(AVMEDIA_TYPE_VIDEO);
    if (videos.empty()) return times;
    for (const PacketReadback& p : videos[0]->packets) times.push_back(1000.0 * videos[0]->seconds(p.pts));
    std::sort(times.begin(), times.end());
    return times;
}

std::vector<double> timecode_v2_milliseconds(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::vector<double> times;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') times.push_back(std::stod(line));
    return times;
}

class TimecodeMux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("TimecodeMux", dir->path(), [] {
            // Film telecined 3:2, a 30p stretch, film again; MP2 sound in
            // frames of 24 ms from half a second before the first picture.
            const std::string film = "testsrc2=size=192x128:rate=24000/1001,telecine=pattern=23";
            return run_ffmpeg({"-itsoffset", std::to_string(SOUND_LEAD), "-f", "lavfi", "-i",
                               film + ",trim=end_frame=150,setpts=N/(30000/1001*TB)", "-f", "lavfi", "-i",
                               "sine=frequency=300:sample_rate=48000:duration=6", "-c:v", "ffv1", "-c:a", "mp2",
                               dir->file("source.mkv")});
        });
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clip"; }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* TimecodeMux::dir = nullptr;
bool TimecodeMux::made = false;

TEST_F(TimecodeMux, MkvmergeWithTheTimecodeFileGivesTheTimesOfTheMkv) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool v1;
    } cases[] = {
        {"whole, constant rate, v2", {}, false},
        {"whole, variable rate, v2", {"--vfr"}, false},
        {"whole, variable rate, v1", {"--vfr", "--timecodes-format", "v1"}, true},
        {"range, constant rate, v2", {"--range", "37:130"}, false},
        {"range, variable rate, v2", {"--range", "37:130", "--vfr"}, false},
        {"range, variable rate, v1", {"--range", "38:130", "--vfr", "--timecodes-format", "v1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir->file("out.mkv"), timecodes = dir->file("times.txt"),
                          remuxed = dir->file("remuxed.mkv");
        std::vector<std::string> args = {"decimate",    "-y",     dir->file("source.mkv"), "-o", out,
                                         "--timecodes", timecodes};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        const std::vector<double> written = video_milliseconds(out);
        ASSERT_GT(written.size(), 50u);

        double delay = 0;  // what the muxer must add to the file's times
        if (c.v1) {
            // v1 counts from zero: the note says where the first frame is.
            const std::regex note(
                "times\\.txt: timecode format v1 cannot say that the first frame is shown at "
                "([0-9.]+) ms: delay the video by that much against the other streams");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(run.err, m, note)) << run.err;
            delay = std::stod(m[1]);
            EXPECT_NEAR(delay, written[0], ROUNDING);
        } else {
            EXPECT_EQ(run.err.find("timecode format v1"), std::string::npos) << run.err;
            const std::vector<double> listed = timecode_v2_milliseconds(timecodes);
            ASSERT_EQ(listed.size(), written.size());
            for (std::size_t i = 0; i < listed.size(); ++i)
                EXPECT_NEAR(listed[i], written[i], ROUNDING) << "frame " << i;
        }
        std::string said;
        ASSERT_TRUE(
            shell_output("mkvmerge -q -o '" + remuxed + "' -A --timestamps '0:" + timecodes + "' '" + out + "'", said))
            << said;
        const std::vector<double> muxed = video_milliseconds(remuxed);
        ASSERT_EQ(muxed.size(), written.size());
        int off = 0;  // each file rounds to its own milliseconds
        for (std::size_t i = 0; i < muxed.size(); ++i) off += std::fabs(muxed[i] + delay - written[i]) > 2 * ROUNDING;
        EXPECT_EQ(off, 0) << "first: muxed " << muxed[0] << " ms, written " << written[0] << " ms";
    }
}

// A variable rate carries the film's rate as Matroska's default duration,
// which tools show as the video's rate.
TEST_F(TimecodeMux, AVariableRateMkvSaysTheFilmRate) {
    const std::string out = dir->file("vfr.mkv");
    const CommandRun run = run_varnelo({"decimate", "-y", dir->file("source.mkv"), "-o", out, "--vfr"});
    ASSERT_EQ(run.status, 0) << describe(run);
    std::string info;
    ASSERT_TRUE(shell_output("mkvinfo '" + out + "'", info)) << info;
    const std::regex duration("Default duration: [0-9:.]+ \\(([0-9.]+) frames/fields per second");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, duration)) << info;
    EXPECT_NEAR(std::stod(m[1]), 24000.0 / 1001, 0.01);
}

}  // namespace

#endif
