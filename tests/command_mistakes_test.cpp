// The mistakes a new user makes, against every subcommand: each gets the same
// one line and exit status wherever it is made, naming what is wrong and, for
// a mistake in the call itself, where the options are listed.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/command_support.h"
#include "varnelo_version.h"

namespace {

// Each test gets a fresh scratch directory holding a 30-frame clip and a subdirectory "folder", so
// no test sees another's output files.
class CommandMistakes : public ::testing::Test {
protected:
    void SetUp() override {
        // Thirty frames make frame 3 valid for preview calls and frame 400 past the end (frames 0
        // to 29).
        make_test_clip(30).write(input);
        // An existing directory used as the input gives the "Is a directory" failure in
        // FilesAndMissingPartsAreNamed.
        std::filesystem::create_directory(dir.file("folder"));
    }
    // A call of `command` that would run, with `extra` added at the end.
    std::vector<std::string> call(const std::string& command, const std::vector<std::string>& extra) const {
        // The subcommand comes first and the input second, so args[1] is the input for every
        // command in WITH_INPUT; FilesAndMissingPartsAreNamed replaces and erases args[1] on that
        // basis.
        std::vector<std::string> args = {command};
        // Each command gets only what it needs to run: demo has no input and only -o, tune has an
        // input and no -o, and any other name gets nothing beyond itself.
        if (command == "decimate") args.insert(args.end(), {input, "-o", dir.file("out.y4m")});
        if (command == "preview") args.insert(args.end(), {input, "--frame", "3", "-o", dir.file("f.png")});
        if (command == "tune") args.push_back(input);
        if (command == "demo") args.insert(args.end(), {"-o", dir.file("demo")});
        // The extra arguments follow the ones that run, so a second -o in `extra` comes after the
        // first and the message names the first value before the new one.
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Replaces every "{cmd}" (5 characters), searching again from the start each time; for example
    // "see varnelo {cmd} --help" with "tune" becomes "see varnelo tune --help".
    static std::string with_command(std::string text, const std::string& command) {
        for (std::size_t at; (at = text.find("{cmd}")) != std::string::npos;) text.replace(at, 5, command);
        return text;
    }
    // Runs the binary and checks the exit status, and that standard error is exactly one line,
    // "varnelo: " plus `message`; an empty `message` means standard error must be empty.
    void expect(const std::vector<std::string>& args, int status, const std::string& message) {
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        // Joins the arguments so that a failure names the exact call that produced it.
        SCOPED_TRACE(shown);
        const CommandRun run = run_varnelo(args);
        // On a mismatch, describe() prints the status and both outputs.
        EXPECT_EQ(run.status, status) << describe(run);
        EXPECT_EQ(run.err, message.empty() ? "" : "varnelo: " + message + "\n");
    }

    // `dir` is declared before `input`, so it is constructed first and the initializer of `input`
    // can use it; swapping the two would call file() on an unconstructed directory.
    ScratchDir dir;
    std::string input = dir.file("clip.y4m");
};

// WITH_INPUT leaves out demo, which takes no input file.
const std::vector<std::string> ALL = {"decimate", "preview", "tune", "demo"};
const std::vector<std::string> WITH_INPUT = {"decimate", "preview", "tune"};

TEST_F(CommandMistakes, TheSameMistakeGetsTheSameAnswerInEverySubcommand) {
    // Each row is tried with every subcommand in `commands`; placeholders in `message` are filled
    // per command: {cmd}, {first} for the -o value call() supplies and {out} for decimate's Y4M
    // output.
    struct Mistake {
        std::vector<std::string> commands;
        std::vector<std::string> extra;  // added to a call that would run
        int status;
        std::string message;  // {cmd}: the subcommand
    } mistakes[] = {
        {ALL, {"--qiuet"}, 2, "{cmd}: unknown option --qiuet (did you mean --quiet?); see varnelo {cmd} --help"},
        {ALL, {"--hepl"}, 2, "{cmd}: unknown option --hepl (did you mean --help?); see varnelo {cmd} --help"},
        {ALL, {"--frobnicate"}, 2, "{cmd}: unknown option --frobnicate; see varnelo {cmd} --help"},
        {ALL, {"-x"}, 2, "{cmd}: unknown option -x; see varnelo {cmd} --help"},
        {ALL, {"-o"}, 2, "-o needs a value"},
        {ALL, {"-o", "--quiet"}, 2, "-o needs a value"},
        {ALL, {"-o", "b"}, 2, "-o is given twice ('" + std::string() + "{first}' and 'b'): name one"},
        {ALL, {"--quiet=yes"}, 2, "--quiet takes no value"},
        {WITH_INPUT, {"--set"}, 2, "--set needs a value"},
        {WITH_INPUT, {"--set", "mse_same=5"}, 2, "--set mse_same=5: mse_same takes -60 to 0"},
        {WITH_INPUT,
         {"--sett", "mse_same=-40"},
         2,
         "{cmd}: unknown option --sett (did you mean --set?); see varnelo {cmd} --help"},
        {WITH_INPUT,
         {"--field-order", "top"},
         2,
         "--field-order 'top': expected tff (top field first) or bff (bottom field first)"},
        {WITH_INPUT,
         {"--field-order", "tff", "--field-order", "bff"},
         2,
         "--field-order is given twice ('tff' and 'bff'): name one"},
        {WITH_INPUT, {"--drop-mark", "9-3"}, 2, "--drop-mark '9-3': range 9-3 runs backwards"},
        {WITH_INPUT, {"--drop-mark", "--range"}, 2, "--drop-mark needs a value"},
        {WITH_INPUT, {"--json"}, 2, "--json needs a value"},
        {WITH_INPUT,
         {"second.y4m"},
         2,
         "{cmd} takes one input file ('second.y4m' is a second one); see varnelo {cmd} --help"},
        {{"decimate", "tune"}, {"--range", "9:3"}, 2, "--range '9:3': LAST is before FIRST"},
        {{"decimate", "tune"},
         {"--range", "1:2", "--range", "9:12"},
         2,
         "--range is given twice ('1:2' and '9:12'): name one"},
        {{"decimate"}, {"--crf", "--preset", "slow"}, 2, "--crf needs a value"},
        {{"decimate"}, {"--vfr-min-groups", "3"}, 2, "decimate: --vfr-min-groups is for --vfr"},
        {{"decimate"},
         {"--crf", "18"},
         2,
         "{out}: a Y4M output is not encoded (--codec, --crf, --preset and --encoder-opt are for .mkv, .mp4 and the "
         "like)"},
        {{"preview"}, {"--frame", "400"}, 2, "--frame is given twice ('3' and '400'): name one"},
        {{"demo"}, {"clip.y4m"}, 2, "demo: unknown argument clip.y4m; see varnelo demo --help"},
    };
    // Counts the calls made; the table as written expands to 68 (8 rows × 4 + 9 rows × 3 + 2 × 2 +
    // 3 + 1 + 1).
    int runs = 0;
    for (const Mistake& m : mistakes)
        for (const std::string& command : m.commands) {
            const std::vector<std::string> args = call(command, m.extra);
            std::string message = with_command(m.message, command);
            // The -o value call() already gave this command, which the "given twice" row names
            // first; tune has none, and its -o rows are replaced below.
            const std::string first = command == "demo"      ? dir.file("demo")
                                      : command == "preview" ? dir.file("f.png")
                                                             : dir.file("out.y4m");
            // "{first}" is 7 characters long.
            for (std::size_t at; (at = message.find("{first}")) != std::string::npos;) message.replace(at, 7, first);
            // Only the decimate --crf row uses {out}; call() gives decimate a .y4m output, which
            // takes no encoder options.
            for (std::size_t at; (at = message.find("{out}")) != std::string::npos;)
                message.replace(at, 5, dir.file("out.y4m"));
            // Every row has a non-empty `extra`, so extra[0] is valid; all three -o rows become
            // one message for tune, since tune does not accept -o at all.
            if (command == "tune" && m.extra[0] == "-o")  // tune writes no file of -o
                message = "tune: unknown option -o; see varnelo tune --help";
            expect(args, m.status, message);
            ++runs;
        }
    // Guards against the table or the command lists shrinking without notice.
    EXPECT_GE(runs, 60);
}

// File errors exit with 1 and usage errors with 2.
TEST_F(CommandMistakes, FilesAndMissingPartsAreNamed) {
    for (const std::string& command : WITH_INPUT) {
        std::vector<std::string> args = call(command, {});
        args[1] = dir.file("none.y4m");
        expect(args, 1, dir.file("none.y4m") + ": cannot open (No such file or directory)");
        args[1] = dir.file("folder");
        expect(args, 1, dir.file("folder") + ": cannot open (Is a directory)");
        // With the input removed, the remaining options still parse, and only the missing input is
        // reported.
        args.erase(args.begin() + 1);
        expect(args, 2, command + ": no input file");
    }
    // Each call below lacks exactly one required part, or carries one bad encoder value, so the
    // message names that one problem.
    expect({"decimate", input}, 2, "decimate: no output file (-o OUTPUT.mkv or -o OUTPUT.y4m)");
    expect({"preview", input, "--frame", "3"}, 2, "preview: no output file (-o FRAME.png)");
    expect({"preview", input, "-o", dir.file("f.png")}, 2, "preview: no frame (--frame N)");
    // Errors about an encoded output begin with the output path.
    expect({"decimate", input, "-o", dir.file("film.mkv"), "--codec", "nosuch"}, 2,
           dir.file("film.mkv") + ": --codec nosuch: no video encoder of that name");
    expect({"decimate", input, "-o", dir.file("film.mkv"), "--crf", "abc"}, 2,
           dir.file("film.mkv") + ": --crf abc: libx264 takes 0 to 51, or to 63 for 10-bit pictures (lower is better)");
    expect({"decimate", input, "-o", dir.file("film.mkv"), "--preset", "quick"}, 2,
           dir.file("film.mkv") +
               ": --preset quick: libx264 knows ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
               "veryslow, placebo");
    // The clip from SetUp has 30 frames, hence "0 to 29".
    expect({"preview", input, "--frame", "400", "-o", dir.file("f.png")}, 2,
           "--frame '400': frame 400 is past the end (" + input + " has frames 0 to 29)");
    // A misspelt subcommand lists the known commands, including inspect, which is not in ALL.
    expect({"decimat", input}, 2,
           "unknown command 'decimat' (decimate, preview, tune, demo, inspect); see varnelo --help");
}

TEST_F(CommandMistakes, EverySubcommandTakesVersionHelpQuietAndVerbose) {
    for (const std::string& command : ALL) {
        SCOPED_TRACE(command);
        for (const char* version : {"-V", "--version"}) {
            const CommandRun run = run_varnelo({command, version});
            EXPECT_EQ(run.status, 0) << describe(run);
            // VARNELO_VERSION is pasted into the literal, so it must expand to a string literal.
            EXPECT_EQ(run.out, "varnelo " VARNELO_VERSION "\n");
        }
        const CommandRun help = run_varnelo({command, "--help"});
        EXPECT_EQ(help.status, 0);
        // Every subcommand's help lists the four options shared by all of them.
        for (const char* listed : {"-q, --quiet", "-v, --verbose", "-V, --version", "-h, --help"})
            EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
    }
    // When both are given in this order, the run succeeds and writes nothing to standard error.
    const CommandRun quiet = run_varnelo(call("decimate", {"-q", "-v"}));
    EXPECT_EQ(quiet.status, 0) << describe(quiet);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace

#endif
