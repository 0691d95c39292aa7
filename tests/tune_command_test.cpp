// varnelo tune and decimate --tuned, run as subprocesses: the report, the
// plot, pinned settings, wrong calls, and a decimation with the choice that
// is the decimation with the chosen --set arguments.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "output/y4m_writer.h"
#include "tests/command_support.h"

namespace {

// A soft slow pan (0.4 pixel per film picture) telecined with one repeat in every
// five frames: the default repeat level takes many new pictures for repeats,
// so the tuned setting differs from the defaults.
void write_slow_pan(const std::string& path, int frames) {
    // shape.picture maps each frame to its film picture. Frames of one picture share the pan
    // position and differ only in noise.
    const TestClip shape = make_test_clip(frames);
    Y4mWriter w(path, shape.header());
    const PlanarFormat f = shape.header().format;
    std::vector<std::uint8_t> s(f.frame_bytes());
    for (int n = 0; n < frames; ++n) {
        const int p = shape.picture[static_cast<std::size_t>(n)];
        // The noise seed comes from the frame number, so even repeats of one picture are not
        // byte-equal.
        std::uint32_t noise = static_cast<std::uint32_t>(n) * 2654435761u + 7u;
        for (int y = 0; y < shape.height; ++y)
            for (int x = 0; x < shape.width; ++x) {
                // The pattern moves 0.4 pixel per film picture.
                const double u = x + 0.4 * p;
                // v stays within 120 ± 28, so it is 92 to 148; with the noise bit the byte is at
                // most 149 and never wraps.
                const double v = 120 + 20 * std::sin(u * 0.21) * std::cos(y * 0.13) + 8 * std::sin((u + 2 * y) * 0.05);
                // Each step advances the generator; its top bit adds 0 or 1 to the pixel.
                noise = noise * 1664525u + 1013904223u;
                s[static_cast<std::size_t>(y) * shape.width + x] =
                    static_cast<std::uint8_t>(std::lround(v) + static_cast<int>(noise >> 31));
            }
        // Everything after the luma plane is set to 128, a flat chroma.
        for (std::size_t i = static_cast<std::size_t>(shape.width) * shape.height; i < s.size(); ++i) s[i] = 128;
        w.write_frame(s.data());
    }
    w.finish();
}

// The chosen setting's --set arguments from the report.
std::vector<std::string> chosen_arguments(const std::string& report) {
    // Captures the one line after "chosen setting:" that starts with --set.
    const std::regex line("chosen setting:\n  (--set [^\n]*)\n");
    std::smatch m;
    if (!std::regex_search(report, m, line)) return {};
    std::vector<std::string> args;
    const std::string text = m[1];
    // Splitting on spaces makes each --set and each name=value separate arguments, so six settings
    // give twelve words.
    const std::regex word("[^ ]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
        args.push_back(it->str());
    return args;
}

class TuneCommand : public ::testing::Test {
protected:
    void SetUp() override { write_slow_pan(input, 60); }
    ScratchDir dir;
    // dir is declared before input, so it is built first and dir.file can be called in this
    // initializer.
    std::string input = dir.file("pan.y4m");
};

TEST_F(TuneCommand, ReportsTheChoiceTheDefaultsAndTheRunnersUpAndPlots) {
    const std::string png = dir.file("tune.png");
    const CommandRun run = run_varnelo({"tune", input, "--plot", png, "--quiet"});
    ASSERT_EQ(run.status, 0) << describe(run);

    // 60 frames make 12 groups of five.
    EXPECT_NE(run.out.find("frames 0 to 59 (60 frames, 12 groups of five)"), std::string::npos) << run.out;
    // 3200 is the size of the whole grid, with nothing pinned.
    EXPECT_NE(run.out.find("3200 settings judged"), std::string::npos) << run.out;
    const std::vector<std::string> args = chosen_arguments(run.out);
    ASSERT_EQ(args.size(), 12u) << run.out;
    // The same choice, written with the editor's labels.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("in the editor:\n  MSE同 -?\\d+, MSE異 -?\\d+, SSIM異 \\d+, "
                                                      "微小動き \\d, 連長より周期保存を優先 o(n|ff), "
                                                      "パニック時に周期を保存する o(n|ff)\n")))
        << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  chosen +-?\\d+/-?\\d+/\\d+/\\d/[01]/[01] ")));
    // The slash-separated order is mse_same, mse_diff, ssim_diff, small_motion, prefer_cycle and
    // keep_cycle_on_panic.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  defaults +-44/-32/87/2/0/0 ")));
    // Five runners-up, numbered 2 to 6.
    for (int k = 2; k <= 6; ++k)
        EXPECT_NE(run.out.find("\n  " + std::to_string(k) + ". "), std::string::npos) << "runner-up " << k;
    // args[1] is the value of the first --set, mse_same.
    EXPECT_NE(args[1], "mse_same=-44") << "this clip needs another repeat level than the default\n" << run.out;

    const std::string bytes = read_bytes(png);
    ASSERT_GT(bytes.size(), 8u);
    // The PNG signature has "PNG" at bytes 1 to 3.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

TEST_F(TuneCommand, DecimateTunedIsDecimateWithTheChoice) {
    const std::string marks = dir.file("marks.txt");
    // "5:" runs from frame 5 to the end of the clip.
    const CommandRun tune = run_varnelo({"tune", input, "--range", "5:", "--quiet", "--marks-out", marks});
    ASSERT_EQ(tune.status, 0) << describe(tune);
    // rfind at position 0 returning 0 is a starts-with test.
    EXPECT_EQ(read_bytes(marks).rfind("# drop marks that keep the cadence", 0), 0u) << read_bytes(marks);
    std::vector<std::string> with_choice = {
        "decimate", input, "-o", dir.file("chosen.y4m"), "--range", "5:", "--quiet", "--drop-marks", marks};
    const std::vector<std::string> args = chosen_arguments(tune.out);
    ASSERT_FALSE(args.empty()) << tune.out;
    // The decimation gets the chosen --set arguments plus the drop marks that tune wrote.
    with_choice.insert(with_choice.end(), args.begin(), args.end());
    ASSERT_EQ(run_varnelo(with_choice).status, 0);

    const CommandRun tuned = run_varnelo({"decimate", input, "-o", dir.file("tuned.y4m"), "--range", "5:", "--tuned"});
    ASSERT_EQ(tuned.status, 0) << describe(tuned);
    EXPECT_NE(tuned.err.find("varnelo: settings tuned for this clip: "), std::string::npos) << tuned.err;
    EXPECT_TRUE(read_bytes(dir.file("tuned.y4m")) == read_bytes(dir.file("chosen.y4m")));
    const CommandRun by_default = run_varnelo({"decimate", input, "-o", dir.file("default.y4m"), "--range", "5:"});
    ASSERT_EQ(by_default.status, 0) << describe(by_default);
    // Cuts the settings line out of stderr, or gives an empty string when it is absent, so two
    // runs can be compared by the settings they report.
    const auto settings_line = [](const std::string& err) {
        const std::size_t at = err.find("varnelo: settings tuned");
        return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
    };
    // A plain decimate reports the same tuned settings, so tuning is what it does by default.
    EXPECT_EQ(settings_line(by_default.err), settings_line(tuned.err)) << "the default route is --tuned";
    EXPECT_TRUE(read_bytes(dir.file("default.y4m")) == read_bytes(dir.file("chosen.y4m")));

    // --plugin-defaults decimates with the filter's defaults; its output must differ from the
    // tuned one.
    ASSERT_EQ(run_varnelo(
                  {"decimate", input, "-o", dir.file("defaults.y4m"), "--range", "5:", "--quiet", "--plugin-defaults"})
                  .status,
              0);
    EXPECT_TRUE(read_bytes(dir.file("tuned.y4m")) != read_bytes(dir.file("defaults.y4m")))
        << "the tuned setting drops other frames than the defaults";
}

TEST_F(TuneCommand, SettingsGivenAreNotSearched) {
    const CommandRun run = run_varnelo({"tune", input, "--set", "mse_same=-40", "--set", "prefer_cycle=1", "--set",
                                        "ssim_diff=50", "--range", "3:50"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // mse_diff -36 to -24, small_motion 0 1 2 4 9, keep_cycle_on_panic 0 1.
    EXPECT_NE(run.out.find("40 settings judged"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("frames 3 to 50"), std::string::npos) << run.out;
    const std::vector<std::string> args = chosen_arguments(run.out);
    ASSERT_EQ(args.size(), 12u) << run.out;
    EXPECT_EQ(args[1], "mse_same=-40");
    // args[5] is the value of the third --set, ssim_diff.
    EXPECT_EQ(args[5], "ssim_diff=50") << "a value off the grid stays as given";
    EXPECT_EQ(args[9], "prefer_cycle=1");
    // The unpinned values in the "as given" row (-32, 2 and 0) are the defaults'.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  as given +-40/-32/50/2/1/0 "))) << run.out;
}

TEST_F(TuneCommand, WrongCalls) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"tune"}, 2, "tune: no input file"},
        {{"tune", input, input}, 2, "one input file"},
        {{"tune", input, "--frobnicate"}, 2, "unknown option --frobnicate"},
        {{"tune", input, "--range", "10:5"}, 2, "LAST is before FIRST"},
        {{"tune", input, "--range", "0:60"}, 2, "frame 60 is past the end (" + input + " has frames 0 to 59)"},
        {{"tune", input, "--set", "mse_same=5"}, 2, "mse_same"},
        {{"tune", input, "--plot="}, 2, "--plot needs a file name"},
        {{"tune", input, "--marks-out="}, 2, "--marks-out needs a file name"},
        {{"tune", input, "--drop-marks", dir.file("none.txt")},
         2,
         "--drop-marks '" + dir.file("none.txt") + "': cannot read it"},
        {{"tune", input, "--marks-out", dir.file("no/such/dir/m.txt")}, 1, "m.txt"},
        {{"tune", dir.file("missing.y4m")}, 1, "missing.y4m"},
        {{"tune", input, "--plot", dir.file("no/such/dir/tune.png")}, 1, "tune.png"},
        {{"decimate", input, "-o", dir.file("o.y4m"), "--tuned=1"}, 2, "--tuned takes no value"},
    };
    // Usage errors exit with 2; files that cannot be read or written exit with 1. Each message
    // only has to appear somewhere in stderr.
    for (const Case& c : cases) {
        const CommandRun run = run_varnelo(c.args);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << describe(run);
    }
    const CommandRun help = run_varnelo({"tune", "--help"});
    EXPECT_EQ(help.status, 0);
    // Help goes to stdout and succeeds.
    EXPECT_EQ(help.out.rfind("usage: varnelo tune INPUT [options]\n", 0), 0u) << help.out;
}

TEST(TuneDemo, ReportsTheTunedResultBesideTheDefaults) {
    ScratchDir dir;
    const CommandRun run = run_varnelo({"demo", "-o", dir.file("demo")});
    ASSERT_EQ(run.status, 0) << describe(run);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m,
                                  std::regex("against the truth with the tuned setting: film pictures lost: (\\d+) of "
                                             "240, repeats kept: (\\d+) \\(defaults: (\\d+) lost")))
        << run.out;
    // m[1] is the count of film pictures lost with the tuned setting, m[3] with the defaults;
    // tuning must lose no more.
    EXPECT_LE(std::stoi(m[1]), std::stoi(m[3]));
    EXPECT_EQ(read_bytes(dir.file("demo/demo_tune.png")).substr(1, 3), "PNG");
    EXPECT_GT(read_bytes(dir.file("demo/demo_output_tuned.y4m")).size(), 0u);
}

}  // namespace

#endif
