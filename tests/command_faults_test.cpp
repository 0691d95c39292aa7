// The varnelo command under faults, run in the background and acted on while
// it goes on: the process it restarts itself as, signals while it waits on a
// pipe or works, and outputs that fail part of the way.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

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
        // The test's own environment may hold the policy too: the forked
        // child shows it until its exec, and the binary's first start runs
        // without it.
        // The wait is a policy or a spin count, as the machine's load chooses.
        EXPECT_TRUE(eventually([&] {
            const std::string environment = run.proc("environ");
            return run.proc("comm") == "varnelo\n" &&
                   (environment.find("OMP_WAIT_POLICY=passive") != std::string::npos ||
                    environment.find("GOMP_SPINCOUNT=30000") != std::string::npos);
        })) << "not restarted with the team settings";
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

// A clip of the command tests in a scratch directory of its own.
class CommandFaults : public ::testing::Test {
protected:
    void SetUp() override { make_test_clip().write(input); }

    // What the directory holds besides the input.
    std::vector<std::string> left_behind() const {
        std::vector<std::string> names = dir.entries();
        names.erase(std::remove(names.begin(), names.end(), "clip.y4m"), names.end());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
    std::string input = dir.file("clip.y4m");
};

TEST_F(CommandFaults, AnOutputPipeNobodyReadsEndsAtTheSignal) {
    const std::string fifo = dir.file("out.fifo"), film = dir.file("film.mkv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(film.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> outputs;
        int sig;
    } cases[] = {
        {{"-o", fifo}, SIGINT},
        {{"-o", fifo}, SIGTERM},
        {{"-o", dir.file("out.y4m"), "--log", fifo}, SIGTERM},
        {{"-o", film}, SIGINT},  // encoded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs.back() + " " + strsignal(c.sig));
        std::vector<std::string> args = {"decimate", input, "--quiet"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        BackgroundRun run(args);
        ASSERT_TRUE(eventually([&] { return holds_open(run, input) && waits_in(run, SYS_openat); }));
        run.send(c.sig);
        const CommandRun ended = run.finish();
        EXPECT_EQ(ended.status, 128 + c.sig) << describe(ended);
        EXPECT_EQ(ended.err, "varnelo: interrupted; no output written\n");
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"film.mkv", "out.fifo"}));
        struct stat st;
        EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        EXPECT_TRUE(lstat(film.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
}

TEST_F(CommandFaults, AStopSignalAtTheStartIsNotLost) {
    // The signal comes before the run has started its work: with the team
    // settings missing, before the command restarts itself with them.
    struct Case {
        int sig;
        bool restarts;
    } cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGINT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.restarts ? ", restarting" : ""));
        StartOptions options;
        options.pending = {c.sig};
        if (c.restarts)
            options.unset = TEAM_VARIABLES;
        else
            options.environment = {"OMP_NUM_THREADS=2", "OMP_WAIT_POLICY=passive"};
        BackgroundRun run({"decimate", input, "-o", dir.file("out.y4m"), "--quiet"}, options);
        const CommandRun ended = run.finish();
        EXPECT_EQ(ended.status, 128 + c.sig) << describe(ended);
        EXPECT_EQ(ended.err, "varnelo: interrupted; no output written\n");
        EXPECT_TRUE(left_behind().empty());
    }
}

TEST_F(CommandFaults, AStalledInputPipeEndsAtTheSignal) {
    // Half the clip comes, then nothing while the pipe stays open.
    ScratchDir tmp;
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    BackgroundRun run({"decimate", "-", "-o", dir.file("out.y4m"), "--quiet"},
                      StartOptions{fds[0], -1, {}, {"TMPDIR=" + tmp.file("")}});
    ::close(fds[0]);
    const std::string clip = read_bytes(input);
    const std::size_t half = clip.size() / 2;
    for (std::size_t done = 0; done < half;) {
        const ssize_t put = ::write(fds[1], clip.data() + done, half - done);
        ASSERT_GT(put, 0);
        done += static_cast<std::size_t>(put);
    }
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> kept = tmp.entries();
        return kept.size() == 1 && std::filesystem::file_size(tmp.file(kept[0])) == half && waits_in(run, SYS_read);
    }));
    run.send(SIGTERM);
    const CommandRun ended = run.finish();
    ::close(fds[1]);
    EXPECT_EQ(ended.status, 143) << describe(ended);
    EXPECT_EQ(ended.err, "varnelo: interrupted; no output written\n");
    EXPECT_TRUE(tmp.entries().empty()) << "the copy of the input is removed";
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(CommandFaults, AStandardOutputNobodyReadsEndsAtTheSignal) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    BackgroundRun run({"decimate", input, "-o", "-", "--quiet"}, StartOptions{-1, fds[1], {}, {}});
    ::close(fds[1]);
    // A frame is larger than the pipe holds: the writer waits on the full pipe.
    const int capacity = fcntl(fds[0], F_GETPIPE_SZ);
    ASSERT_LT(capacity, 320 * 192 * 3 / 2);
    ASSERT_TRUE(eventually([&] {
        int queued = 0;
        return ioctl(fds[0], FIONREAD, &queued) == 0 && queued > capacity / 2 && waits_in(run, SYS_writev);
    }));
    run.send(SIGTERM);
    const CommandRun ended = run.finish();
    ::close(fds[0]);
    EXPECT_EQ(ended.status, 143) << describe(ended);
    EXPECT_EQ(ended.err, "varnelo: interrupted; standard output left incomplete; no file written\n");
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(CommandFaults, AnEncodedOutputOnAPipeNobodyReadsEndsAtTheSignal) {
    // The pipe is open for reading but never read: the encoder's writes stall.
    const std::string film = dir.file("film.mkv");
    ASSERT_EQ(mkfifo(film.c_str(), 0600), 0);
    BackgroundRun run({"decimate", input, "-o", film, "--quiet"});
    const int reader = ::open(film.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(eventually([&] {
        int queued = 0;
        return ioctl(reader, FIONREAD, &queued) == 0 && queued > 0 && waits_in(run, SYS_writev);
    }));
    run.send(SIGTERM);
    const CommandRun ended = run.finish();
    ::close(reader);
    EXPECT_EQ(ended.status, 143) << describe(ended);
    EXPECT_EQ(ended.err, "varnelo: interrupted; " + film + " left incomplete; no file written\n");
    EXPECT_EQ(left_behind(), std::vector<std::string>{"film.mkv"});
}

TEST_F(CommandFaults, AnInterruptWhileTheFilterFillsItsFrameImagesEndsThatCall) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' builds keep their own allocator, without the command's frame-sized memory";
#endif
    // Opening a video shows frame 0, for which the filter measures its first
    // groups: a dozen frame images made in one call of it.  At 8192 x 8192
    // each is 400 MB, faulted in by "自動"; an interrupt is to end that call
    // rather than wait for the rest, which shows in the memory the run
    // reaches after it.  Smaller pictures show it as well.
    constexpr int W = 4096, H = 2160, FRAMES = 12;
    const long image_kb = static_cast<long>(W) * H * 6 / 1024;  // an image of the filter's pixels
    std::string clip = "YUV4MPEG2 W4096 H2160 F30000:1001 Ip A1:1 Cmono\n";
    for (int f = 0; f < FRAMES; ++f)
        clip += "FRAME\n" + std::string(static_cast<std::size_t>(W) * H, char(16 + 20 * f));
    const std::string large = dir.file("large.y4m");
    write_bytes(large, clip);
    BackgroundRun run({"decimate", large, "-o", dir.file("out.y4m"), "--quiet"});
    long at_signal = 0;
    ASSERT_TRUE(eventually([&] { return (at_signal = run.resident_kb()) > 6 * image_kb; }));
    run.send(SIGINT);
    const CommandRun ended = run.finish();
    EXPECT_EQ(ended.status, 130) << describe(ended);
    EXPECT_EQ(ended.err, "varnelo: interrupted; no output written\n");
    EXPECT_EQ(left_behind(), std::vector<std::string>{"large.y4m"});
    EXPECT_LT(run.peak_kb(), at_signal + 4 * image_kb) << "frame images made after the signal";
}

TEST_F(CommandFaults, ASecondSignalEndsTheRunAtOnce) {
    // Both reach the main thread while the run is stopped; the first (SIGINT,
    // the lower number) is taken first and asks the run to stop, the second
    // is no longer caught.
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    BackgroundRun run({"decimate", input, "-o", fifo, "--quiet"});
    ASSERT_TRUE(eventually([&] { return holds_open(run, input) && waits_in(run, SYS_openat); }));
    run.send(SIGSTOP);
    ASSERT_TRUE(eventually([&] {
        const std::string stat = run.proc("stat");
        return stat.find(") T ") != std::string::npos;
    }));
    for (int sig : {SIGINT, SIGTERM}) syscall(SYS_tgkill, run.pid(), run.pid(), sig);
    run.send(SIGCONT);
    const CommandRun ended = run.finish();
    EXPECT_EQ(ended.status, 128 + SIGTERM) << describe(ended);
}

TEST_F(CommandFaults, AnOutputThatFailsLeavesNoOtherOutputAndReplacesNothing) {
    // /dev/full takes no byte: a log or timecodes written last fail after the
    // video is complete.
    const std::string video = dir.file("out.y4m"), log = dir.file("log.csv"), film = dir.file("film.mkv");
    struct Case {
        std::vector<std::string> outputs;
        std::vector<std::string> existing;  // files there before the run, to be kept as they were
    } cases[] = {
        {{"-o", video, "--log", "/dev/full"}, {video}},
        {{"-o", video, "--log", log, "--log-measures", "/dev/full"}, {video, log}},
        {{"-o", video, "--timecodes", "/dev/full"}, {}},
        {{"-o", film, "--log", "/dev/full", "--timecodes", dir.file("times.txt")}, {film}},
        {{"-o", "/dev/full", "--log", log}, {log}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputs[1] + " " + c.outputs[3]);
        for (const std::string& file : c.existing) write_bytes(file, "as it was");
        std::vector<std::string> args = {"decimate", input, "--quiet", "-y"};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_EQ(run.err.rfind("varnelo: /dev/full: write error (No space left on device)", 0), 0u) << run.err;
        for (const std::string& file : c.existing) EXPECT_EQ(read_bytes(file), "as it was") << file;
        EXPECT_EQ(left_behind().size(), c.existing.size());
        for (const std::string& file : c.existing) std::filesystem::remove(file);
    }
}

TEST_F(CommandFaults, AClosedStandardOutputIsNamedSo) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    BackgroundRun run({"decimate", input, "-o", "-", "--quiet"}, StartOptions{-1, fds[1], {}, {}});
    ::close(fds[1]);
    const CommandRun ended = run.finish();
    EXPECT_EQ(ended.status, 1) << describe(ended);
    EXPECT_EQ(ended.err, "varnelo: standard output: write error (Broken pipe)\n");
}

TEST_F(CommandFaults, EveryOutputThroughALinkLandsInItsTargetAndTheLinkStays) {
    std::filesystem::create_directory(dir.file("real"));
    const auto link_to = [&](const std::string& name) {
        std::filesystem::create_symlink("real/" + name, dir.file(name));
        return dir.file(name);
    };
    const std::string png = link_to("frame.png"), plot = link_to("plot.png");
    const std::vector<std::vector<std::string>> runs = {
        {"decimate", input, "-o", link_to("out.y4m"), "--log", link_to("log.csv"), "--log-measures",
         link_to("pairs.csv"), "--timecodes", link_to("times.txt"), "--quiet"},
        {"decimate", input, "-o", link_to("film.mkv"), "--codec", "ffv1", "--quiet"},
        {"preview", input, "--frame", "7", "-o", png, "--quiet"},
        {"tune", input, "--plot", plot, "--quiet"},
    };
    for (const std::vector<std::string>& args : runs) {
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 0) << describe(run);
    }
    for (const char* name : {"out.y4m", "log.csv", "pairs.csv", "times.txt", "film.mkv", "frame.png", "plot.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name)));
        EXPECT_GT(std::filesystem::file_size(dir.file(std::string("real/") + name)), 0u);
    }
    EXPECT_EQ(read_all_frames(dir.file("out.y4m")).size(), 48u);
    std::vector<std::string> in_real;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("real"))) in_real.push_back(e.path().filename());
    EXPECT_EQ(in_real.size(), 7u) << "no temporary left beside the targets";
}

TEST(CommandDemoOutputs, AFailedOutputLeavesOnlyTheInputClip) {
    // The demo's decision log leads to /dev/full; its input clip, which the
    // rest reads, is written first.
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/full", dir.file("demo_decisions.csv"));
    const CommandRun run = run_varnelo({"demo", "-o", dir.file("")});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_NE(run.err.find(dir.file("demo_decisions.csv") + ": write error"), std::string::npos) << run.err;
    std::vector<std::string> left = dir.entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"demo_decisions.csv", "demo_input.y4m"}));
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
