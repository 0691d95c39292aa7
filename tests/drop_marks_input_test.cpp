// A --drop-marks file is an input like the recording: read once, as it
// comes, so that marks from a pipe or standard input are applied even when
// the command restarts itself with its thread settings; and a wait on a
// named pipe ends at an interrupt like any other wait.
#ifdef VARNELO_HAVE_CLI

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/command_support.h"
#include "tests/process_support.h"

namespace {

const std::vector<std::string> TEAM_VARIABLES = {"OMP_NUM_THREADS", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT"};
const std::string MARKS = "3\n8-9\n";

class DropMarksInput : public ::testing::Test {
protected:
    void SetUp() override {
        make_test_clip(20).write(input);
        write_bytes(marks, MARKS);
    }

    // The decision log of a run with `marks_args`, started through
    // `shell_line` (bash -c), which gets the varnelo command line as "$0"
    // "$@".
    std::string log_of(const std::string& shell_line, const std::vector<std::string>& marks_args) {
        const std::string log = dir.file("log" + std::to_string(++runs) + ".csv");
        std::vector<std::string> args = {"decimate", input, "-o", "/dev/null", "--log", log, "--quiet"};
        args.insert(args.end(), marks_args.begin(), marks_args.end());
        const std::vector<std::string> shell = {"/bin/bash", "-c", shell_line};
        CommandRun run = run_varnelo(args, "", {}, shell);
        EXPECT_EQ(run.status, 0) << describe(run);
        return read_bytes(log);
    }

    ScratchDir dir;
    std::string input = dir.file("clip.y4m"), marks = dir.file("marks.txt");
    int runs = 0;
};

TEST_F(DropMarksInput, MarksFromAPipeOrStandardInputAreAppliedAsFromAFile) {
    // The team variables are removed so that every run restarts itself.
    const std::string unset = "unset OMP_NUM_THREADS OMP_WAIT_POLICY GOMP_SPINCOUNT; ";
    const std::string from_file = log_of(unset + "exec \"$0\" \"$@\"", {"--drop-marks", marks});
    const std::string without = log_of(unset + "exec \"$0\" \"$@\"", {});
    ASSERT_NE(from_file, without) << "the marks change nothing in this clip";
    struct Case {
        std::string how, shell_line;
        std::vector<std::string> marks_args;
    } cases[] = {
        {"process substitution", unset + "exec \"$0\" \"$@\" --drop-marks <(printf '3\\n8-9\\n')", {}},
        {"standard input as -", unset + "printf '3\\n8-9\\n' | exec \"$0\" \"$@\"", {"--drop-marks", "-"}},
        {"/dev/stdin", unset + "printf '3\\n8-9\\n' | exec \"$0\" \"$@\"", {"--drop-marks", "/dev/stdin"}},
        {"a pipe, the environment as it is", "exec \"$0\" \"$@\" --drop-marks <(printf '3\\n8-9\\n')", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_EQ(log_of(c.shell_line, c.marks_args), from_file);
    }
}

TEST_F(DropMarksInput, AnInterruptWhileANamedPipeIsAwaitedEndsTheRun) {
    const std::string fifo = dir.file("marks.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool restarts : {true, false}) {
        SCOPED_TRACE(restarts ? "restarting" : "not restarting");
        StartOptions options;
        if (restarts)
            options.unset = TEAM_VARIABLES;
        else
            options.environment = {"OMP_NUM_THREADS=2", "OMP_WAIT_POLICY=passive"};
        BackgroundRun run({"decimate", input, "-o", dir.file("out.y4m"), "--drop-marks", fifo, "--quiet"}, options);
        // Once it waits in the open of the pipe, its handlers are in place.
        ASSERT_TRUE(eventually([&] { return waits_in(run, SYS_openat) || waits_in(run, SYS_open); }));
        run.send(SIGINT);
        const CommandRun ended = run.finish();
        EXPECT_EQ(ended.status, 130) << describe(ended);
        EXPECT_EQ(ended.err, "varnelo: interrupted; no output written\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.y4m")));
    }
}

TEST_F(DropMarksInput, AnEndlessOrForeignMarksFileIsRefusedWithItsBytesEscaped) {
    write_bytes(dir.file("junk.txt"), std::string("12\n4\x01\x1b[2J\n"));
    struct Case {
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "--drop-marks '/dev/zero': longer than 16 MiB, the most a marks file may hold"},
        {dir.file("junk.txt"), "line 2 '4\\x01\\x1b[2J': expected frames like 12,40-44"},
    };
    for (const Case& c : cases) {
        const CommandRun run = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--drop-marks", c.path});
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(run.err.find('\x01'), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.y4m")));
    }
}

}  // namespace

#endif
