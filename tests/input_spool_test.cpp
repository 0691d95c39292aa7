// A piped input is kept in a temporary file only once its first bytes are
// known as Y4M or a recording, and never fills the file system it is kept
// on; a temporary folder that is missing is named, with what to do.
#ifdef VARNELO_HAVE_CLI

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/command_support.h"
#include "tests/process_support.h"

namespace {

TEST(InputSpool, AnInputThatIsNeitherY4mNorARecordingIsRefusedBeforeItIsKept) {
    ScratchDir dir, tmp;
    write_bytes(dir.file("notes.txt"), "a list of things to do, not a video\n");
    write_bytes(dir.file("empty"), "");
    struct Case {
        std::string input, stdin_path, named;
    } cases[] = {
        {"/dev/zero", "", "/dev/zero"},
        {"-", dir.file("notes.txt"), "-"},
        {"-", dir.file("empty"), "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.stdin_path);
        const CommandRun run =
            run_varnelo({"decimate", c.input, "-o", dir.file("out.y4m")}, c.stdin_path, {"TMPDIR=" + tmp.file("")});
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_EQ(run.err.rfind("varnelo: " + c.named + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("neither Y4M nor a recording"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_TRUE(tmp.entries().empty());
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.y4m")));
    }
}

TEST(InputSpool, AMissingTemporaryFolderIsNamedWithWhatToDo) {
    ScratchDir dir;
    make_test_clip(10).write(dir.file("clip.y4m"));
    write_bytes(dir.file("plain"), "");
    for (const std::string& tmpdir : {dir.file("missing"), dir.file("plain")}) {
        SCOPED_TRACE(tmpdir);
        const CommandRun run =
            run_varnelo({"decimate", "-", "-o", dir.file("out.y4m")}, dir.file("clip.y4m"), {"TMPDIR=" + tmpdir});
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_EQ(run.err.rfind("varnelo: -: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("TMPDIR=" + tmpdir), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("set TMPDIR to"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("filesystem error"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

// An endless stream that starts as Y4M, kept on a small file system of its
// own (a tmpfs in a mount namespace of the run's own).
TEST(InputSpool, AnEndlessInputStopsBeforeTheFileSystemIsFull) {
    ScratchDir dir, tmp;
    const std::string script =
        "mount -t tmpfs -o size=16m tmpfs \"$TMPDIR\" || exit 77\n"
        "{ printf 'YUV4MPEG2 W64 H48 F30000:1001 C420jpeg\\n'; cat /dev/zero; } | \"$@\"\n"
        "status=$?; df -k \"$TMPDIR\" | tail -1 | awk '{print $3}'; ls -A \"$TMPDIR\"; exit $status\n";
    const CommandRun run = run_varnelo({"decimate", "-", "-o", dir.file("out.y4m")}, "", {"TMPDIR=" + tmp.file("")},
                                       {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "sh"});
    if (run.status == 77) GTEST_SKIP() << "no tmpfs can be mounted here (needs unshare -m as root)";
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.err.rfind("varnelo: -: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("nearly full"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("set TMPDIR to"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.out, "0\n") << "the kilobytes used on the file system after the run, then what it holds";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.y4m")));
}

// The copy of a run killed while it read its pipe is removed by the next run
// that keeps a piped input in that folder; a copy of a run still at work and
// the user's own files stay.
TEST(InputSpool, TheCopyOfAKilledRunIsRemovedByTheNext) {
    ScratchDir dir, tmp;
    const std::string clip = dir.file("clip.y4m");
    make_test_clip(40).write(clip);  // half of it is more than is read before the copy starts
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    {
        BackgroundRun killed({"decimate", "-", "-o", dir.file("out.y4m"), "--quiet"},
                             StartOptions{fds[0], -1, {}, {"TMPDIR=" + tmp.file("")}, {}});
        ::close(fds[0]);
        const std::string bytes = read_bytes(clip);
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
        ASSERT_TRUE(eventually([&] { return !tmp.entries().empty(); }));
        killed.send(SIGKILL);
        EXPECT_EQ(killed.finish().status, 128 + SIGKILL);
        ::close(fds[1]);
    }
    ASSERT_EQ(tmp.entries().size(), 1u) << "the killed run's copy";
    const std::vector<std::string> kept = {"varnelo-input-" + std::to_string(getpid()) + "-abcdef",
                                           "varnelo-input-notes"};
    for (const std::string& name : kept) write_bytes(tmp.file(name), "kept");

    const CommandRun next =
        run_varnelo({"decimate", "-", "-o", dir.file("out.y4m"), "--quiet"}, "", {"TMPDIR=" + tmp.file("")},
                    {"/bin/sh", "-c", "cat '" + clip + "' | exec \"$0\" \"$@\""});
    EXPECT_EQ(next.status, 0) << describe(next);
    std::vector<std::string> left = tmp.entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
}

}  // namespace

#endif
