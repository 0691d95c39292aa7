// An output file that exists is replaced only when the user says so: -y, or
// a yes to the one question asked on a terminal; -n and a run that cannot
// ask refuse before anything is read, naming the files, and leave them as
// they were.  The same in every subcommand, for every option that writes.
#ifdef VARNELO_HAVE_CLI

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/command_support.h"

namespace {

const std::string KEPT = "the user's own file\n";

class OverwriteRule : public ::testing::Test {
protected:
    void SetUp() override { make_test_clip(20).write(input); }

    ScratchDir dir;
    std::string input = dir.file("clip.y4m");
    std::string film = dir.file("film.y4m"), log = dir.file("log.csv"), png = dir.file("frame.png");
};

// What a run on a pseudo-terminal printed, and how it ended.
struct TerminalRun {
    int status = -1;
    std::string shown;  // everything written to the terminal, the echoed answer too
};

// Reads the terminal until `wanted` has appeared or it is closed; false when
// neither happens within a minute.
bool read_terminal_until(int master, std::string& shown, const std::string& wanted) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (wanted.empty() || shown.find(wanted) == std::string::npos) {
        if (std::chrono::steady_clock::now() > limit) return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char block[4096];
        const ssize_t got = ::read(master, block, sizeof block);
        if (got <= 0) return wanted.empty();  // EIO once the run has closed the terminal
        shown.append(block, static_cast<std::size_t>(got));
    }
    return true;
}

// Runs the command with a pseudo-terminal as its standard input, output and
// error; types `answer` once the question has appeared (nothing when empty).
TerminalRun run_on_terminal(const std::vector<std::string>& args, const std::string& answer) {
    std::vector<std::string> command = varnelo_command(args);
    std::vector<char*> argv = exec_arguments(command);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (pid < 0) return run;
    if (!answer.empty() && read_terminal_until(master, run.shown, "[y/N] "))
        (void)!::write(master, answer.data(), answer.size());
    read_terminal_until(master, run.shown, "");
    ::close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(OverwriteRule, AnExistingOutputIsReplacedOnlyWithYesOffATerminal) {
    const std::string fresh = dir.file("fresh.y4m");
    std::filesystem::create_directory(dir.file("demo"));
    struct Case {
        std::vector<std::string> args;
        std::string existing;
    } cases[] = {
        {{"decimate", input, "-o", film}, film},
        {{"decimate", input, "-o", fresh, "--log", log}, log},
        {{"decimate", input, "-o", fresh, "--log-measures", log}, log},
        {{"decimate", input, "-o", fresh, "--timecodes", log}, log},
        {{"preview", input, "--frame", "3", "-o", png}, png},
        {{"tune", input, "--plot", png}, png},
        {{"tune", input, "--marks-out", log}, log},
        {{"demo", "-o", dir.file("demo")}, dir.file("demo/demo_tune.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " ... " + c.existing);
        write_bytes(c.existing, KEPT);
        struct Refusal {
            std::string flag, named;
        } refusals[] = {{"", "-y"}, {"-n", "-n"}, {"--no-overwrite", "-n"}};
        for (const Refusal& r : refusals) {
            std::vector<std::string> args = c.args;
            if (!r.flag.empty()) args.push_back(r.flag);
            const CommandRun run = run_varnelo(args);
            EXPECT_EQ(run.status, 2) << describe(run);
            EXPECT_EQ(count_of(run.err, "\n"), 1u) << run.err;
            EXPECT_NE(run.err.find(c.existing + " exists"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(r.named), std::string::npos) << run.err;
            EXPECT_EQ(read_bytes(c.existing), KEPT);
            EXPECT_FALSE(std::filesystem::exists(fresh));
        }
        std::vector<std::string> args = c.args;
        args.push_back(c.args[0] == "demo" ? "-y" : "--overwrite");
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_NE(read_bytes(c.existing), KEPT);
        std::filesystem::remove(fresh);
    }
}

TEST_F(OverwriteRule, OutputsWrittenInPlaceReplaceNoFile) {
    // Standard output is a file here, which the shell made: written in place,
    // under any of its names, it is no file replaced.
    for (const std::string& name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const CommandRun run = run_varnelo({"decimate", input, "-o", name, "--log", "/dev/null", "--quiet"});
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.out.rfind("YUV4MPEG2 ", 0), 0u);
    }
}

TEST_F(OverwriteRule, OnATerminalTheCommandAsksOnceForAllExistingOutputs) {
    struct Case {
        std::string answer;
        bool replaced;
    } cases[] = {{"y\n", true}, {"YES\n", true}, {"n\n", false}, {"\n", false}, {"yes please\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        write_bytes(film, KEPT);
        write_bytes(log, KEPT);
        const TerminalRun run = run_on_terminal({"decimate", input, "-o", film, "--log", log, "--quiet"}, c.answer);
        EXPECT_EQ(count_of(run.shown, "[y/N]"), 1u) << run.shown;
        EXPECT_NE(run.shown.find(film + " and " + log + " exist; replace them?"), std::string::npos) << run.shown;
        EXPECT_EQ(run.status, c.replaced ? 0 : 2) << run.shown;
        EXPECT_EQ(read_bytes(film) != KEPT, c.replaced);
        EXPECT_EQ(read_bytes(log) != KEPT, c.replaced);
    }
}

TEST_F(OverwriteRule, OnATerminalFlagsAndNewFilesAskNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool replaced;
    } cases[] = {
        {{"decimate", input, "-o", film, "-y", "--quiet"}, 0, true},
        {{"decimate", input, "-o", film, "-n", "--quiet"}, 2, false},
        {{"decimate", input, "-o", dir.file("new.y4m"), "--quiet"}, 0, false},
        {{"decimate", input, "-o", input, "-y", "--quiet"}, 2, false},  // an input is never an output
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3] + " " + c.args[4]);
        write_bytes(film, KEPT);
        const std::string clip = read_bytes(input);
        const TerminalRun run = run_on_terminal(c.args, "");
        EXPECT_EQ(run.shown.find("[y/N]"), std::string::npos) << run.shown;
        EXPECT_EQ(run.status, c.status) << run.shown;
        EXPECT_EQ(read_bytes(film) != KEPT, c.replaced);
        EXPECT_EQ(read_bytes(input), clip);
    }
}

}  // namespace

#endif
