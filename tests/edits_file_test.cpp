// The edits file: its lines good and bad (each error naming the file, the
// line and what is wrong), files of drop marks read as before, the bound on
// its size, --set winning over its settings, and decimate doing what its
// drops, matches and forced stretches ask for.
#ifdef VARNELO_HAVE_CLI

#include "cli/edits_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_decimate.h"
#include "cli/drop_marks_file.h"
#include "tests/command_support.h"
#include "tests/media_test_support.h"

namespace {

// Joins every span of every list, in order, as "first..last;" pairs. An empty vector and lists
// that hold no spans both give "". For example, spans 40..42 and 7..7 give "40..42;7..7;".
std::string spans_text(const std::vector<FrameList>& lists) {
    std::string text;
    for (const FrameList& list : lists)
        for (const FrameSpan& span : list.spans)
            text += std::to_string(span.first) + ".." + std::to_string(span.last) + ";";
    return text;
}

// Everything a parse gave, as one line to compare.
std::string summary(const EditsFile& e) {
    // The drop marks always lead, even when there are none. That is why a file holding only other
    // edits gives "drops " followed by space-led entries, as in "drops  video 7-7".
    std::string text = "drops " + spans_text(e.drop_marks);
    for (const SettingChange& s : e.settings) text += " " + setting_line(s);
    for (const ForcedSpan& s : e.forced_spans) text += " " + forced_span_line(s);
    for (const MatchChoice& m : e.match_choices) text += " " + match_choice_line(m);
    return text;
}

// Each expected summary shows how a line is normalised. A bare number becomes a one-frame span (12
// gives 12..12). Spaces inside numbers and around the dash are dropped (" 4 0 - 4 2" gives
// 40..42). CRLF line ends and '#' comments go. A single video frame is written as a range (7-7).
TEST(EditsFile, GoodLines) {
    struct Case {
        const char* text;
        const char* parsed;
    } cases[] = {
        {"12\n40-42,7\n", "drops 12..12;40..42;7..7;"},
        {" 4 0 - 4 2 # spaced out, as drop-marks files allowed\r\n", "drops 40..42;"},
        {"drop 1234\n", "drops 1234..1234;"},
        {"drop 3-4, 9\t# two items\n", "drops 3..4;9..9;"},
        {"film 5000-5400\nvideo 12000-12900\n", "drops  film 5000-5400 video 12000-12900"},
        {"video 7\n", "drops  video 7-7"},
        {"match 1234 p\nmatch 0 c\nmatch 5 n\nmatch 6 rebuild\n",
         "drops  match 1234 p match 0 c match 5 n match 6 rebuild"},
        {"set mse_same=-48\n  set   pre_deinterlace=0  \n", "drops  set mse_same=-48 set pre_deinterlace=0"},
        {"# only comments\n\n   \n#drop 5\n", "drops "},
        {"", "drops "},
    };
    // The second argument is the label that begins every error message. It does not change what a
    // good line parses to.
    for (const Case& c : cases) EXPECT_EQ(summary(parse_edits_text(c.text, "--edits 'e.txt'")), c.parsed) << c.text;
}

TEST(EditsFile, EachBadLineIsOneErrorNamingFileLineAndFault) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"drop 5\nfilm 10\nfilm 20-x\n", "--edits 'e.txt' line 3 '20-x' 'x': expected a frame number"},
        {"video 9-4\n", "--edits 'e.txt' line 1 '9-4': range 9-4 runs backwards"},
        {"video 1-2,5\n", "--edits 'e.txt' line 1 '1-2,5': expected one frame or one range FIRST-LAST"},
        {"film\n", "--edits 'e.txt' line 1: expected 'film FIRST-LAST'"},
        {"video 1-2 3-4\n", "--edits 'e.txt' line 1: expected 'video FIRST-LAST'"},
        {"match 12 q\n", "--edits 'e.txt' line 1: match 'q': expected c, p, n or rebuild"},
        {"match 12\n", "--edits 'e.txt' line 1: expected 'match FRAME c|p|n|rebuild'"},
        {"match x p\n", "--edits 'e.txt' line 1 'x': expected a frame number"},
        {"set mse_same=-99\n", "--edits 'e.txt' line 1: --set mse_same=-99"},
        {"set nosuch=1\n", "--edits 'e.txt' line 1: --set"},
        {"set mse_same -48\n", "--edits 'e.txt' line 1: expected 'set ID=VALUE'"},
        {"drop\n", "--edits 'e.txt' line 1: expected 'drop FRAMES'"},
        {"\n\nkeep 12\n", "--edits 'e.txt' line 3: 'keep' is no edit"},
        {"1,,2\n", "--edits 'e.txt' line 1 '1,,2': empty item"},
        {"\x1b[2J\n", "--edits 'e.txt' line 1: '\\x1b[2J': a control byte"},
        {"12\x07\n", "--edits 'e.txt' line 1 '12\\x07': expected frames like 12,40-44"},
    };
    // Each text must throw. A text that parses is itself a failure, so a line the parser wrongly
    // accepts is reported with its text.
    for (const Case& c : cases) {
        try {
            parse_edits_text(c.text, "--edits 'e.txt'");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const UsageError& e) {
            // Position 0 requires the message to begin with the label, the line number and the
            // fault. Anything after the expected text is left unchecked, which is why "set
            // nosuch=1" only has to match up to "--set".
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
            // A newline in the message would split one error over several lines.
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        }
    }
}

TEST(EditsFile, MessagesShowNamesAndLinesSafeForATerminal) {
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"marks 1.txt", "marks 1.txt"},
        {"C:\\edits\\a.txt", "C:\\\\edits\\\\a.txt"},
        {"\x1b[2J\x7f\t", "\\x1b[2J\\x7f\\x09"},
        {"\xe9\x8c\xb2\xe7\x94\xbb.txt", "\xe9\x8c\xb2\xe7\x94\xbb.txt"},  // UTF-8 letters stay
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b"
         "2J"},                                 // a C1 control (CSI)
        {"a\xff\xe9\x8c", "a\\xff\\xe9\\x8c"},  // not UTF-8, cut short
    };
    // Backslashes are doubled. Control bytes, DEL and tab become \xNN. Valid UTF-8 letters pass as
    // they are. The C1 control (\xc2\x9b) is escaped byte by byte, and so is a byte sequence that
    // is not valid UTF-8 or is cut short.
    for (const Case& c : cases) EXPECT_EQ(escaped_text(c.text), c.shown) << c.shown;
}

// The old drop-marks reader and read_edits_file read each text, and must agree on the error text,
// the spans and each list's where. "5-x", "9-4", "1,,2" and "-3" each look for a failure in the
// two readers.
TEST(EditsFile, FilesOfDropMarksReadAsBefore) {
    ScratchDir dir;
    const std::string path = dir.file("marks.txt");
    const char* files[] = {
        "# corrected by hand\n12\n\n 40 - 42 , 7 # the cut\r\n\t# only a comment\n100,3-4",
        "1\n2\n5-x\n",
        "# ok\n9-4\n",
        "1,,2\n",
        "-3\n",
    };
    for (const char* text : files) {
        // The same path is overwritten for each text, so no earlier file's contents remain.
        write_bytes(path, text);
        // These stay empty when nothing throws, so the comparison also requires both readers to
        // succeed or both to fail.
        std::string before, after;
        std::vector<FrameList> old_lists, new_lists;
        try {
            old_lists = read_drop_marks_file(path);
        } catch (const UsageError& e) {
            before = e.what();
        }
        try {
            new_lists = read_edits_file(path, "--drop-marks").drop_marks;
        } catch (const UsageError& e) {
            after = e.what();
        }
        EXPECT_EQ(after, before) << text;
        EXPECT_EQ(spans_text(new_lists), spans_text(old_lists)) << text;
        // Sizes are asserted first so that the loop below never indexes past the shorter vector.
        ASSERT_EQ(new_lists.size(), old_lists.size());
        for (std::size_t i = 0; i < old_lists.size(); ++i) EXPECT_EQ(new_lists[i].where, old_lists[i].where);
    }
}

TEST(EditsFile, ReadingIsBoundedAndMissingFilesAreNamed) {
    ScratchDir dir;
    const std::string big = dir.file("big.txt");
    // One byte over EDITS_FILE_MAX_BYTES must be refused, and the message must name the file and
    // the 16 MiB bound.
    write_bytes(big, std::string(EDITS_FILE_MAX_BYTES + 1, '#'));
    try {
        read_edits_file(big, "--edits");
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("--edits '" + big + "': longer than 16 MiB"), std::string::npos)
            << e.what();
    }
    // Exactly the bound is accepted. A file made only of '#' is one comment line, so it gives no
    // drops.
    write_bytes(big, std::string(EDITS_FILE_MAX_BYTES, '#'));
    EXPECT_EQ(read_edits_file(big, "--edits").drop_marks.size(), 0u);
    // A file that cannot be opened is a UsageError, not some other exception type.
    EXPECT_THROW(read_edits_file(dir.file("missing.txt"), "--edits"), UsageError);
}

// --set comes before both files on the command line. After read_edits_files, it still ends up last
// in o.settings, the order they are applied in.
TEST(EditsFile, SetOnTheCommandLineWinsWhereverItStands) {
    ScratchDir dir;
    write_bytes(dir.file("a.txt"), "set mse_same=-50\n");
    write_bytes(dir.file("b.txt"), "set mse_same=-52\nset mse_diff=-20\n");
    std::vector<std::string> args = {"varnelo",         "decimate",     "in.y4m",         "-o",
                                     "out.y4m",         "--set",        "mse_same=-47",   "--edits",
                                     dir.file("a.txt"), "--drop-marks", dir.file("b.txt")};
    std::vector<char*> argv;
    // &a[0] gives the mutable char* that argv needs. The strings in args outlive argv, so the
    // pointers stay valid through the parse.
    for (std::string& a : args) argv.push_back(&a[0]);
    DecimateOptions o = parse_decimate_args(static_cast<int>(argv.size()), argv.data(), 2);
    read_edits_files(o);
    std::vector<std::string> order;
    for (const SettingChange& s : o.settings) order.push_back(setting_line(s));
    // Applied in this order: the later file over the earlier, --set over both.
    EXPECT_EQ(order, (std::vector<std::string>{"set mse_same=-50", "set mse_same=-52", "set mse_diff=-20",
                                               "set mse_same=-47"}));
}

// The counts fit a clip of 60 frames with one drop per five frames, as 20..24 shows by dropping
// 22. Moving the drop to 11 leaves one drop in 10..14. Making 40..49 video removes two drops, so
// 12 - 2 = 10 frames are dropped and 50 are left.
TEST(EditsFile, DecimateDoesWhatTheEditsAsk) {
    ScratchDir dir;
    const std::string input = dir.file("clip.y4m");
    make_test_clip().write(input);
    write_bytes(dir.file("edits.txt"),
                "# a drop moved, a match chosen, a stretch made video\n"
                "drop 11\n"
                "match 33 p\n"
                "video 40-49\n");
    const CommandRun run =
        run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"), "--quiet", "--vfr",
                     "--timecodes", dir.file("tc.txt"), "--field-order", "tff", "--edits", dir.file("edits.txt")});
    ASSERT_EQ(run.status, 0) << describe(run);
    const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
    ASSERT_EQ(log.rows.size(), 60u);
    for (const LogRow& row : log.rows) {
        const int n = row.num("frame");
        // Only frame 11 may be dropped in this group; the clip's own choice there is overridden by
        // "drop 11".
        if (n >= 10 && n < 15) {
            EXPECT_EQ(row.num("keep"), n == 11 ? 0 : 1) << n;
        }
        if (n >= 40 && n < 50) {
            EXPECT_EQ(row.num("keep"), 1) << n;
            // A forced video stretch keeps every frame at the video rate, which --vfr writes per
            // row.
            EXPECT_EQ(row["rate"], "29.970") << n;
        }
        if (n >= 20 && n < 25) {
            EXPECT_EQ(row.num("keep"), n == 22 ? 0 : 1) << n;  // the film outside the edits
        }
    }
    // The log holds one row per frame in order (60 rows), so row 33 is frame 33, where "match 33
    // p" is expected to stand.
    EXPECT_EQ(log.rows[33]["match"], "p");
    EXPECT_EQ(read_all_frames(dir.file("out.y4m")).size(), 60u - 10u);

    write_bytes(dir.file("late.txt"), "video 50-60\n");
    const CommandRun late = run_varnelo({"decimate", input, "-o", dir.file("o2.y4m"), "--edits", dir.file("late.txt")});
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("--edits '" + dir.file("late.txt") + "' line 1: frame 60 is past the end"),
              std::string::npos)
        << describe(late);
}

}  // namespace

#endif
