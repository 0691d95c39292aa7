// decimate's default route, which chooses the settings for the clip first:
// it keeps the film pictures the plug-in's defaults lose where a small object
// moves over a still background, keeps what --set pins, equals the plug-in
// decimating with the settings and marks the summary names, and reads a
// recording in order again after the tuner's pass.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/command_decimate.h"
#include "cli/command_session.h"
#include "cli/tune_command.h"
#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/recording_fixtures.h"
#include "tests/session_support.h"

namespace {

// A still textured background with a small bright square moving a few
// pixels a film picture (6 pixels, 2 a picture unless told), telecined by
// repeating every fourth picture (3:2 as whole frames), with a light noise of
// its own in every frame, as a recording has: the change between two
// pictures is a few dozen pixels, below the whole picture's "same" level of
// the defaults.
struct SmallObjectClip {
    static constexpr int WIDTH = 320, HEIGHT = 240, LEFT = 20, TOP = 100, CONTRAST = 60;
    int frames = 0;
    int square = 6, step = 2;
    std::vector<int> film;  // film picture of every frame

    SmallObjectClip(int frame_count, int repeat_pos, int square_side = 6, int step_pixels = 2)
        : frames(frame_count), square(square_side), step(step_pixels) {
        int p = -1;
        for (int n = 0; n < frames; ++n) {
            if (!(n > 0 && n % 5 == repeat_pos)) ++p;
            film.push_back(p);
        }
    }

    static double background(int x, int y) {
        return 110 + 40 * std::sin(x * 0.19) * std::cos(y * 0.11) + 15 * std::sin((x + y) * 0.07);
    }

    std::vector<std::uint8_t> samples(int n) const {
        const PlanarFormat f = progressive_420_header(WIDTH, HEIGHT, 30000, 1001).format;
        std::vector<std::uint8_t> s(f.frame_bytes(), 128);
        const int left = LEFT + step * film[static_cast<std::size_t>(n)];
        std::uint32_t noise = static_cast<std::uint32_t>(n) * 2654435761u + 11u;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = 0; x < WIDTH; ++x) {
                const bool inside = x >= left && x < left + square && y >= TOP && y < TOP + square;
                noise = noise * 1664525u + 1013904223u;
                const int jitter = (noise >> 29) == 0 ? -1 : (noise >> 29) == 1 ? 1 : 0;
                s[static_cast<std::size_t>(y) * WIDTH + x] =
                    static_cast<std::uint8_t>(std::lround(background(x, y)) + (inside ? CONTRAST : 0) + jitter);
            }
        return s;
    }

    void write(const std::string& path) const {
        Y4mWriter w(path, progressive_420_header(WIDTH, HEIGHT, 30000, 1001));
        for (int n = 0; n < frames; ++n) w.write_frame(samples(n).data());
        w.finish();
    }

    // Film pictures no kept frame shows, by the decision log.
    int pictures_lost(const std::string& log) const {
        std::set<int> shown;
        for (const LogRow& row : read_decision_log(log).rows)
            if (row.num("keep") == 1) shown.insert(film.at(static_cast<std::size_t>(row.num("frame"))));
        return film.back() + 1 - static_cast<int>(shown.size());
    }

    // The film picture a decoded picture shows, from where its square is:
    // the run of `square` samples of the square's middle row that stands
    // furthest above the background.
    int picture_shown(const std::vector<std::uint8_t>& luma) const {
        const int y = TOP + square / 2;
        int best_left = 0;
        double best = -1e9;
        for (int left = 0; left + square <= WIDTH; ++left) {
            double above = 0;
            for (int x = left; x < left + square; ++x)
                above += luma[static_cast<std::size_t>(y) * WIDTH + x] - background(x, y);
            if (above > best) best = above, best_left = left;
        }
        return (best_left - LEFT + step / 2) / step;
    }

    // Film pictures no picture of a decimated Y4M file shows.
    std::vector<int> pictures_missing(const std::string& y4m) const {
        std::set<int> shown;
        for (const std::vector<std::uint8_t>& frame : read_all_frames(y4m)) shown.insert(picture_shown(frame));
        std::vector<int> missing;
        for (int p = 0; p <= film.back(); ++p)
            if (!shown.count(p)) missing.push_back(p);
        return missing;
    }
};

class TunedRouteTest : public ::testing::Test {
protected:
    ScratchDir dir;
    SmallObjectClip clip{150, 4};
    std::string input = dir.file("small_object.y4m");
    void SetUp() override { clip.write(input); }

    CommandRun decimate_to(const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "decimate", "-y", input, "-o", dir.file(name + ".y4m"), "--log", dir.file(name + ".csv")};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_varnelo(args);
    }
};

// The settings line of the summary: "varnelo: settings tuned for this clip: ...".
std::string settings_line(const CommandRun& run) {
    const std::size_t at = run.err.find("varnelo: settings tuned for this clip: ");
    if (at == std::string::npos) return "";
    return run.err.substr(at, run.err.find('\n', at) - at);
}

// The --set and --drop-mark arguments the settings line names.
std::vector<std::string> named_arguments(const std::string& line) {
    std::vector<std::string> args;
    const std::regex set(R"(--set ([a-z_]+=-?[0-9]+))"), marks(R"(--drop-mark ([0-9,-]+))");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), set); it != std::sregex_iterator(); ++it)
        args.insert(args.end(), {"--set", (*it)[1]});
    std::smatch m;
    if (std::regex_search(line, m, marks)) args.insert(args.end(), {"--drop-mark", m[1]});
    return args;
}

TEST_F(TunedRouteTest, TheDefaultRouteKeepsTheSmallObjectsPicturesThePluginDefaultsLose) {
    const CommandRun plugin = decimate_to("plugin", {"--plugin-defaults"});
    ASSERT_EQ(plugin.status, 0) << describe(plugin);
    EXPECT_EQ(settings_line(plugin), "") << "no tuning";
    const CommandRun tuned = decimate_to("tuned", {});
    ASSERT_EQ(tuned.status, 0) << describe(tuned);
    EXPECT_GT(clip.pictures_lost(dir.file("plugin.csv")), 0) << "the fixture shows the defaults' loss";
    EXPECT_EQ(clip.pictures_lost(dir.file("tuned.csv")), 0);
    const std::string line = settings_line(tuned);
    ASSERT_NE(line, "") << tuned.err;
    EXPECT_NE(line.find("--set mse_same="), std::string::npos) << line;
    EXPECT_NE(line.find("in the editor: MSE同 "), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);

    // The default route is the plug-in decimating with the settings and the
    // marks the line names; --tuned says the same as the default.
    std::vector<std::string> named = named_arguments(line);
    named.push_back("--plugin-defaults");
    const CommandRun replay = decimate_to("replay", named);
    ASSERT_EQ(replay.status, 0) << describe(replay);
    EXPECT_EQ(read_bytes(dir.file("replay.y4m")), read_bytes(dir.file("tuned.y4m")));
    const CommandRun explicit_tuned = decimate_to("explicit", {"--tuned"});
    ASSERT_EQ(explicit_tuned.status, 0) << describe(explicit_tuned);
    EXPECT_EQ(read_bytes(dir.file("explicit.y4m")), read_bytes(dir.file("tuned.y4m")));
}

TEST_F(TunedRouteTest, SettingsGivenSurviveTheTunerWhichChoosesTheOthers) {
    // mse_same pinned at the defaults' level: the tuner reaches the pictures
    // through the other settings, or keeps the value as given.
    for (const char* text : {"mse_same=-44", "small_motion=0", "mse_diff=-24"}) {
        const std::string given = text;
        SCOPED_TRACE(given);
        const CommandRun tuned = decimate_to("tuned", {"--set", given});
        ASSERT_EQ(tuned.status, 0) << describe(tuned);
        const std::string line = settings_line(tuned);
        EXPECT_NE(line.find("kept from --set: " + given), std::string::npos) << line;
        const std::string id = given.substr(0, given.find('='));
        EXPECT_EQ(line.find("--set " + id + "="), std::string::npos) << "the pinned setting is not chosen: " << line;

        std::vector<std::string> replay_args = {"--plugin-defaults", "--set", given};
        for (const std::string& a : named_arguments(line)) replay_args.push_back(a);
        const CommandRun replay = decimate_to("replay", replay_args);
        ASSERT_EQ(replay.status, 0) << describe(replay);
        EXPECT_EQ(read_bytes(dir.file("replay.y4m")), read_bytes(dir.file("tuned.y4m")));
    }
}

TEST_F(TunedRouteTest, UserDropMarksWinOverTheTunersAndBothSwitchesAreOneChoice) {
    // A user's mark in every group at the first position: the tuner proposes
    // no mark in a group the user marked, and the user's frames are dropped.
    std::string marks;
    for (int g = 0; g < clip.frames / 5; ++g) marks += (g ? "," : "") + std::to_string(5 * g);
    const CommandRun run = decimate_to("marked", {"--drop-mark", marks});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(settings_line(run).find("no drop mark needed"), std::string::npos) << run.err;
    for (const LogRow& row : read_decision_log(dir.file("marked.csv")).rows) {
        if (row.num("frame") % 5 == 0) {
            EXPECT_EQ(row.num("keep"), 0) << "frame " << row["frame"];
        }
    }

    const CommandRun both = decimate_to("both", {"--tuned", "--plugin-defaults"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "varnelo: decimate: --tuned and --plugin-defaults contradict each other\n");
    const CommandRun preview =
        run_varnelo({"preview", input, "--frame", "30", "-o", dir.file("f.png"), "--tuned", "--plugin-defaults"});
    EXPECT_EQ(preview.status, 2);
}

TEST_F(TunedRouteTest, StandardInputRangesAndVfrAreTunedAsTheFile) {
    // Standard input is spooled once and the spool serves the tuner and the
    // save: the same choice and bytes as from the file, with a range and
    // --vfr too.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--range", "12:", "--vfr", "--timecodes", ""}}) {
        std::vector<std::string> from_file = {"decimate", "-y", input, "-o", dir.file("file.y4m")};
        std::vector<std::string> from_pipe = {"decimate", "-y", "-", "-o", dir.file("pipe.y4m")};
        for (const std::string& a : extra) {
            from_file.push_back(a.empty() ? dir.file("file.txt") : a);
            from_pipe.push_back(a.empty() ? dir.file("pipe.txt") : a);
        }
        SCOPED_TRACE(extra.empty() ? "whole" : "range and vfr");
        const CommandRun file = run_varnelo(from_file);
        ASSERT_EQ(file.status, 0) << describe(file);
        const CommandRun pipe = run_varnelo(from_pipe, input);
        ASSERT_EQ(pipe.status, 0) << describe(pipe);
        EXPECT_NE(settings_line(file), "");
        EXPECT_EQ(settings_line(pipe), settings_line(file));
        EXPECT_EQ(read_bytes(dir.file("pipe.y4m")), read_bytes(dir.file("file.y4m")));
        if (!extra.empty()) {
            EXPECT_EQ(read_bytes(dir.file("pipe.txt")), read_bytes(dir.file("file.txt")));
        }
    }
}

TEST_F(TunedRouteTest, PreviewShowsWhatTheDefaultRouteWrites) {
    const CommandRun tuned = decimate_to("tuned", {});
    ASSERT_EQ(tuned.status, 0) << describe(tuned);
    const CommandRun preview = run_varnelo({"preview", input, "--frame", "62", "-o", dir.file("f.png")});
    ASSERT_EQ(preview.status, 0) << describe(preview);
    const std::size_t at = preview.out.find("varnelo: settings tuned for this clip: ");
    ASSERT_NE(at, std::string::npos) << preview.out;
    const std::string line = preview.out.substr(at, preview.out.find('\n', at) - at);
    EXPECT_EQ(line, settings_line(tuned));
}

// A square of 4 pixels moving 1 pixel a film picture, through x264: its
// change is 8 pixels of the picture, under the noise the encoder leaves in
// every repeat.  The decimated pictures are read back and the square found
// in each: the default route shows every film picture, the defaults do not.
TEST(TunedRouteThroughX264, TheDefaultRouteShowsEveryPictureOfASmallSlowObject) {
    ScratchDir dir;
    const SmallObjectClip clip(150, 3, 4, 1);
    clip.write(dir.file("film.y4m"));
    ASSERT_TRUE(run_ffmpeg(
        {"-i", dir.file("film.y4m"), "-c:v", "libx264", "-crf", "20", "-preset", "fast", dir.file("clip.mkv")}));
    ASSERT_TRUE(run_ffmpeg({"-i", dir.file("clip.mkv"), dir.file("decoded.y4m")}));
    ASSERT_EQ(clip.pictures_missing(dir.file("decoded.y4m")), std::vector<int>{}) << "the square is found";
    std::vector<std::vector<int>> missing;
    for (const std::string route : {"plugin", "default"}) {
        std::vector<std::string> args = {"decimate", "-y", dir.file("clip.mkv"), "-o", dir.file(route + ".y4m")};
        if (route == "plugin") args.push_back("--plugin-defaults");
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        missing.push_back(clip.pictures_missing(dir.file(route + ".y4m")));
    }
    EXPECT_FALSE(missing[0].empty()) << "the fixture shows the defaults' loss";
    EXPECT_EQ(missing[1], std::vector<int>{});
}

class TunedRecordingTest : public RecordingsTest<TunedRecordingTest> {
public:
    static bool make_recordings(Recordings& recordings) { return recordings.make({"telecined.ts"}); }

protected:
    ScratchDir out;
    void SetUp() override {
        RecordingsTest<TunedRecordingTest>::SetUp();
        reset_session_state();
    }
    void TearDown() override { reset_session_state(); }
};

// After the tuner's pass reached the end of the range, the save reads the
// recording from its first frame in order: the decoders start again once
// (twice for a range: at the start, then at the range), not for every frame
// behind their reading.
TEST_F(TunedRecordingTest, TheSaveAfterTheTunerReadsTheRecordingInOrder) {
    struct Case {
        std::optional<FrameRange> range;
        int restarts;
    };
    for (const Case& c : {Case{std::nullopt, 1}, Case{FrameRange{47, 119, "--range 47:119"}, 2}}) {
        SCOPED_TRACE(c.range ? c.range->where : "whole");
        reset_session_state();
        FilterSession session(path("telecined.ts"));
        ASSERT_NE(session.recording(), nullptr);
        const TuneResult tuned = tune_session(session, c.range, {}, false);
        apply_tuned_setting(session, tuned);
        const int before = session.recording()->seeks();
        const DecimateResult result = decimate(session, c.range, out.file("film.y4m"), "", false);
        EXPECT_EQ(result.frames_in, c.range ? 73 : 120);
        EXPECT_LE(session.recording()->seeks() - before, c.restarts);
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
