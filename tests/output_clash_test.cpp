// Outputs named onto the input or onto each other, however they are spelled:
// refused before anything is read, the input untouched, nothing written.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/command_support.h"

namespace {

class OutputClash : public ::testing::Test {
protected:
    // Besides clip.y4m it makes a folder "same", used to spell paths through "..", a symbolic link
    // and a hard link to the input, and dangling.y4m, a link to film.y4m, which nothing creates
    // here. The listing is taken last, so it includes all of these.
    void SetUp() override {
        make_test_clip(20).write(input);
        std::filesystem::create_directory(dir.file("same"));
        std::filesystem::create_symlink(input, dir.file("link.y4m"));
        std::filesystem::create_hard_link(input, dir.file("hard.y4m"));
        std::filesystem::create_symlink(dir.file("film.y4m"), dir.file("dangling.y4m"));
        before = sorted_entries();
    }

    // Sorted so that comparing two listings does not depend on the order in which the folder
    // returns its entries.
    std::vector<std::string> sorted_entries() const {
        std::vector<std::string> names = dir.entries();
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
    // This initialiser calls into dir, so dir must stay declared above input: members are
    // initialised in declaration order.
    std::string input = dir.file("clip.y4m");
    std::vector<std::string> before;
};

// Every case must end with status 2 and a one-line error naming both sides of the clash and asking
// for another file. The input, the marks file and the folder listing must all be unchanged
// afterwards.
TEST_F(OutputClash, AnOutputOnTheInputOrOnAnotherOutputIsRefusedNamingBoth) {
    const std::string in = input, out = dir.file("film.y4m");
    const std::string same_spelled_otherwise = dir.file("same/../clip.y4m");
    const std::string marks = dir.file("marks.txt");
    const std::string plot = dir.file("p.png");
    // Standard output as the shell opens it: read-write onto the input, for
    // appending onto it, onto a hard link of it.
    const std::string onto_input = "1<>'" + in + "'", append_to_input = ">>'" + in + "'";
    const std::string append_to_link = ">>'" + dir.file("hard.y4m") + "'";
    // first and second are only searched for in the error, so their order within the message is
    // not checked.
    struct Case {
        std::vector<std::string> args;
        std::string stdin_path;
        std::string first, second;            // what the message names
        std::string stdout_redirection = "";  // a shell's, when standard output is not a scratch file
    } cases[] = {
        {{"decimate", in, "-o", in}, "", "-o " + in, "the input " + in},
        {{"decimate", in, "-o", same_spelled_otherwise}, "", "-o " + same_spelled_otherwise, "the input " + in},
        {{"decimate", in, "-o", dir.file("link.y4m")}, "", "-o " + dir.file("link.y4m"), "the input"},
        {{"decimate", in, "-o", dir.file("hard.y4m")}, "", "-o " + dir.file("hard.y4m"), "the input"},
        {{"decimate", "-", "-o", in}, in, "-o " + in, "the input (standard input)"},
        {{"decimate", in, "-o", out, "--log", in}, "", "--log " + in, "the input"},
        {{"decimate", in, "-o", out, "--log-measures", dir.file("link.y4m")}, "", "--log-measures", "the input"},
        {{"decimate", in, "-o", out, "--timecodes", same_spelled_otherwise}, "", "--timecodes", "the input"},
        {{"preview", in, "--frame", "3", "-o", in}, "", "-o " + in, "the input"},
        {{"tune", in, "--plot", dir.file("hard.y4m")}, "", "--plot", "the input"},
        {{"decimate", in, "-o", out, "--log", dir.file("same/../film.y4m")}, "", "-o " + out, "--log"},
        {{"decimate", in, "-o", out, "--log-measures", dir.file("dangling.y4m")}, "", "-o " + out, "--log-measures"},
        {{"decimate", in, "-o", out, "--log", dir.file("m.csv"), "--log-measures", dir.file("same/../m.csv")},
         "",
         "--log",
         "--log-measures"},
        // Every writing option of tune, the marks file as an input, standard
        // output under any name, and -y, which never lets an input go.
        {{"tune", in, "--marks-out", in}, "", "--marks-out " + in, "the input " + in},
        {{"tune", in, "--marks-out", dir.file("link.y4m")}, "", "--marks-out", "the input " + in},
        {{"tune", in, "--plot", plot, "--marks-out", dir.file("same/../p.png")}, "", "--plot " + plot, "--marks-out"},
        {{"decimate", in, "-o", in, "-y"}, "", "-o " + in, "the input " + in},
        {{"tune", in, "--marks-out", dir.file("hard.y4m"), "--overwrite"}, "", "--marks-out", "the input " + in},
        {{"decimate", in, "-o", out, "--drop-marks", marks, "--log", marks},
         "",
         "--log " + marks,
         "--drop-marks " + marks},
        {{"decimate", in, "-o", out, "--drop-marks", marks, "--timecodes", marks}, "", "--timecodes", "--drop-marks"},
        {{"tune", in, "--drop-marks", marks, "--plot", marks}, "", "--plot " + marks, "--drop-marks " + marks},
        {{"tune", in, "--drop-marks", marks, "--marks-out", marks}, "", "--marks-out", "--drop-marks " + marks},
        {{"preview", in, "--frame", "3", "--drop-marks", marks, "-o", marks}, "", "-o " + marks, "--drop-marks"},
        {{"decimate", in, "-o", "-"}, "", "-o - (standard output)", "the input " + in, onto_input},
        {{"decimate", in, "-o", out, "--log", "-"}, "", "--log -", "the input " + in, onto_input},
        {{"decimate", in, "-o", out, "--log-measures", "-"}, "", "--log-measures -", "the input", onto_input},
        {{"decimate", in, "-o", out, "--timecodes", "-"}, "", "--timecodes -", "the input", onto_input},
        {{"decimate", in, "-o", "-"}, "", "-o -", "the input " + in, append_to_input},
        {{"decimate", in, "-o", out, "--log", "-"}, "", "--log -", "the input " + in, append_to_link},
        {{"decimate", in, "-o", "/dev/stdout"}, "", "-o /dev/stdout", "the input " + in, append_to_input},
        {{"preview", in, "--frame", "3", "-o", "-"}, "", "-o -", "the input " + in, onto_input},
        {{"tune", in, "--marks-out", "/proc/self/fd/1"}, "", "--marks-out", "the input " + in, append_to_link},
        {{"decimate", "-", "-o", "-"}, in, "-o -", "the input (standard input)", onto_input},
        {{"decimate", in, "-o", "-", "--log-measures", "-"}, "", "-o -", "--log-measures -"},
        {{"decimate", in, "-o", out, "--log", "-", "--log-measures", "-"}, "", "--log -", "--log-measures -"},
        {{"decimate", in, "-o", "-", "--log", "/proc/self/fd/1"}, "", "-o -", "--log /proc/self/fd/1"},
        {{"decimate", in, "-o", "/dev/stdout", "--timecodes", "/dev/fd/1"}, "", "-o /dev/stdout", "--timecodes"},
    };
    // The marks file is created after SetUp, so the listing is taken again here; otherwise the
    // last check would fail on every case.
    write_bytes(marks, "3\n8-9\n");
    before = sorted_entries();
    // The input's bytes are read once, and every case compares against them.
    const std::string contents = read_bytes(input);
    for (const Case& c : cases) {
        // Every case has at least four arguments, so args[3] always exists. The redirection is
        // part of the trace because some argument lists repeat with a different redirection.
        SCOPED_TRACE(c.args[0] + " " + c.args[3] + " " + c.args.back() + " " + c.stdout_redirection);
        // With sh -c, the first word after the script becomes $0 and the rest become $@. exec then
        // runs those words with the appended redirection applied to their standard output. For
        // example, with onto_input the command starts with descriptor 1 open read-write on
        // clip.y4m.
        const std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + c.stdout_redirection};
        const CommandRun run =
            run_varnelo(c.args, c.stdin_path, {}, c.stdout_redirection.empty() ? std::vector<std::string>{} : shell);
        EXPECT_EQ(run.status, 2) << describe(run);
        // The error must be exactly one line: its only newline is its last character.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find(c.first), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.second), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("name another file"), std::string::npos) << run.err;
        // This holds even where the shell opened the input for writing or appending before the
        // command started, which proves the command itself wrote nothing there.
        EXPECT_TRUE(read_bytes(input) == contents) << "the input was changed";
        EXPECT_EQ(read_bytes(marks), "3\n8-9\n") << "the marks were changed";
        EXPECT_EQ(sorted_entries(), before);
    }
}

// This is the counterpart to the clash test. same/clip.y4m shares only its base name with the
// input, and /dev/null named for two outputs is a device, so the run must succeed with status 0.
TEST_F(OutputClash, DevicesAndDistinctFilesAreWrittenAsBefore) {
    const CommandRun run = run_varnelo({"decimate", input, "-o", dir.file("same/clip.y4m"), "--log", "/dev/null",
                                        "--log-measures", "/dev/null", "--quiet"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(std::filesystem::exists(dir.file("same/clip.y4m")));
}

// Reading the FIFO would block, so a run that does not end shows the output name was not checked
// first.
TEST_F(OutputClash, AnOutputThatCannotBeMadeIsRefusedBeforeTheInputIsRead) {
    // The input is a named pipe nobody writes: a run that got to reading it
    // would wait there.
    const std::string fifo = dir.file("input.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 252 letters plus ".y4m" make a 256-byte name, one past the 255-byte folder limit that the
    // output-file tests report.
    const std::string long_name = dir.file(std::string(252, 'a') + ".y4m");
    // Both ways of creating an output file are checked: decimate through -o and tune through
    // --marks-out.
    for (const std::string& subcommand : {"decimate", "tune"}) {
        const std::vector<std::string> args = subcommand == "decimate"
                                                  ? std::vector<std::string>{"decimate", fifo, "-o", long_name}
                                                  : std::vector<std::string>{"tune", fifo, "--marks-out", long_name};
        const CommandRun run = run_varnelo(args);
        // Status 1, not the 2 of a clash, with the wording used for a name longer than its folder
        // allows.
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_NE(run.err.find("more than its folder takes"), std::string::npos) << run.err;
    }
}

}  // namespace

#endif
