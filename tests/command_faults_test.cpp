// The varnelo command under faults, run in the background and acted on while
// it goes on: the process it restarts itself as, signals while it waits on a
// pipe or works, and outputs that fail part of the way.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/command_support.h"
#include "tests/process_support.h"

namespace {

const std::vector<std::string> TEAM_VARIABLES = {"OMP_NUM_THREADS", "OMP_WAIT_POLICY", "GOMP_SPINCOUNT"};

// Opens the other end of a named pipe and closes it at once: a reader waiting
// for a writer reads the end of its input, a writer waiting for a reader
// writes to a closed pipe.
void release_fifo(const std::string& path, int mode) {
    const int fd = ::open(path.c_str(), mode | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
}

TEST(CommandRestart, EverySubcommandRunsAsItsBinaryWithTheTeamSettings) {
    // Every run waits on a named pipe nobody opened yet, after the restart.
    ScratchDir dir;
    const std::string fifo = dir.file("in.y4m");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("demo"));
    const std::string demo_fifo = dir.file("demo/demo_input.y4m");
    ASSERT_EQ(mkfifo(demo_fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string fifo;
        int other_end;  // how the test opens the pipe to release the run
    } cases[] = {
        {{"decimate", fifo, "-o", dir.file("out.y4m")}, fifo, O_WRONLY},
        {{"tune", fifo}, fifo, O_WRONLY},
        {{"preview", fifo, "--frame", "0", "-o", dir.file("f.png")}, fifo, O_WRONLY},
        {{"demo", "-o", dir.file("demo")}, demo_fifo, O_RDONLY},
    };
    char binary[PATH_MAX];
    ASSERT_NE(realpath(VARNELO_BINARY, binary), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        BackgroundRun run(c.args, StartOptions{-1, -1, TEAM_VARIABLES, {}});
        EXPECT_TRUE(eventually([&] { return run.proc("environ").find("GOMP_SPINCOUNT=") != std::string::npos; }))
            << "not restarted with the team settings";
        const std::string environment = run.proc("environ");
        EXPECT_NE(environment.find(std::string("OMP_NUM_THREADS=")), std::string::npos);
        EXPECT_EQ(run.proc("comm"), "varnelo\n") << "as ps and top name it";
        EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(run.pid()) + "/exe").string(), binary);
        std::string command_line = VARNELO_BINARY;
        for (const std::string& a : c.args) command_line += '\0' + a;
        EXPECT_EQ(run.proc("cmdline"), command_line + '\0');
        release_fifo(c.fifo, c.other_end);
        const CommandRun ended = run.finish();
        EXPECT_EQ(ended.status, 1) << describe(ended);
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
