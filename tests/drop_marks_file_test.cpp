// Files of drop marks: what --drop-marks reads (frames, ranges, comments,
// blanks), its errors naming the file and the line, marks from files and
// from --drop-mark adding up in a save, and the file tune --marks-out writes
// read back as written.
#ifdef VARNELO_HAVE_CLI

#include "cli/drop_marks_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/command_support.h"
#include "tests/media_test_support.h"

namespace {

// Expands every span with both ends included, in file order, without sorting or removing
// duplicates, so the tests also check order; for example, 40-42 gives 40, 41, 42.
std::vector<int> frames_of(const std::vector<FrameList>& lists) {
    std::vector<int> frames;
    for (const FrameList& list : lists)
        for (const FrameSpan& span : list.spans)
            for (int f = span.first; f <= span.last; ++f) frames.push_back(f);
    return frames;
}

TEST(DropMarksFile, ReadsFramesRangesCommentsAndBlanks) {
    ScratchDir dir;
    const std::string path = dir.file("marks.txt");
    // The text mixes a CRLF ending, tabs, spaces around '-' and ',', and a last line with no
    // newline.
    write_bytes(path, "# corrected by hand\n12\n\n 40 - 42 , 7 # the cut\r\n\t# only a comment\n100,3-4");
    const std::vector<FrameList> lists = read_drop_marks_file(path);
    EXPECT_EQ(frames_of(lists), (std::vector<int>{12, 40, 41, 42, 7, 100, 3, 4}));
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[1].where, "--drop-marks '" + path + "' line 4");
}

TEST(DropMarksFile, ErrorsNameTheFileAndTheLine) {
    ScratchDir dir;
    const std::string path = dir.file("marks.txt");
    struct Case {
        std::string text, message;
    } cases[] = {
        {"1\n2\n5-x\n", "--drop-marks '" + path + "' line 3 '5-x' 'x': expected a frame number"},
        {"# ok\n9-4\n", "--drop-marks '" + path + "' line 2 '9-4': range 9-4 runs backwards"},
        {"1,,2\n", "--drop-marks '" + path + "' line 1 '1,,2': empty item"},
        {"-3\n", "--drop-marks '" + path + "' line 1 '-3' '-3': expected a frame number"},
    };
    // Each expected message must appear within the error. It names the path, the line number and
    // the line as written, and also the item for a bad item; '-3' is refused as a frame rather
    // than read as a range.
    for (const Case& c : cases) {
        write_bytes(path, c.text);
        try {
            read_drop_marks_file(path);
            ADD_FAILURE() << c.text;
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that does not exist is also a UsageError.
    EXPECT_THROW(read_drop_marks_file(dir.file("missing.txt")), UsageError);
}

TEST(DropMarksFile, WrittenMarksReadBackAsWritten) {
    ScratchDir dir;
    const std::string path = dir.file("out.txt");
    std::vector<int> frames;
    // Frames are 10f or 10f+1 (0, 11, 21, 30, 41, ...), so no two are adjacent, and 45 to 47 form
    // the only run, sorted between 41 and 51.
    for (int f = 0; f < 40; ++f) frames.push_back(f % 3 == 0 ? 10 * f : 10 * f + 1);
    frames.insert(frames.begin() + 5, {45, 46, 47});
    std::sort(frames.begin(), frames.end());
    write_drop_marks_file(path, {"proposed for clip.y4m"}, frames);
    const std::string text = read_bytes(path);
    // The header must open the file as a comment, and the run must be written as 45-47 with a
    // neighbour on each side.
    EXPECT_EQ(text.rfind("# proposed for clip.y4m\n", 0), 0u) << text;
    EXPECT_NE(text.find(",45-47,"), std::string::npos) << text;
    EXPECT_EQ(frames_of(read_drop_marks_file(path)), frames);
}

TEST(DropMarksFile, MarksOfFilesAndOfTheCommandLineAddUp) {
    ScratchDir dir;
    const std::string input = dir.file("clip.y4m");
    make_test_clip().write(input);
    write_bytes(dir.file("a.txt"), "11\n");
    write_bytes(dir.file("b.txt"), "# two marks in one group: the first wins\n31,33\n");
    const CommandRun run =
        run_varnelo({"decimate", input, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"), "--quiet",
                     "--drop-marks", dir.file("a.txt"), "--drop-mark", "21", "--drop-marks", dir.file("b.txt")});
    ASSERT_EQ(run.status, 0) << describe(run);
    const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
    ASSERT_EQ(log.rows.size(), 60u);
    for (const LogRow& row : log.rows) {
        const int n = row.num("frame");
        const bool marked = n == 11 || n == 21 || n == 31 || n == 33;
        EXPECT_EQ(row.num("user_mark"), marked ? 1 : 0) << "frame " << n;
        // Groups 10-14, 20-24 and 30-34 each drop only their first marked frame, so 33 is kept
        // while its user_mark is still logged.
        if (n / 10 >= 1 && n / 10 <= 3 && n % 10 < 5)
            EXPECT_EQ(row.num("keep"), n == 11 || n == 21 || n == 31 ? 0 : 1) << "frame " << n;
    }

    write_bytes(dir.file("late.txt"), "3\n\n7,60\n");
    const CommandRun late = run_varnelo({"tune", input, "--drop-marks", dir.file("late.txt")});
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("--drop-marks '" + dir.file("late.txt") + "' line 3: frame 60 is past the end"),
              std::string::npos)
        << describe(late);
}

}  // namespace

#endif
