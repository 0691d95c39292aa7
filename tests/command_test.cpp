// The varnelo command, run as a subprocess where exit status and messages
// matter: decimation through the filter's callbacks, the decision log, the
// settings, ranges and drop marks, broken input, the preview and the demo.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "cli/command_decimate.h"
#include "cli/command_interrupt.h"
#include "cli/command_log.h"
#include "cli/command_preview.h"
#include "cli/command_session.h"
#include "cli/demo_clip.h"
#include "cli/tune_command.h"
#include "core/frame_geometry.h"
#include "host/text_renderer.h"
#include "input/y4m_source_video.h"
#include "media/yc_convert.h"
#include "media/yc_rgb.h"
#include "tests/command_support.h"
#include "tests/session_support.h"
#include "tests/telecine_support.h"
#include "varnelo_version.h"

namespace {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected frames are read back from the file just written, not taken from the clip in
        // memory, so every later byte comparison is against exactly what the command reads.
        clip.write(input);
        frames = read_all_frames(input);
    }

    // Entries of the scratch directory other than the input clip.
    std::vector<std::string> left_behind() const {
        // An empty result is the check, after every failing run, that the command left neither a
        // partial output nor a log behind.
        std::vector<std::string> names = dir.entries();
        names.erase(std::remove(names.begin(), names.end(), "clip.y4m"), names.end());
        return names;
    }

    // The member order matters: `input` is built from `dir` and so must be declared after it, and
    // `SetUp` later writes `clip` to that path.
    ScratchDir dir;
    TestClip clip = make_test_clip();
    // Every test starts from this one file. A test that writes its own clip.y4m replaces it for
    // the rest of that test.
    std::string input = dir.file("clip.y4m");
    std::vector<std::vector<std::uint8_t>> frames;
};

// Returns the frame numbers whose `keep` column is 1, in log row order. With rows in frame order,
// kept[i] is the input frame that should appear as output frame i, which is how the tests pair
// `out[i]` with `frames[kept[i]]`.
std::vector<int> kept_frames(const DecisionLogFile& log) {
    std::vector<int> kept;
    for (const LogRow& row : log.rows)
        if (row.num("keep") == 1) kept.push_back(row.num("frame"));
    return kept;
}

// The message is exactly one line.
void expect_one_line(const std::string& err) {
    ASSERT_FALSE(err.empty());
    // `find` returns the first newline. It equals size - 1 only when the sole newline is the last
    // character, so "a\nb\n" and a message with no newline at all both fail.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// The same clip is saved under three settings, and each save must log one row per frame, drop one
// frame per group of five and write the same output bytes.
TEST_F(CommandTest, DecimateWritesExactlyTheKeptFramesItsLogNames) {
    const std::vector<std::string> none;
    struct Case {
        const char* name;
        std::vector<std::string> extra;
    } cases[] = {
        {"defaults", {}},
        {"without the interlace remover", {"--set", "pre_deinterlace=0"}},
        // The display never draws into a save.
        {"judgement display on", {"--set", "show_judgement=1"}},
    };
    // Set from the first case's output and compared with every later case, so turning off the
    // interlace remover or turning on the judgement display must not change one byte of the saved
    // video for this clip.
    std::string first_output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"decimate",          input,     "-o", dir.file("out.y4m"), "--log",
                                         dir.file("log.csv"), "--quiet", "-y"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.err, "");

        const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
        EXPECT_EQ(log.header.rfind("frame,keep", 0), 0u) << log.header;
        // The log has one row per input frame, with no row for group or summary lines.
        ASSERT_EQ(log.rows.size(), 60u);
        for (int n = 0; n < 60; ++n) {
            const LogRow& row = log.rows[static_cast<std::size_t>(n)];
            EXPECT_EQ(row.num("frame"), n);
            // Without `--range`, `save_index` counts from the first frame of the file and so
            // equals the frame number.
            EXPECT_EQ(row.num("save_index"), n);
            // Frame n + 1 repeats frame n exactly where the clip says so.
            const bool next_repeats = n + 1 < 60 && clip.picture[n + 1] == clip.picture[n];
            // The n + 1 < 60 guard gives the last frame change "1" and mark "|", since no frame
            // follows it. For example, if picture[5] == picture[4], row 4 has change "0" and
            // mse_mark "=".
            EXPECT_EQ(row["change"], next_repeats ? "0" : "1") << "frame " << n;
            EXPECT_EQ(row["mse_mark"], next_repeats ? "=" : "|") << "frame " << n;
            // A frame is kept exactly when it is not its group's drop, so `keep` and `group_drop`
            // are never both 1 or both 0.
            EXPECT_EQ(row.num("keep"), 1 - row.num("group_drop")) << "frame " << n;
            EXPECT_EQ(row["panic"], "0");
            EXPECT_EQ(row["user_mark"], "0");
        }

        Y4mHeader out_header;
        const auto out = read_all_frames(dir.file("out.y4m"), &out_header);
        const std::vector<int> kept = kept_frames(log);
        ASSERT_EQ(out.size(), kept.size());
        // 48 = 60 / 5 * 4: each of the twelve groups of five loses exactly one frame.
        EXPECT_EQ(out.size(), 48u);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(out[i] == frames[static_cast<std::size_t>(kept[i])]) << "output frame " << i;
        // One frame of every group, one frame of each repeated pair.
        std::set<int> pictures;
        // A set of picture numbers shows two things. It is as large as the kept list only if no
        // picture is kept twice, and it is as large as the clip's last picture number plus one
        // only if no picture is lost.
        for (int n : kept) pictures.insert(clip.picture[static_cast<std::size_t>(n)]);
        EXPECT_EQ(pictures.size(), kept.size());
        EXPECT_EQ(static_cast<int>(pictures.size()), clip.picture.back() + 1);

        // Only the frame rate may differ from the input header, and it is given as 24000:1001.
        Y4mHeader expected = clip.header();
        expected.fps_num = 24000;
        expected.fps_den = 1001;
        EXPECT_EQ(format_y4m_header(out_header), format_y4m_header(expected));

        const std::string bytes = read_bytes(dir.file("out.y4m"));
        if (first_output.empty()) first_output = bytes;
        EXPECT_TRUE(bytes == first_output);
        // The save leaves exactly its two named files and no temporary files.
        EXPECT_EQ(left_behind(), (std::vector<std::string>{"log.csv", "out.y4m"}));
    }
}

TEST_F(CommandTest, ReadsStandardInputAndWritesStandardOutput) {
    const CommandRun file_run = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--quiet"});
    ASSERT_EQ(file_run.status, 0) << describe(file_run);
    // The input file's bytes are fed as standard input, and "-" names both ends. The piped video
    // must equal the file-to-file output byte for byte.
    const CommandRun pipe_run = run_varnelo({"decimate", "-", "-o", "-"}, input);
    ASSERT_EQ(pipe_run.status, 0) << describe(pipe_run);
    // Without `--quiet`, the run still prints its summary, and it must not land in the video
    // stream compared here.
    EXPECT_TRUE(pipe_run.out == read_bytes(dir.file("out.y4m")));
    // The summary goes to standard error, never into the video.
    EXPECT_NE(pipe_run.err.find("60 frames in, 48 frames out"), std::string::npos) << pipe_run.err;
    EXPECT_NE(pipe_run.err.find("frames per second"), std::string::npos) << pipe_run.err;
}

// Every case exits with status 2 and gives one line that names the setting and what it accepts. An
// empty value ("mse_same=") and trailing junk ("-4x") get the range message, a missing '=' asks
// for ID=VALUE, an unknown id is named as such, and clear_cache is refused as a button.
TEST_F(CommandTest, SettingsOutsideTheirRangeAreUsageErrorsNamingTheId) {
    struct Case {
        const char* set;
        const char* id;
        const char* problem;
    } cases[] = {
        {"mse_same=1", "mse_same", "-60 to 0"},
        {"mse_diff=-61", "mse_diff", "-60 to 0"},
        {"ssim_diff=101", "ssim_diff", "0 to 100"},
        {"small_motion=10", "small_motion", "0 to 9"},
        {"small_motion=-1", "small_motion", "0 to 9"},
        {"prefer_cycle=2", "prefer_cycle", "0 or 1"},
        {"show_judgement=-1", "show_judgement", "0 or 1"},
        {"afs_vfr=yes", "afs_vfr", "0 or 1"},
        {"mse_same=", "mse_same", "-60 to 0"},
        {"mse_same=-4x", "mse_same", "-60 to 0"},
        {"threshold=3", "threshold", "unknown setting"},
        {"mse_same", "mse_same", "ID=VALUE"},
        {"clear_cache=1", "clear_cache", "button"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const CommandRun run = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--set", c.set});
        EXPECT_EQ(run.status, 2) << describe(run);
        expect_one_line(run.err);
        EXPECT_NE(run.err.find(c.id), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        // A rejected setting leaves no output, so settings are checked before any output file is
        // kept.
        EXPECT_TRUE(left_behind().empty());
    }
}

// Lower and upper range ends are each given at least once. ssim_diff is set twice, to 100 and then
// 0, and both are accepted.
TEST_F(CommandTest, SettingsReachTheFilterAsFromTheSettingsWindow) {
    // The ends of every range are accepted.
    CommandRun run =
        run_varnelo({"decimate", input,           "-o",    dir.file("out.y4m"),     "--quiet", "-y",
                     "--set",    "mse_same=-60",  "--set", "ssim_diff=100",         "--set",   "small_motion=9",
                     "--set",    "ssim_diff=0",   "--set", "keep_cycle_on_panic=1", "--set",   "afs_vfr=0",
                     "--set",    "prefer_cycle=1"});
    EXPECT_EQ(run.status, 0) << describe(run);

    // A repeat level of 0 dB makes every pair a repeat: the run rule keeps
    // the cycle at position 0 of every group.
    run = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"), "--quiet", "-y",
                       "--set", "mse_diff=0", "--set", "mse_same=0", "--plugin-defaults"});
    ASSERT_EQ(run.status, 0) << describe(run);
    for (const LogRow& row : read_decision_log(dir.file("log.csv")).rows) {
        EXPECT_EQ(row["mse_mark"], "=");
        EXPECT_EQ(row.num("keep"), row.num("frame") % 5 == 0 ? 0 : 1) << "frame " << row["frame"];
    }

    // The filter keeps mse_same at or below mse_diff: moving it above is
    // answered with the value it holds.
    run = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--set", "mse_same=-20", "-y"});
    // Moving mse_same above mse_diff is not an error (status 0). Instead the run reports the value
    // the filter held, -32, which is also the mse_diff that `tune` reports for an empty clip
    // below.
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("mse_same is -32, not -20"), std::string::npos) << run.err;
}

// A range of FIRST:LAST covers LAST - FIRST + 1 frames, and a missing LAST means the last frame.
// For example, "7:56" is 50 in and 40 out, "50:" is frames 50 to 59 (10 in, 8 out), and "0:4" is 5
// in and 4 out.
TEST_F(CommandTest, RangeSavesItsFramesWithGroupsCountedFromItsStart) {
    struct Case {
        const char* range;
        int first, last;
    } cases[] = {{"7:56", 7, 56}, {"50:", 50, 59}, {"0:4", 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        const CommandRun run = run_varnelo(
            {"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"), "--range", c.range, "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const int count = c.last - c.first + 1;
        // count / 5 * 4 matches the summary only because every count here is a multiple of five,
        // so no group is short.
        EXPECT_NE(run.err.find(std::to_string(count) + " frames in, " + std::to_string(count / 5 * 4) + " frames out"),
                  std::string::npos)
            << run.err;
        const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
        ASSERT_EQ(log.rows.size(), static_cast<std::size_t>(count));
        std::map<int, int> dropped_per_group;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(log.rows[i].num("frame"), c.first + i);
            EXPECT_EQ(log.rows[i].num("save_index"), i);
            // Groups are counted by row index i, not by frame number. For "7:56", group 0 is
            // frames 7 to 11, and each such group must drop exactly one frame.
            dropped_per_group[i / 5] += 1 - log.rows[i].num("keep");
        }
        for (const auto& [group, dropped] : dropped_per_group) EXPECT_EQ(dropped, 1) << "group " << group;
        const auto out = read_all_frames(dir.file("out.y4m"));
        const std::vector<int> kept = kept_frames(log);
        ASSERT_EQ(out.size(), kept.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i] == frames[static_cast<std::size_t>(kept[i])]);
    }
}

// Telecined film comes back as the film, picture for picture, whichever
// field comes first; the log names the frame that gave each frame's other
// field.  Without "自動" the log has no match column.
TEST_F(CommandTest, TelecineComesBackAsItsFilmWithTheMatchesInTheLog) {
    // Each case writes a 40-frame telecined clip of 160x96 in the given interlace word and field
    // order. The third case pairs the header's "t" with --field-order bff.
    struct Case {
        const char* interlace;
        int first_parity;
        std::vector<std::string> options;
    } cases[] = {{"p", 0, {}}, {"b", 1, {}}, {"t", 1, {"--field-order", "bff"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("I") + c.interlace);
        const std::string path = dir.file("telecine.y4m");
        write_telecine(path, 160, 96, "420jpeg", c.interlace, c.first_parity, 40);
        std::vector<std::string> args = {"decimate",          path,      "-o", dir.file("out.y4m"), "--log",
                                         dir.file("log.csv"), "--quiet", "-y"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        Y4mHeader header;
        const auto out = read_all_frames(dir.file("out.y4m"), &header);
        ASSERT_EQ(out.size(), 32u);
        // Saving field-matched pictures rewrites the header's interlace word to "p".
        EXPECT_EQ(header.interlace, "p") << "matched pictures are whole";
        // Output picture p must be the film picture p woven from its two fields, for all 32 = 40 /
        // 5 * 4 outputs.
        for (int p = 0; p < 32; ++p)
            EXPECT_TRUE(out[static_cast<std::size_t>(p)] == woven_samples(header.format, p, p)) << p;
        const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
        for (const LogRow& row : log.rows) {
            // Within each group of five, positions 2 and 3 take their other field from the
            // previous frame ("p"), and the other positions match the current frame ("c").
            const int k = row.num("frame") % 5;
            EXPECT_EQ(row["match"], k == 2 || k == 3 ? "p" : "c") << row.num("frame");
        }
    }
    // This run reuses the telecine.y4m left by the last case (interlace "t"). With
    // pre_deinterlace=0, frames pass unmatched.
    const CommandRun run = run_varnelo({"decimate", dir.file("telecine.y4m"), "-o", dir.file("out.y4m"), "--log",
                                        dir.file("log.csv"), "--set", "pre_deinterlace=0", "--quiet", "-y"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The log read back has no trailing newline, while DECISION_LOG_HEADER ends in one, hence the
    // "\n". Equality here means the header has no match column.
    EXPECT_EQ(read_decision_log(dir.file("log.csv")).header + "\n", DECISION_LOG_HEADER);
    Y4mHeader header;
    read_all_frames(dir.file("out.y4m"), &header);
    EXPECT_EQ(header.interlace, "t") << "frames passed as they are keep the file's word";
}

// The three subcommands reject a field order other than tff or bff with the same words and status
// 2. The "--field-order=tff" form, written with '=', is accepted.
TEST_F(CommandTest, FieldOrderTakesTffOrBff) {
    for (const char* command : {"decimate", "preview", "tune"}) {
        const CommandRun run = run_varnelo({command, input, "--field-order", "top"});
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find("--field-order 'top': expected tff"), std::string::npos) << run.err;
    }
    const CommandRun run =
        run_varnelo({"preview", input, "--frame", "7", "-o", dir.file("f.png"), "--field-order=tff", "--quiet"});
    EXPECT_EQ(run.status, 0) << describe(run);
}

TEST_F(CommandTest, AnEmptyVideoGivesAnEmptyOutput) {
    // The file is a header with no frames, at 30000:1001.
    write_bytes(dir.file("empty.y4m"), "YUV4MPEG2 W64 H48 F30000:1001 C420jpeg\n");
    CommandRun run =
        run_varnelo({"decimate", dir.file("empty.y4m"), "-o", dir.file("out.y4m"), "--log", dir.file("log.csv")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("0 frames in, 0 frames out"), std::string::npos) << run.err;
    // An empty input still gives a valid Y4M file: the header alone, with 30000:1001 times 4/5 =
    // 24000:1001.
    EXPECT_EQ(read_bytes(dir.file("out.y4m")), "YUV4MPEG2 W64 H48 F24000:1001 C420jpeg\n");
    std::string header = DECISION_LOG_HEADER;
    // The match column is inserted before the header's final newline (size - 1), so the empty log
    // is the header with the match column and nothing else.
    header.insert(header.size() - 1, DECISION_LOG_MATCH_COLUMN);
    EXPECT_EQ(read_bytes(dir.file("log.csv")), header);

    // Tune and a tuned decimate take it as decimate does: nothing to judge.
    run = run_varnelo({"tune", dir.file("empty.y4m")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.out.find(dir.file("empty.y4m") + " has no frames: nothing to judge"), std::string::npos) << run.out;
    // With no frames to judge, `tune` prints the default levels, mse_same -44 and mse_diff -32, as
    // its suggestion.
    EXPECT_NE(run.out.find("--set mse_same=-44 --set mse_diff=-32"), std::string::npos) << run.out;
    run = run_varnelo({"decimate", dir.file("empty.y4m"), "-o", dir.file("tuned.y4m"), "--tuned"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(read_bytes(dir.file("tuned.y4m")), "YUV4MPEG2 W64 H48 F24000:1001 C420jpeg\n");

    // A frame of it is a frame past the end, named alike by every subcommand.
    const std::string no_frame = "frame 0 is past the end (" + dir.file("empty.y4m") + " has no frames)\n";
    // In each list the frame value "0" comes last, so args[size - 2] is the option that named it,
    // and it opens the message.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"preview", dir.file("empty.y4m"), "-o", dir.file("f.png"), "--frame", "0"},
             {"decimate", dir.file("empty.y4m"), "-o", dir.file("o.y4m"), "--drop-mark", "0"},
             {"tune", dir.file("empty.y4m"), "--drop-mark", "0"}}) {
        run = run_varnelo(args);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_EQ(run.err, "varnelo: " + args[args.size() - 2] + " '0': " + no_frame) << args[0];
    }
    for (const char* command : {"decimate", "tune"}) {
        std::vector<std::string> args = {command, dir.file("empty.y4m"), "--range", "0:"};
        // `decimate` also needs an output. It is appended after the range, because the option
        // under test is not read by its position here.
        if (args[0] == "decimate") args.insert(args.end(), {"-o", dir.file("o.y4m")});
        run = run_varnelo(args);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_EQ(run.err, "varnelo: --range '0:': " + no_frame) << command;
    }
}

// Each malformed option exits with status 2 and one line that names the option and the problem.
// "5" lacks the colon, "5-2" is a span whose end comes before its start, and "1,,2" has an empty
// item between its commas.
TEST_F(CommandTest, BadRangesAndDropMarksAreUsageErrors) {
    struct Case {
        std::vector<std::string> option;
        const char* problem;
    } cases[] = {
        {{"--range", "10:5"}, "LAST is before FIRST"}, {{"--range", "5"}, "FIRST:LAST"},
        {{"--range", "a:9"}, "frame number"},          {{"--drop-mark", "5-2"}, "runs backwards"},
        {{"--drop-mark", "1,,2"}, "empty item"},       {{"--drop-mark", "x"}, "frame number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option[0] + " " + c.option[1]);
        std::vector<std::string> args = {"decimate", input, "-o", dir.file("out.y4m")};
        args.insert(args.end(), c.option.begin(), c.option.end());
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 2) << describe(run);
        expect_one_line(run.err);
        EXPECT_NE(run.err.find(c.option[0]), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        EXPECT_TRUE(left_behind().empty());
    }
}

TEST_F(CommandTest, FramesPastTheEndAreOneMessageForEverySubcommand) {
    // The check of frames the user names against the video is one, whatever
    // the subcommand; a huge range of drop marks costs nothing before it.
    const std::string png = dir.file("f.png"), out = dir.file("out.y4m");
    // Each expected message is "OPTION 'VALUE': frame N", followed by this text, where N is the
    // first frame out of bounds, giving the file's valid range 0 to 59.
    const std::string past_end = "is past the end (" + input + " has frames 0 to 59)";
    // The drop-mark spans up to 9999999 and 2147483647 are reported by their last frame. The
    // expectation is the same message at once, with no frame of the span taken one by one.
    struct Case {
        std::vector<std::string> option;
        std::string message;
        bool preview;  // preview takes the option too
    } cases[] = {
        {{"--range", "0:60"}, "--range '0:60': frame 60 " + past_end, false},
        {{"--range", "60:"}, "--range '60:': frame 60 " + past_end, false},
        {{"--drop-mark", "3,60"}, "--drop-mark '3,60': frame 60 " + past_end, true},
        {{"--drop-mark", "0-9999999"}, "--drop-mark '0-9999999': frame 9999999 " + past_end, true},
        {{"--drop-mark", "7,0-2147483647"}, "--drop-mark '7,0-2147483647': frame 2147483647 " + past_end, true},
        {{"--frame", "60"}, "--frame '60': frame 60 " + past_end, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option[0] + " " + c.option[1]);
        std::vector<std::vector<std::string>> calls;
        // `--frame` is a preview-only option, so decimate and tune are run only for `--range` and
        // `--drop-mark`.
        if (c.option[0] != "--frame") {
            calls.push_back({"decimate", input, "-o", out});
            calls.push_back({"tune", input});
        }
        // For the `--frame` case the preview is asked for frame 60 itself. In the other cases it
        // asks for the valid frame 3, and the option under test is appended below.
        if (c.preview) calls.push_back({"preview", input, "-o", png, "--frame", c.option[0] == "--frame" ? "60" : "3"});
        for (std::vector<std::string> args : calls) {
            SCOPED_TRACE(args[0]);
            if (c.option[0] != "--frame") args.insert(args.end(), c.option.begin(), c.option.end());
            const CommandRun run = run_varnelo(args);
            EXPECT_EQ(run.status, 2) << describe(run);
            EXPECT_EQ(run.err, "varnelo: " + c.message + "\n");
            // Nothing reaches standard output, neither a table nor video.
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(left_behind().empty());
        }
    }
}

TEST(FrameLists, AreKeptAsTheSpansGiven) {
    // Spans are kept as written, neither sorted nor merged. The duplicate 12 stays as a fourth
    // span, and 0-2147483647 keeps its full end without overflowing.
    const FrameList list = parse_frame_list("12,40-44,0-2147483647,12", "--drop-mark");
    EXPECT_EQ(list.where, "--drop-mark '12,40-44,0-2147483647,12'");
    ASSERT_EQ(list.spans.size(), 4u);
    const FrameSpan expected[] = {{12, 12}, {40, 44}, {0, 2147483647}, {12, 12}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list.spans[i].first, expected[i].first) << i;
        EXPECT_EQ(list.spans[i].last, expected[i].last) << i;
    }
    // The last spans' ends are 12, 44, 2147483647 and 12, so last_frame is the largest end, not
    // the end of the last span.
    EXPECT_EQ(list.last_frame(), 2147483647);
}

// A drop mark sets the group's drop: the frame count out stays 48, and only which frame of the
// group is dropped changes.
TEST_F(CommandTest, DropMarkForcesTheDropOfItsGroup) {
    // Frame 11 is a new picture, yet marked; in group 20..24 the first of two
    // marks wins.
    const CommandRun run = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"),
                                        "--quiet", "--drop-mark", "11,20-21"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
    ASSERT_EQ(log.rows.size(), 60u);
    for (const LogRow& row : log.rows) {
        const int n = row.num("frame");
        EXPECT_EQ(row.num("user_mark"), n == 11 || n == 20 || n == 21 ? 1 : 0) << "frame " << n;
        // In group 10 to 14, the marked frame 11 is dropped even though the clip shows it as a new
        // picture.
        if (n >= 10 && n < 15) {
            EXPECT_EQ(row.num("keep"), n == 11 ? 0 : 1) << "frame " << n;
        } else if (n >= 20 && n < 25) {
            // Frames 20 and 21 are both marked, and the first, frame 20, is the one dropped.
            EXPECT_EQ(row.num("keep"), n == 20 ? 0 : 1) << "frame " << n;
        }
    }
    EXPECT_EQ(read_all_frames(dir.file("out.y4m")).size(), 48u);
}

TEST_F(CommandTest, BrokenInputIsOneLineNamingTheFileAndLeavesNoOutput) {
    const std::string whole = read_bytes(input);
    // One frame on disk is its picture bytes plus the 6 bytes of "FRAME\n".
    const std::size_t frame_bytes = clip.header().format.frame_bytes() + 6;
    const std::size_t header_bytes = format_y4m_header(clip.header()).size();
    std::string damaged = whole;
    // This overwrites the five letters of frame 3's "FRAME" marker, so frames 0 to 2 are still
    // readable.
    damaged.replace(header_bytes + 3 * frame_bytes, 5, "FRAMX");
    // Each damaged input must fail both decimate and preview with status 1, not 2, and one line
    // that starts with the input path. The "huge" case is 16384 x 4100 = 67174400 pixels, over the
    // 67108864 cap.
    struct Case {
        const char* name;
        std::string bytes;  // written to the file; "" for none
        const char* problem;
    } cases[] = {
        {"missing.y4m", "", "cannot open"},
        {"text.y4m", "hello\n", "not a YUV4MPEG2 file"},
        {"zero_width.y4m", "YUV4MPEG2 W0 H64 F30:1\n", "width"},
        {"layout.y4m", "YUV4MPEG2 W64 H64 F30:1 C411\n", "unsupported colour space"},
        {"huge.y4m", "YUV4MPEG2 W16384 H4100 F30:1 Cmono\n",
         "pictures of 16384x4100 are larger than the filter measures (8192x8192 = 67108864 pixels at most)"},
        {"truncated.y4m", whole.substr(0, header_bytes + 7 * frame_bytes + 1000), "frame 7 is truncated"},
        {"damaged.y4m", damaged, "frame 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh output directory per case lets `entries()` being empty show that neither the
        // video, the PNG nor the log was left.
        ScratchDir out_dir;
        const std::string path = dir.file(c.name);
        // "missing.y4m" has no bytes, so no file is written and the open must fail.
        if (!c.bytes.empty()) write_bytes(path, c.bytes);
        for (const char* command : {"decimate", "preview"}) {
            const std::string out = out_dir.file(std::string(command) == "decimate" ? "out.y4m" : "frame.png");
            const CommandRun run = std::string(command) == "decimate"
                                       ? run_varnelo({"decimate", path, "-o", out, "--log", out_dir.file("log.csv")})
                                       : run_varnelo({"preview", path, "--frame", "1", "-o", out});
            EXPECT_EQ(run.status, 1) << command << ": " << describe(run);
            expect_one_line(run.err);
            EXPECT_EQ(run.err.rfind("varnelo: " + path + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
            EXPECT_TRUE(out_dir.entries().empty());
        }
    }
    // The same through standard input, named "-".
    write_bytes(dir.file("cut.y4m"), whole.substr(0, header_bytes + 7 * frame_bytes + 1000));
    ScratchDir out_dir;
    const CommandRun run = run_varnelo({"decimate", "-", "-o", out_dir.file("out.y4m")}, dir.file("cut.y4m"));
    EXPECT_EQ(run.status, 1) << describe(run);
    expect_one_line(run.err);
    EXPECT_EQ(run.err.rfind("varnelo: -: frame 7 is truncated", 0), 0u) << run.err;
    EXPECT_TRUE(out_dir.entries().empty());
}

// The limit is on area, 8192 x 8192 = 67108864 pixels, and not on either side alone. So 16384x4096
// is exactly the cap and fits, 16384x4097 is one row over, and 8193x8192 is over by 8192 pixels.
TEST(PictureLimit, TheCommandTakesExactlyThePicturesTheFilterMeasures) {
    struct Case {
        int w, h;
        bool fits;
    } cases[] = {{1, 1, true},        {8192, 8192, true},   {8193, 8192, false},
                 {16384, 4096, true}, {16384, 4097, false}, {16384, 4100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        PlanarFormat layout;
        layout.width = c.w;
        layout.height = c.h;
        layout.chroma = ChromaLayout::mono;
        bool taken = true;
        try {
            // The command's own check throws a MediaError whose text starts with the file name
            // given here.
            check_video_fits(layout, "clip.y4m");
        } catch (const MediaError& e) {
            taken = false;
            EXPECT_EQ(std::string(e.what()).rfind("clip.y4m: pictures of ", 0), 0u) << e.what();
        }
        EXPECT_EQ(taken, c.fits);
        FILTER_PROC_INFO info{};
        info.w = info.max_w = c.w;
        info.h = info.max_h = c.h;
        // The filter's own geometry, given no pictures, is asked for the same size. It keeps w and
        // h only for sizes the command accepts, so the two limits agree case by case.
        const FrameGeometry g = frame_geometry(nullptr, nullptr, info);
        EXPECT_EQ(g.w == c.w && g.h == c.h, c.fits) << "the filter measures it";
    }
}

// A 1x1 4:2:0 frame is 3 bytes: one luma sample and one sample for each chroma plane.
TEST_F(CommandTest, AClipWhoseSizeLooksLikeOneFrameMoreIsReadWhole) {
    // Ten 1x1 frames, one FRAME line carrying parameters as long as a plain
    // frame: the size says eleven.
    std::string file = "YUV4MPEG2 W1 H1 F30:1 C420jpeg\n";
    // A plain frame takes 6 + 3 = 9 bytes. Frame 4's line "FRAME Xabcdefg\n" is 15 bytes, 9 more
    // than a plain line, so dividing the data's size by 9 would count eleven frames where there
    // are ten.
    for (int n = 0; n < 10; ++n) file += (n == 4 ? "FRAME Xabcdefg\n" : "FRAME\n") + std::string(3, char(20 * n));
    write_bytes(dir.file("tiny.y4m"), file);
    const CommandRun run = run_varnelo({"decimate", dir.file("tiny.y4m"), "-o", dir.file("out.y4m")});
    ASSERT_EQ(run.status, 0) << describe(run);
    // 10 frames give 8 out: the ten really read, with one dropped from each of the two groups.
    EXPECT_NE(run.err.find("10 frames in, 8 frames out"), std::string::npos) << run.err;
    EXPECT_EQ(read_all_frames(dir.file("out.y4m")).size(), 8u);
}

TEST_F(CommandTest, AFrameRateTheOutputCannotHoldNamesTheInput) {
    const std::string path = dir.file("fast.y4m");
    // A 2x2 mono frame is the 4 bytes "abcd".
    write_bytes(path, "YUV4MPEG2 W2 H2 F2147483647:1 Cmono\nFRAME\nabcd");
    const CommandRun run = run_varnelo({"decimate", path, "-o", dir.file("out.y4m")});
    EXPECT_EQ(run.status, 1) << describe(run);
    // 2147483647 is not a multiple of 5, so the rate times 4/5 stays 8589934588:5, whose numerator
    // does not fit the 32-bit header field. This is an input error (status 1) that names the
    // input, not the output.
    EXPECT_EQ(run.err, "varnelo: " + path + ": frame rate 2147483647:1 times 4/5 does not fit a Y4M header\n");
    // Only the input file remains, so no output was started.
    EXPECT_EQ(left_behind(), std::vector<std::string>{"fast.y4m"});
}

// Video that says it is not telecined 30 fps is decimated all the same, with
// a note before the run; --quiet leaves it out with the rest.
TEST_F(CommandTest, AFrameRateOtherThanTelecinedVideoIsNoted) {
    // A rate is noted when it is neither 30000:1001 nor 30:1. The note gives the rate in the
    // decimal form shown, for example 24000:1001 as 23.976, and the run still drops one frame in
    // five.
    struct Case {
        const char* rate;
        const char* noted;  // the rate as the note gives it; null for no note
    } cases[] = {{"30000:1001", nullptr}, {"30:1", nullptr},       {"24000:1001", "23.976"},
                 {"25:1", "25"},          {"60000:1001", "59.94"}, {"15:1", "15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string file = std::string("YUV4MPEG2 W2 H2 F") + c.rate + " Cmono\n";
        // Ten 2x2 mono frames with different values, so that no pair is a repeat.
        for (int n = 0; n < 10; ++n) file += "FRAME\n" + std::string(4, char(20 * n));
        const std::string path = dir.file("clip.y4m");
        write_bytes(path, file);
        // This overwrites the fixture's clip.y4m, and -y is passed because out.y4m exists after
        // the first case.
        const CommandRun run = run_varnelo({"decimate", path, "-o", dir.file("out.y4m"), "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const std::string note = "varnelo: " + path + ": " + (c.noted ? c.noted : "") +
                                 " frames per second, not the 29.97 of telecined video: one frame in five is dropped "
                                 "all the same, and pictures will be lost\n";
        if (c.noted) {
            // The note must be the first thing on standard error, before the summary.
            EXPECT_EQ(run.err.rfind(note, 0), 0u) << run.err;
        } else {
            EXPECT_EQ(run.err.find("frames per second, not"), std::string::npos) << run.err;
        }
        EXPECT_NE(run.err.find("10 frames in, 8 frames out"), std::string::npos) << run.err;
        // --quiet removes the note along with the summary, leaving standard error empty.
        const CommandRun quiet = run_varnelo({"decimate", path, "-o", dir.file("out.y4m"), "--quiet", "-y"});
        EXPECT_EQ(quiet.err, "");
    }
}

// A missing directory makes each output path unwritable. The run exits with status 1, names that
// path rather than the input, and leaves no other output: in the log case, not even out.y4m.
TEST_F(CommandTest, UnwritableOutputNamesTheFileAndLeavesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"decimate", input, "-o", dir.file("no/such/out.y4m")}, dir.file("no/such/out.y4m")},
        {{"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("no/log.csv")}, dir.file("no/log.csv")},
        {{"preview", input, "--frame", "3", "-o", dir.file("no/f.png")}, dir.file("no/f.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const CommandRun run = run_varnelo(c.args);
        EXPECT_EQ(run.status, 1) << describe(run);
        expect_one_line(run.err);
        EXPECT_EQ(run.err.rfind("varnelo: " + c.named + ": ", 0), 0u) << run.err;
        EXPECT_TRUE(left_behind().empty());
    }
}

TEST_F(CommandTest, WrongCallsAreUsageErrorsAndHelpIsExitZero) {
    const std::string out = dir.file("out.y4m");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } usage_errors[] = {
        {{}, "usage: varnelo <command>"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"decimate"}, "no input file"},
        {{"decimate", input}, "no output file"},
        {{"decimate", input, "-o"}, "-o needs a value"},
        {{"decimate", input, "-o", out, "--bogus"}, "unknown option --bogus"},
        {{"decimate", input, input, "-o", out}, "one input file"},
        {{"decimate", input, "-o", out, "--quiet=1"}, "--quiet takes no value"},
        {{"decimate", input, "-o", out, "--log", out}, "the same file"},
        {{"preview", input, "-o", dir.file("f.png")}, "no frame"},
        {{"preview", input, "--frame", "-3", "-o", dir.file("f.png")}, "--frame '-3'"},
        {{"preview", input, "--frame", "60", "-o", dir.file("f.png")}, "frames 0 to 59"},
        {{"demo", "extra"}, "unknown argument extra"},
    };
    // Usage errors exit with status 2, write nothing to standard output and leave no file. "the
    // same file" is the log pointed at the output path, and preview without --frame is refused
    // with "no frame".
    for (const Case& c : usage_errors) {
        SCOPED_TRACE(c.message);
        const CommandRun run = run_varnelo(c.args);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(left_behind().empty());
    }
    // Help, asked for at the top level or of a subcommand, with --help or -h, exits 0 and goes to
    // standard output, not to standard error.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"decimate", "--help"}, {"preview", "-h"}, {"demo", "--help"}}) {
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(run.out.rfind("usage: varnelo", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // Every command that reads a video says that it takes a recording or Y4M.
    for (const char* command : {"decimate", "preview", "tune"}) {
        const std::string text = run_varnelo({command, "--help"}).out;
        // Only the first line of help, the usage line, must show INPUT as a positional argument
        // surrounded by spaces.
        const std::string usage = text.substr(0, text.find('\n'));
        EXPECT_NE(usage.find(" INPUT "), std::string::npos) << usage;
        EXPECT_NE(text.find("(a recording FFmpeg's libraries read, or"), std::string::npos) << text;
    }
    // Decimate's help names every setting it takes through --set. clear_cache, refused above as a
    // button, is not in this list.
    const std::string help = run_varnelo({"decimate", "--help"}).out;
    for (const char* id : {"mse_same", "mse_diff", "ssim_diff", "small_motion", "prefer_cycle", "pre_deinterlace",
                           "afs_vfr", "keep_cycle_on_panic", "no_judge_while_editing", "show_judgement"})
        EXPECT_NE(help.find(id), std::string::npos) << id;
}

// The project version, which the plug-in's version resource and the release
// zip's name carry too.
TEST(CommandVersion, PrintsTheProjectVersion) {
    // --version is a top-level flag and prints a single line.
    const CommandRun run = run_varnelo({"--version"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, std::string("varnelo ") + VARNELO_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

// The judgement table of the group of `frame` as the save logged it.
std::string table_from_log(const DecisionLogFile& log, int frame) {
    // Rebuilds the six-line table that preview prints for the group of `frame`, starting at g =
    // frame - frame % 5. `at` throws if the group runs past the end of the log.
    const int pos = frame % 5, g = frame - pos;
    std::string mse = "MSE   : ", ssim = "SSIM  : ", scroll = "SCROLL: ", user = "USER  : ", drop = "DROP  :",
                panic = "PANIC : ";
    // The DROP row brackets the cell at the frame's own position. For frame 22 (pos 2) it reads
    // "DROP  : " a, " ", b, "[", c, "]", d, " ", e, " ", and a position-0 frame starts with "[".
    drop += pos == 0 ? "[" : " ";
    // An empty mark column is drawn as a space, so all five cells stay one column apart.
    auto mark = [](const std::string& m) { return m.empty() ? std::string(" ") : m; };
    for (int j = 0; j < 5; ++j) {
        const LogRow& row = log.rows.at(static_cast<std::size_t>(g + j));
        mse += " " + mark(row["mse_mark"]);
        ssim += " " + mark(row["ssim_mark"]);
        scroll += " " + mark(row["motion_mark"]);
        user += row["user_mark"] == "1" ? "x " : "  ";
        drop += row["group_drop"] == "1" ? "x" : "o";
        // After cell j comes "]" when j is the frame's position, "[" when the next cell is, and
        // otherwise a space.
        drop += pos == j ? "]" : pos == j + 1 ? "[" : " ";
        panic += row["panic"] == "1" ? "x " : "  ";
    }
    return mse + "\n" + ssim + "\n" + scroll + "\n" + user + "\n" + drop + "\n" + panic + "\n";
}

// Decoded holds 8-bit RGB rows, three bytes per pixel. It is zero by zero with no data when the
// file could not be opened.
struct Decoded {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded read_png_rgb(const std::string& path) {
    // The simplified libpng reader requires a zeroed png_image with its version set before the
    // begin call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
    // The format is chosen after the header is read, so libpng converts whatever the file holds to
    // 8-bit RGB, and PNG_IMAGE_SIZE sizes the buffer for that format.
    image.format = PNG_FORMAT_RGB;
    d.w = static_cast<int>(image.width);
    d.h = static_cast<int>(image.height);
    d.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for packed rows. On failure the pixels are cleared but the
    // size is kept, so a comparison of pixels still fails.
    if (!png_image_finish_read(&image, nullptr, d.rgb.data(), 0, nullptr)) d.rgb.clear();
    return d;
}

TEST_F(CommandTest, PreviewDrawsTheTableOfTheSavedDecisionsOntoTheFrame) {
    // The table is drawn with a monospace font, and without one there is nothing to compare
    // against.
    if (!text_font_ready()) GTEST_SKIP() << "no monospace font";
    // The save and the previews use the same drop mark, 21. Frame 22's group then shows the user
    // mark and its forced drop, while frame 35's group shows none.
    const CommandRun save = run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"),
                                         "--quiet", "-y", "--drop-mark", "21"});
    ASSERT_EQ(save.status, 0) << describe(save);
    const DecisionLogFile log = read_decision_log(dir.file("log.csv"));

    for (int frame : {22, 35}) {
        SCOPED_TRACE(frame);
        const CommandRun run = run_varnelo({"preview", input, "--frame", std::to_string(frame), "-o",
                                            dir.file("frame.png"), "--drop-mark", "21", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const std::string table = table_from_log(log, frame);
        // Preview prints the same table on standard output that it draws.
        EXPECT_NE(run.out.find(table), std::string::npos) << run.out << "expected:\n" << table;

        // The frame, its luma halved in the measured box at (32, 32), the
        // table drawn in white.
        std::vector<PIXEL_YC> picture(static_cast<std::size_t>(clip.width) * clip.height);
        // The expected picture is built the same way: the input frame converted to YC samples.
        planes_to_yc(clip.header().format, frames[static_cast<std::size_t>(frame)].data(), picture.data(), clip.width,
                     0, clip.height);
        int w = 0, h = 0;
        // Called with no picture, render_text only measures the table and returns its size in w
        // and h. That box must fit inside the frame at (32, 32).
        render_text(nullptr, clip.width, clip.width, clip.height, 32, 32, table.c_str(), 255, 255, 255, 0, &w, &h);
        ASSERT_GT(w, 0);
        ASSERT_LE(32 + w, clip.width);
        ASSERT_LE(32 + h, clip.height);
        for (int y = 32; y < 32 + h; ++y)
            for (int x = 32; x < 32 + w; ++x) {
                PIXEL_YC& p = picture[static_cast<std::size_t>(y) * clip.width + x];
                // Luma is halved under the whole text box before the text is drawn, so the table
                // stays readable on a bright frame.
                p.y = static_cast<std::int16_t>(p.y / 2);
            }
        render_text(picture.data(), clip.width, clip.width, clip.height, 32, 32, table.c_str(), 255, 255, 255, 0,
                    nullptr, nullptr);
        const Decoded png = read_png_rgb(dir.file("frame.png"));
        EXPECT_EQ(png.w, clip.width);
        EXPECT_EQ(png.h, clip.height);
        // The PNG must equal the expected YC picture converted to RGB exactly, pixel for pixel,
        // with no tolerance.
        EXPECT_TRUE(png.rgb == yc_image_to_rgb(picture.data(), clip.width, clip.width, clip.height));
    }
}

TEST(CommandDemo, ReportsNoFilmPictureLostAgainstTheClipsTruth) {
    ScratchDir dir;
    const std::string demo_dir = dir.file("demo");
    // The demo builds its own clip and writes four files into the given directory.
    const CommandRun run = run_varnelo({"demo", "-o", demo_dir});
    ASSERT_EQ(run.status, 0) << describe(run);

    // The score line is parsed so its three numbers can be checked against a count made here from
    // the logged decisions.
    const std::regex score("film pictures lost: (\\d+) of (\\d+), repeats kept: (\\d+)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, score)) << run.out;
    EXPECT_NE(run.out.find("frames per second"), std::string::npos) << run.out;
    for (const char* file : {"demo_input.y4m", "demo_output.y4m", "demo_decisions.csv", "demo_preview.png"})
        EXPECT_NE(run.out.find(demo_dir + "/" + file), std::string::npos) << file;

    const DemoClip clip = demo_clip();
    const DecisionLogFile log = read_decision_log(demo_dir + "/demo_decisions.csv");
    ASSERT_EQ(log.rows.size(), static_cast<std::size_t>(clip.frame_count()));
    // The score is recomputed from the log's kept frames against the clip's known repeats, so the
    // printed score and the log must agree. For example, 300 frames give 240 pictures, with none
    // lost and no repeat kept.
    const DemoScore truth = score_decimation(clip, kept_frames(log));
    EXPECT_EQ(std::stoi(m[1]), truth.lost);
    EXPECT_EQ(std::stoi(m[2]), truth.pictures);
    EXPECT_EQ(std::stoi(m[3]), truth.repeats_kept);
    EXPECT_EQ(truth.lost, 0);
    EXPECT_EQ(truth.repeats_kept, 0);
    EXPECT_EQ(truth.pictures, 240);

    // The measures see every repeat as one, and every new picture outside the
    // still stretch as new; inside it only film grain changes.
    for (int n = 0; n + 1 < clip.frame_count(); ++n) {
        const LogRow& row = log.rows[static_cast<std::size_t>(n)];
        // The still stretch is the half-open range from still_first up to still_last. In it,
        // consecutive frames differ only by grain, so they are marked as repeats.
        const bool still = n >= clip.still_first && n < clip.still_last;
        // Row n judges frame n against frame n + 1, so the loop stops one frame before the end.
        if (clip.is_repeat(n + 1) || still)
            EXPECT_EQ(row["mse_mark"], "=") << "frame " << n;
        else
            EXPECT_EQ(row["change"], "1") << "frame " << n;
    }

    Y4mHeader in_header, out_header;
    const auto in = read_all_frames(demo_dir + "/demo_input.y4m", &in_header);
    const auto out = read_all_frames(demo_dir + "/demo_output.y4m", &out_header);
    // 300 frames in give 240 out, at 30000:1001 times 4/5.
    EXPECT_EQ(in.size(), 300u);
    EXPECT_EQ(out.size(), 240u);
    EXPECT_EQ(in_header.format.width, 640);
    EXPECT_EQ(in_header.format.height, 360);
    EXPECT_EQ(out_header.fps_num, 24000);
    EXPECT_EQ(out_header.fps_den, 1001);
    // Repeats carry noise of their own, within a code of the picture.
    for (int n = 1; n < clip.frame_count(); ++n) {
        // Each repeat is checked against the frame before it.
        if (!clip.is_repeat(n)) continue;
        const auto& a = in[static_cast<std::size_t>(n - 1)];
        const auto& b = in[static_cast<std::size_t>(n)];
        // A repeat is not a byte copy of the frame before it, so the measures are tested on noisy
        // repeats.
        EXPECT_FALSE(a == b) << "frame " << n;
        int largest = 0;
        // The first 640 * 360 bytes are the luma plane. The uint8 values promote to int, so the
        // difference can be negative before std::abs.
        for (std::size_t i = 0; i < std::size_t(640 * 360); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
        EXPECT_LE(largest, 2) << "frame " << n;
    }
    const Decoded png = read_png_rgb(demo_dir + "/demo_preview.png");
    EXPECT_EQ(png.w, 640);
    EXPECT_EQ(png.h, 360);
}

// Rendering the same frame twice gives the same bytes, at the start, the middle and the end of the
// 300 frames.
TEST(DemoClip, IsTheSameOnEveryRunAndTelecinedOneInFive) {
    const DemoClip clip = demo_clip();
    ASSERT_EQ(clip.frame_count(), 300);
    std::vector<std::uint8_t> a(clip.header().format.frame_bytes()), b(a.size());
    for (int n : {0, 150, 299}) {
        render_demo_frame(clip, n, a.data());
        render_demo_frame(clip, n, b.data());
        EXPECT_TRUE(a == b) << "frame " << n;
    }
    // One repeat in every group of five: at position 3 before the cut, at
    // position 4 from the group of the cut on.
    for (int g = 0; g < 60; ++g) {
        // The positions within group g that hold a repeat.
        std::vector<int> repeats;
        for (int n = 5 * g; n < 5 * g + 5; ++n)
            if (clip.is_repeat(n)) repeats.push_back(n - 5 * g);
        // The group is wholly before the cut when its last frame, 5g + 4, is before cut_frame. The
        // group that holds the cut and every group after it repeat at position 4.
        EXPECT_EQ(repeats, std::vector<int>{5 * g + 4 < clip.cut_frame ? 3 : 4}) << "group " << g;
    }
    // Keeping exactly the non-repeats is the perfect decimation, with nothing lost and no repeat
    // kept.
    const DemoScore perfect = score_decimation(clip, [&] {
        std::vector<int> kept;
        for (int n = 0; n < clip.frame_count(); ++n)
            if (!clip.is_repeat(n)) kept.push_back(n);
        return kept;
    }());
    EXPECT_EQ(perfect.lost, 0);
    EXPECT_EQ(perfect.repeats_kept, 0);
    const DemoScore all = score_decimation(clip, [&] {
        std::vector<int> kept(static_cast<std::size_t>(clip.frame_count()));
        for (int n = 0; n < clip.frame_count(); ++n) kept[static_cast<std::size_t>(n)] = n;
        return kept;
    }());
    // Keeping all 300 frames keeps one repeat from each of the 60 groups.
    EXPECT_EQ(all.repeats_kept, 60);
    // Frames 0, 1 and 2 show three distinct pictures, since the first repeat is at position 3, so
    // 240 - 3 = 237 are lost.
    EXPECT_EQ(score_decimation(clip, {0, 1, 2}).lost, 237);
}

// In-process: the filter's process-wide state is reset first.
class CommandSessionTest : public CommandTest {
protected:
    // These tests call the commands in-process. The filter's process-wide session state and the
    // interrupt flag are reset so that no earlier test carries over.
    void SetUp() override {
        CommandTest::SetUp();
        reset_session_state();
        clear_interrupt();
    }
    // Handlers installed by a test are replaced with the default ones for SIGINT, SIGTERM and
    // SIGPIPE, and the session is reset again, so later tests run as in a fresh process.
    void TearDown() override {
        clear_interrupt();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        reset_session_state();
    }
};

TEST_F(CommandSessionTest, SourceReadsFramesOnDemandAndReportsAFailedRead) {
    // The source reads frames through the reader on request.
    Y4mReader reader(input);
    Y4mSourceVideo video(reader);
    EXPECT_EQ(video.frame_count(), 60);
    EXPECT_EQ(video.width(), 320);
    EXPECT_EQ(video.height(), 192);
    std::vector<PIXEL_YC> expected(static_cast<std::size_t>(320) * 192);
    // The requests come out of order: 5, 59, 0 and then 5 again. That last 5 is a fresh read
    // because frame 0 was asked for in between.
    for (int n : {5, 59, 0, 5}) {
        planes_to_yc(clip.header().format, frames[static_cast<std::size_t>(n)].data(), expected.data(), 320, 0, 192);
        const PIXEL_YC* p = video.frame(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::memcmp(p, expected.data(), expected.size() * sizeof(PIXEL_YC)), 0) << "frame " << n;
    }
    // Two requests in a row for frame 5 return the same pointer.
    EXPECT_EQ(video.frame(5), video.frame(5));
    EXPECT_EQ(video.frames_read(), 4);  // the repeated question is answered from the frame held
    // Frame numbers outside 0 to 59 give null without marking the source failed.
    EXPECT_EQ(video.frame(-1), nullptr);
    EXPECT_EQ(video.frame(60), nullptr);
    EXPECT_FALSE(video.failed());

    // The file shrinks under the reader: a read error, remembered.
    std::filesystem::resize_file(input, format_y4m_header(clip.header()).size() + 30 * (frames[0].size() + 6));
    // The file is cut to the header plus 30 whole frames, so frame 40 lies past the end of the
    // data and its read fails.
    EXPECT_EQ(video.frame(40), nullptr);
    EXPECT_TRUE(video.failed());
    // The error starts with the file name and the frame that failed.
    EXPECT_EQ(video.error().rfind(input + ": frame 40", 0), 0u) << video.error();
    // After the failure even frame 0, earlier readable, gives null, so a failure is kept for the
    // rest of the source's life.
    EXPECT_EQ(video.frame(0), nullptr);
}

TEST_F(CommandSessionTest, AFailedReadDuringTheSaveEndsItWithoutOutput) {
    FilterSession session(input);
    // The session is opened on the whole file before the cut, so the truncation is found during
    // the save.
    std::filesystem::resize_file(input, format_y4m_header(clip.header()).size() + 30 * (frames[0].size() + 6));
    try {
        // The save must end with the read error. Reaching the next line means it finished without
        // one.
        decimate(session, std::nullopt, dir.file("out.y4m"), dir.file("log.csv"), false);
        ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(input + ": frame ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
    }
    // After the error, the filter's save state is ended and its shared block is gone, just as
    // after a normal save, and no output or log remains.
    EXPECT_FALSE(ProcContext.saving);  // the filter's save was ended
    EXPECT_FALSE(afs_block_exists());
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(CommandSessionTest, InterruptEndsTheSaveWithoutOutput) {
    OutputChoices choices;
    // A timecodes file is also chosen, so that it too must be missing after the interrupt.
    choices.timecodes = dir.file("timecodes.txt");
    // Both a Y4M and an MKV output are tried. Each gets a fresh session state, because the
    // previous iteration ended in an interrupted save.
    for (const char* output : {"out.y4m", "film.mkv"}) {
        SCOPED_TRACE(output);
        reset_session_state();
        FilterSession session(input);
        install_interrupt_handlers();
        // The signal is raised before the save starts, so the handler sets the flag and the first
        // check inside decimate throws Interrupted.
        std::raise(SIGINT);
        EXPECT_THROW(decimate(session, std::nullopt, dir.file(output), dir.file("log.csv"), false, choices),
                     Interrupted);
        // The flag persists until cleared, so it is cleared before the next iteration.
        clear_interrupt();
        EXPECT_FALSE(ProcContext.saving);
        EXPECT_FALSE(afs_block_exists());
        EXPECT_TRUE(left_behind().empty());
    }
}

TEST_F(CommandSessionTest, InterruptEndsPreviewAndTuneWithoutOutput) {
    FilterSession session(input);
    install_interrupt_handlers();
    // One raised SIGINT serves both calls, because nothing clears the flag between them.
    std::raise(SIGINT);
    EXPECT_THROW(preview(session, 30, dir.file("f.png")), Interrupted);
    // Neither the preview's PNG nor any tune output may be left after the interrupts.
    EXPECT_THROW(tune_session(session, std::nullopt, {}, false), Interrupted);
    EXPECT_TRUE(left_behind().empty());
}

}  // namespace

#endif
