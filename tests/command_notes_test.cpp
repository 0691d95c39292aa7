// The command speaks in one voice: the afs status block only when asked,
// with its failure told as the command's own line; the encoder's complaint
// once; the notes before the summary; the shell's status for each stop
// signal.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_decimate.h"
#include "cli/command_notes.h"
#include "cli/command_session.h"
#include "core/settings.h"
#include "tests/command_support.h"
#include "tests/session_support.h"

namespace {

// Session state, command notes, shown messages, the message handler and forced mapping failures
// are all cleared around each test, so nothing one test sets carries into the next.
class CommandNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_session_state();
        make_test_clip(30).write(input);
        forget_command_notes();
        forget_shown_messages();
    }
    void TearDown() override {
        // Undoes what AFailedAfsBlockIsOneLineOfTheCommand sets: the installed handler and the
        // pending mapping failures.
        set_message_handler(nullptr);
        fail_next_mappings(0);
        forget_command_notes();
        reset_session_state();
    }
    // Whether the afs block existed while frames were saved.
    bool block_seen_in_save(FilterSession& session) {
        // Once any frame's callback sees the block, `seen` stays true; frames 0 to 29 cover the
        // whole 30-frame clip.
        bool seen = false;
        session.save(0, 29, [&](int, const PIXEL_YC*) { seen = seen || afs_block_exists(); });
        return seen;
    }

    ScratchDir dir;
    std::string input = dir.file("clip.y4m");
};

TEST_F(CommandNotesTest, TheAfsBlockIsMadeOnlyWhenAsked) {
    {
        FilterSession session(input);
        // With default settings, afs_vfr is 0 and no block exists during the save.
        EXPECT_EQ(session.filter()->check[afs_vfr], 0);
        EXPECT_FALSE(block_seen_in_save(session));
    }
    // Keeps the second session from inheriting the first session's state.
    reset_session_state();
    {
        FilterSession session(input);
        session.apply(afs_setting(true));
        EXPECT_TRUE(block_seen_in_save(session));
    }
    const DecimateOptions asked = [] {
        std::vector<std::string> args = {"varnelo", "decimate", "in.y4m", "-o", "out.y4m", "--afs"};
        std::vector<char*> argv;
        // The pointers point into `args`, which lives until the parse inside the lambda returns.
        for (std::string& a : args) argv.push_back(a.data());
        return parse_decimate_args(static_cast<int>(argv.size()), argv.data(), 2);
    }();
    // --afs becomes a single setting, afs_vfr = 1.
    ASSERT_EQ(asked.settings.size(), 1u);
    EXPECT_EQ(asked.settings[0].id, "afs_vfr");
    EXPECT_EQ(asked.settings[0].value, 1);
    EXPECT_NE(decimate_help().find("afs_vfr                 0 or 1 (default 0)"), std::string::npos);
}

TEST_F(CommandNotesTest, AFailedAfsBlockIsOneLineOfTheCommand) {
    install_filter_message_handler();
    FilterSession session(input);
    session.apply(afs_setting(true));
    // Makes the block fail to be created during this save, so the save never sees it.
    fail_next_mappings(1000);
    // Captures only the save's standard error: it must be the one command line holding the note,
    // and the same note is kept once in command_notes().
    testing::internal::CaptureStderr();
    EXPECT_FALSE(block_seen_in_save(session));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "varnelo: " + afs_failure_note() + "\n");
    EXPECT_EQ(command_notes(), std::vector<std::string>{afs_failure_note()});
    ASSERT_EQ(shown_messages().size(), 1u) << "the plug-in's own message is unchanged";
    EXPECT_EQ(shown_messages()[0].text, AFS_FAILURE_TEXT);
}

// An invalid x264 tune value must appear once, inside a single line that starts with the output
// path.
TEST(CommandNotes, TheEncodersComplaintComesOnceInsideTheCommandsLine) {
    ScratchDir dir;
    make_test_clip(10).write(dir.file("clip.y4m"));
    const CommandRun run =
        run_varnelo({"decimate", dir.file("clip.y4m"), "-o", dir.file("film.mkv"), "--encoder-opt", "tune=flim"});
    EXPECT_EQ(run.status, 2) << describe(run);
    // The only newline is the last character, so standard error holds exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // rfind(prefix, 0) == 0 tests whether the text starts with `prefix`.
    EXPECT_EQ(run.err.rfind("varnelo: " + dir.file("film.mkv") + ": the encoder cannot start (", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("invalid tune 'flim'"), std::string::npos) << run.err;
}

// In 60 frames, frames 3, 8, …, 58 are repeats (12 of them), so 48 frames remain.
TEST(CommandNotes, TheNotesComeBeforeTheSummary) {
    ScratchDir dir;
    make_test_clip(60).write(dir.file("clip.y4m"));
    const CommandRun run = run_varnelo({"decimate", dir.file("clip.y4m"), "-o", dir.file("out.y4m")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("varnelo: fields: "), std::string::npos) << run.err;
    // Searching from size() - 2 skips the final newline and finds the one before the last line.
    const std::size_t last_line = run.err.rfind('\n', run.err.size() - 2);
    const std::string summary = run.err.substr(last_line + 1);
    EXPECT_EQ(summary.rfind("varnelo: 60 frames in, 48 frames out, ", 0), 0u) << run.err;
    // " frames per second\n" is 19 characters, so the summary must end with it.
    EXPECT_EQ(summary.find(" frames per second\n"), summary.size() - 19) << run.err;
}

// --quiet still lets progress through; each stderr line must parse as JSON (parse throws
// otherwise), and the last one reports frame 60 of 60 with 0 seconds left.
TEST(CommandNotes, ProgressJsonIsOneObjectALineEndingAtTheLastFrame) {
    ScratchDir dir;
    make_test_clip(60).write(dir.file("clip.y4m"));
    const CommandRun run =
        run_varnelo({"decimate", dir.file("clip.y4m"), "-o", dir.file("out.y4m"), "--quiet", "--progress-json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    std::istringstream lines(run.err);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
    ASSERT_FALSE(objects.empty()) << run.err;
    EXPECT_EQ(objects.back()["frame"], 60);
    EXPECT_EQ(objects.back()["frames"], 60);
    EXPECT_EQ(objects.back()["seconds_left"], 0.0);
}

}  // namespace

#endif
