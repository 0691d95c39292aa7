// Wrong calls and unusable outputs are told in one line that says what is
// wrong and what to do, without echoing a huge argument whole.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/command_support.h"

namespace {

// Each case lists its expected exit status and the substrings its message must contain. The huge
// argument of 100000 digits tests that messages are cut short rather than echoing it.
TEST(CommandMessages, EachFaultIsOneLineThatSaysWhatToDo) {
    ScratchDir dir;
    const std::string input = dir.file("clip.y4m"), out = dir.file("out.y4m");
    make_test_clip(10).write(input);
    std::filesystem::create_directory(dir.file("films"));
    const std::string huge(100000, '7');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
    } cases[] = {
        {{"decimate", input, "-o", dir.file("films")}, 1, {dir.file("films") + ": ", "is a folder", "name a file"}},
        {{"decimate", input, "-o", dir.file("none/film.y4m")},
         1,
         {dir.file("none/film.y4m") + ": ", "the folder " + dir.file("none") + " does not exist"}},
        {{"preview", input, "--frame", "3", "-o", dir.file("none/f.png")}, 1, {"does not exist"}},
        {{"decimate", input, "-o", out, "--drop-mark", "0-4000000000"},
         2,
         {"--drop-mark '0-4000000000'", "4000000000", "2147483647"}},
        {{"decimate", input, "-o", out, "--range", "4000000000:"}, 2, {"2147483647"}},
        {{"decimate", input, "-o", out, "--set", "mse_same=" + huge}, 2, {"--set mse_same=7777", "mse_same takes"}},
        {{"decimate", input, "-o", out, "--set", huge + "=1"}, 2, {"unknown setting"}},
        {{"decimate", input, "-o", out, "-o", dir.file("b.y4m")}, 2, {"-o is given twice", "name one"}},
        {{"decimate", input, "-o", out, "--log", dir.file("a.csv"), "--log", dir.file("b.csv")},
         2,
         {"--log is given twice"}},
        {{"tune", input, "--plot", dir.file("a.png"), "--plot", dir.file("b.png")}, 2, {"--plot is given twice"}},
    };
    for (const Case& c : cases) {
        // Arguments are cut to 40 characters, so the huge one does not flood the trace.
        SCOPED_TRACE(c.args[0] + " " + c.args[3].substr(0, 40) + " " + c.args.back().substr(0, 40));
        const CommandRun run = run_varnelo(c.args);
        EXPECT_EQ(run.status, c.status) << describe(run).substr(0, 400);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err.substr(0, 400);
        // A message under 400 bytes shows that the 100000-character argument was shortened.
        EXPECT_LT(run.err.size(), 400u) << "a huge argument is not echoed whole";
        for (const std::string& part : c.says)
            EXPECT_NE(run.err.find(part), std::string::npos) << run.err.substr(0, 400);
        // Every case fails before writing, so out.y4m must never appear.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(CommandMessages, DoubleDashEndsTheOptions) {
    ScratchDir dir;
    // A file whose name starts with a dash, which an option parser would otherwise take for an
    // option.
    const std::string input = dir.file("-clip.y4m");
    make_test_clip(10).write(input);
    const std::string dashed = "-clip.y4m";
    const std::filesystem::path was = std::filesystem::current_path();
    // The test changes into the scratch directory, so the relative "-clip.y4m" names the clip
    // there.
    std::filesystem::current_path(dir.file(""));
    // Everything after "--" is an operand, so "-clip.y4m" is read as the input.
    const CommandRun run = run_varnelo({"decimate", "-o", dir.file("out.y4m"), "--quiet", "--", dashed});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.y4m")));
    // A trailing "--" with nothing after it is accepted and does not end the run.
    const CommandRun last = run_varnelo({"decimate", input, "-o", dir.file("two.y4m"), "--quiet", "--"});
    EXPECT_EQ(last.status, 0) << describe(last);
    // The original working directory is restored, so later tests see the directory they started
    // in.
    std::filesystem::current_path(was);
}

}  // namespace

#endif
