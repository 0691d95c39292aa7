/*
 * Tests the Y4M header parser and formatter, the file reader and the writer against byte layouts
 * built independently of the writer. hand_made_file and the LAYOUTS table give the expected bytes
 * and sizes, and pattern_bytes seeded by frame index makes every frame distinct, so expect_frame
 * can regenerate what a read must return. The cases cover random access through FRAME lines with
 * and without parameters, offsets past 4 GiB, pipes that keep only a window of recent frames,
 * errors that name the file and the problem, output that appears only after finish, and round
 * trips through ffmpeg when it is installed.
 */
#ifdef VARNELO_HAVE_CLI

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "input/y4m_reader.h"
#include "output/y4m_writer.h"
#include "tests/fixture_cache.h"
#include "tests/media_test_support.h"

namespace {

// One header layout with its expected geometry, parsed sizes and hand-computed frame size.
struct LayoutCase {
    const char* tags;  // header tags after W and H
    ChromaLayout chroma;
    int bit_depth;
    int width, height;
    // Luma plus both chroma planes, rounded up where subsampled and doubled for 10-bit: 7x5 at
    // 4:2:0 is 35 + 2*4*3 = 59 bytes; 5x3 at 10-bit is 2*(15 + 2*3*2) = 54.
    std::size_t frame_bytes;
};

// Every layout we read, with odd sizes where subsampling rounds up.
const LayoutCase LAYOUTS[] = {
    {"F30000:1001 Ip A1:1 C420jpeg XYSCSS=420JPEG", ChromaLayout::c420, 8, 16, 8, 16 * 8 + 2 * 8 * 4},
    {"F30000:1001 It A10:11 C420paldv", ChromaLayout::c420, 8, 7, 5, 35 + 2 * 4 * 3},
    {"F25:1 C420mpeg2", ChromaLayout::c420, 8, 9, 4, 36 + 2 * 5 * 2},
    {"F24:1 C420", ChromaLayout::c420, 8, 4, 3, 12 + 2 * 2 * 2},
    {"F30:1", ChromaLayout::c420, 8, 6, 6, 36 + 2 * 3 * 3},
    {"F30:1 Ib C422", ChromaLayout::c422, 8, 5, 3, 15 + 2 * 3 * 3},
    {"F30:1 C444", ChromaLayout::c444, 8, 5, 3, 15 * 3},
    {"F30:1 Cmono", ChromaLayout::mono, 8, 5, 3, 15},
    {"F30000:1001 C420p10 XYSCSS=420P10", ChromaLayout::c420, 10, 5, 3, 2 * (15 + 2 * 3 * 2)},
};

// W and H come first and the tags follow as given; ParsesEveryLayoutAndWritesTheTagsBack expects
// format_y4m_header to reproduce this exact line.
std::string header_line(const LayoutCase& c) {
    return "YUV4MPEG2 W" + std::to_string(c.width) + " H" + std::to_string(c.height) + " " + c.tags;
}

// The fixed name "test.y4m" is what parse errors would carry.
Y4mHeader parse(const std::string& line) { return parse_y4m_header(line, "test.y4m"); }

// A file of `count` frames built by hand: plain FRAME lines except those in
// `with_parameters`, which carry parameters.
std::string hand_made_file(const std::string& header, std::size_t frame_bytes, int count,
                           const std::vector<int>& with_parameters = {}) {
    std::string file = header + "\n";
    for (int n = 0; n < count; ++n) {
        // Frames listed in `with_parameters` get "FRAME Ip XFRAME=n", longer than "FRAME", which
        // shifts every later frame away from a computed offset.
        bool params = std::find(with_parameters.begin(), with_parameters.end(), n) != with_parameters.end();
        file += params ? "FRAME Ip XFRAME=" + std::to_string(n) + "\n" : "FRAME\n";
        // Seeded by the frame index, so expect_frame can regenerate the same bytes for frame n.
        std::vector<std::uint8_t> bytes = pattern_bytes(frame_bytes, std::uint32_t(n));
        file.append(bytes.begin(), bytes.end());
    }
    return file;
}

// ASSERT_TRUE returns from this helper only; the calling test goes on to its next step.
void expect_frame(Y4mReader& reader, std::int64_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> frame(reader.frame_bytes());
    ASSERT_TRUE(reader.read_frame(n, frame.data())) << "frame " << n;
    EXPECT_EQ(frame, pattern_bytes(reader.frame_bytes(), seed)) << "frame " << n;
}

}  // namespace

TEST(Y4mHeader, ParsesEveryLayoutAndWritesTheTagsBack) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.tags);
        Y4mHeader h = parse(header_line(c));
        EXPECT_EQ(h.format.width, c.width);
        EXPECT_EQ(h.format.height, c.height);
        EXPECT_EQ(h.format.chroma, c.chroma);
        EXPECT_EQ(h.format.bit_depth, c.bit_depth);
        EXPECT_EQ(h.format.frame_bytes(), c.frame_bytes);
        EXPECT_EQ(format_y4m_header(h), header_line(c) + "\n");
    }
}

TEST(Y4mHeader, KeepsUnknownTagsInOrderAndAcceptsExtraBlanks) {
    // Doubled blanks and H before W are accepted; the formatter writes W and H first, then F, then
    // the unknown tags in the order they came.
    Y4mHeader h = parse("YUV4MPEG2  H2 W4 XA=1 Zfuture F60:1  XB=2");
    EXPECT_EQ(h.extra_tags, (std::vector<std::string>{"XA=1", "Zfuture", "XB=2"}));
    EXPECT_EQ(format_y4m_header(h), "YUV4MPEG2 W4 H2 F60:1 XA=1 Zfuture XB=2\n");
}

// Scaling multiplies numerator by 4 and denominator by 5 and reduces: 30000*4 : 1001*5 =
// 120000:5005 becomes 24000:1001, while 29*4 : 1*5 = 116:5 does not reduce.
TEST(Y4mHeader, ScalesTheFrameRateToFourFifths) {
    struct Case {
        const char* rate;
        const char* expected;
    } cases[] = {{"F30000:1001", "F24000:1001"},
                 {"F30:1", "F24:1"},
                 {"F60000:1001", "F48000:1001"},
                 {"F25:1", "F20:1"},
                 {"F29:1", "F116:5"},
                 {"F0:0", "F0:0"}};
    for (const Case& c : cases) {
        Y4mHeader h = parse(std::string("YUV4MPEG2 W2 H2 ") + c.rate);
        scale_frame_rate(h, 4, 5, "test.y4m");
        EXPECT_NE(format_y4m_header(h).find(std::string(" ") + c.expected + "\n"), std::string::npos) << c.rate;
    }
    // Without an F tag nothing is scaled and no rate is added.
    Y4mHeader without = parse("YUV4MPEG2 W2 H2");
    scale_frame_rate(without, 4, 5, "test.y4m");
    EXPECT_EQ(format_y4m_header(without), "YUV4MPEG2 W2 H2\n");
    // 2147483647 * 4 exceeds the int range, so scaling must throw instead of wrapping.
    Y4mHeader huge = parse("YUV4MPEG2 W2 H2 F2147483647:1");
    EXPECT_THROW(scale_frame_rate(huge, 4, 5, "test.y4m"), MediaError);
}

class Y4mFiles : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(Y4mFiles, RoundTripsEveryLayout) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.tags);
        std::string path = dir.file("round.y4m");
        Y4mHeader header = parse(header_line(c));
        {
            Y4mWriter writer(path, header);
            for (int n = 0; n < 5; ++n) writer.write_frame(pattern_bytes(c.frame_bytes, std::uint32_t(n)).data());
            writer.finish();
        }
        std::string bytes = read_bytes(path);
        // The writer's bytes must equal the independently built file exactly.
        EXPECT_EQ(bytes, hand_made_file(header_line(c), c.frame_bytes, 5));
        Y4mReader reader(path);
        EXPECT_EQ(format_y4m_header(reader.header()), header_line(c) + "\n");
        EXPECT_TRUE(reader.random_access());
        EXPECT_EQ(reader.frame_count(), 5);
        for (int n = 0; n < 5; ++n) expect_frame(reader, n, std::uint32_t(n));
        std::vector<std::uint8_t> frame(c.frame_bytes);
        // One past the end returns false rather than throwing.
        EXPECT_FALSE(reader.read_frame(5, frame.data()));
    }
}

TEST_F(Y4mFiles, ReadsFramesInAnyOrder) {
    std::string path = dir.file("random.y4m");
    write_bytes(path, hand_made_file("YUV4MPEG2 W6 H4 F30:1", 36, 50));
    Y4mReader reader(path);
    EXPECT_EQ(reader.frame_count(), 50);
    // Frame 37 is read twice, out of order, to show a read does not depend on the previous one.
    for (int n : {37, 3, 49, 0, 37, 12}) expect_frame(reader, n, std::uint32_t(n));
    std::vector<std::uint8_t> frame(36);
    EXPECT_FALSE(reader.read_frame(50, frame.data()));
    // Both ends out of range return false.
    EXPECT_FALSE(reader.read_frame(-1, frame.data()));
}

TEST_F(Y4mFiles, FindsFramesWhoseFrameLinesCarryParameters) {
    // Parameters shift every later frame: offsets must come from the lines.
    struct Case {
        std::vector<int> with_parameters;
    } cases[] = {
        {{0}}, {{7}}, {{19}}, {{2, 3, 11}}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}}};
    for (const Case& c : cases) {
        std::string path = dir.file("params.y4m");
        write_bytes(path, hand_made_file("YUV4MPEG2 W6 H4 F30:1 C420jpeg", 36, 20, c.with_parameters));
        Y4mReader reader(path);
        for (int n : {15, 2, 19, 8, 0}) expect_frame(reader, n, std::uint32_t(n));
        EXPECT_EQ(reader.frame_count(), 20);
        std::vector<std::uint8_t> frame(36);
        EXPECT_FALSE(reader.read_frame(20, frame.data()));
    }
}

// "FRAME X" + 40 'p' + "\n" is 48 bytes, 42 more than "FRAME\n", and 42 is one whole plain frame
// (6 + 36).
TEST_F(Y4mFiles, ChecksEveryFrameLineEvenWhenTheSizeLooksPlain) {
    // Frame 4 carries parameters exactly one plain frame long (42 bytes), so
    // the size, the first and the last FRAME line all look like eleven plain
    // frames; reads past frame 4 must notice and find the real frames.
    std::string file = "YUV4MPEG2 W6 H4 F30:1\n";
    for (int n = 0; n < 10; ++n) {
        file += n == 4 ? "FRAME X" + std::string(40, 'p') + "\n" + std::string(6, ' ') : "FRAME\n";
        if (n == 4) file.erase(file.size() - 6);
        std::vector<std::uint8_t> bytes = pattern_bytes(36, std::uint32_t(n));
        file.append(bytes.begin(), bytes.end());
    }
    // The header is 22 bytes, and ten frames plus the extra 42 make 462 = 11 * 42 bytes, a
    // plain-looking size.
    ASSERT_EQ((file.size() - 22) % 42, 0u);
    std::string path = dir.file("looks_plain.y4m");
    write_bytes(path, file);
    {
        Y4mReader reader(path);
        // Frame 9 is read first, before any frame line in between has been walked.
        for (int n : {9, 2, 5, 4}) expect_frame(reader, n, std::uint32_t(n));
        std::vector<std::uint8_t> frame(36);
        EXPECT_FALSE(reader.read_frame(10, frame.data()));
        EXPECT_EQ(reader.frame_count(), 10);
    }
    // Counted before any read, as a session counts at open: the count the
    // size suggests must not be handed out.
    Y4mReader reader(path);
    EXPECT_EQ(reader.frame_count(), 10);
    for (int n = 0; n < 10; ++n) expect_frame(reader, n, std::uint32_t(n));
}

// Each 1x1 4:2:0 frame holds 3 samples (1 luma, two chroma rounded up), so a plain frame is 6 + 3
// = 9 bytes, and "FRAME Xabcdefg\n" at 15 bytes is exactly one plain frame longer.
TEST_F(Y4mFiles, CountsFramesExactlyWhereverALineWithParametersHides) {
    // A 1x1 clip of ten frames whose size is that of eleven plain frames
    // ("FRAME Xabcdefg" is one plain frame longer than "FRAME"), the odd line
    // at any place except the first and the last, where it shows at once.
    const std::string header = "YUV4MPEG2 W1 H1 F30:1 C420jpeg\n";
    for (int odd = 1; odd < 9; ++odd) {
        SCOPED_TRACE("odd line at frame " + std::to_string(odd));
        std::string file = header;
        for (int n = 0; n < 10; ++n) {
            file += n == odd ? "FRAME Xabcdefg\n" : "FRAME\n";
            // The samples n, 100+n and 200+n make each frame distinct.
            file += std::string{static_cast<char>(n), static_cast<char>(100 + n), static_cast<char>(200 + n)};
        }
        ASSERT_EQ((file.size() - header.size()) % 9, 0u);
        const std::string path = dir.file("tiny.y4m");
        write_bytes(path, file);
        Y4mReader reader(path);
        EXPECT_EQ(reader.frame_count(), 10);
        std::vector<std::uint8_t> frame(3);
        // Reading backwards from the last frame forces the reader to locate frame 9 first.
        for (int n = 9; n >= 0; --n) {
            ASSERT_TRUE(reader.read_frame(n, frame.data())) << n;
            EXPECT_EQ(frame,
                      (std::vector<std::uint8_t>{std::uint8_t(n), std::uint8_t(100 + n), std::uint8_t(200 + n)}));
        }
        EXPECT_FALSE(reader.read_frame(10, frame.data()));
        EXPECT_EQ(reader.frame_count(), 10);
    }
}

TEST_F(Y4mFiles, ReadsAnEmptyVideo) {
    std::string path = dir.file("empty.y4m");
    write_bytes(path, "YUV4MPEG2 W6 H4 F30:1\n");
    Y4mReader reader(path);
    EXPECT_EQ(reader.frame_count(), 0);
    std::vector<std::uint8_t> frame(36);
    // A header with no frames counts 0, and frame 0 reads as false.
    EXPECT_FALSE(reader.read_frame(0, frame.data()));
}

TEST_F(Y4mFiles, BrokenInputNamesTheFileAndTheProblem) {
    const std::string plain_frame = "FRAME\n" + std::string(36, 'x');
    struct Case {
        const char* what;
        std::string content;
        std::string problem;
    } cases[] = {
        {"empty file", "", "not a YUV4MPEG2 file (empty)"},
        {"other format", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'), "not a YUV4MPEG2 file"},
        {"no line feed", "YUV4MPEG2 W6 H4", "ends inside the header"},
        {"no width", "YUV4MPEG2 H4 F30:1\n", "no width (W)"},
        {"no height", "YUV4MPEG2 W4 F30:1\n", "no height (H)"},
        {"zero width", "YUV4MPEG2 W0 H4\n", "width 'W0'"},
        {"huge height", "YUV4MPEG2 W4 H99999999999\n", "height"},
        {"bad frame rate", "YUV4MPEG2 W4 H4 F30\n", "frame rate 'F30'"},
        {"bad interlacing", "YUV4MPEG2 W4 H4 Ix\n", "interlacing 'Ix'"},
        {"4:1:1", "YUV4MPEG2 W4 H4 C411\n", "unsupported colour space 'C411'"},
        {"12-bit", "YUV4MPEG2 W4 H4 C420p12\n", "unsupported colour space 'C420p12'"},
        {"alpha", "YUV4MPEG2 W4 H4 C444alpha\n", "unsupported colour space 'C444alpha'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("broken.y4m");
        write_bytes(path, c.content);
        // Each case writes to the same path, and construction alone must throw a MediaError naming
        // that path and the problem.
        expect_media_error<MediaError>([&] { Y4mReader reader(path); }, path, c.problem);
    }
    std::string missing = dir.file("missing.y4m");
    expect_media_error<MediaError>([&] { Y4mReader reader(missing); }, missing,
                                   "cannot open (No such file or directory)");
}

TEST_F(Y4mFiles, TruncatedOrDamagedFramesNameTheFrame) {
    // The header is 22 bytes and each good frame 42, so frame 2's line starts at byte 22 + 2*42 =
    // 106.
    const std::string header = "YUV4MPEG2 W6 H4 F30:1\n";
    const std::string good = "FRAME\n" + std::string(36, 'a');
    struct Case {
        const char* what;
        std::string tail;  // after two good frames
        std::string problem;
    } cases[] = {
        {"cut in the samples", "FRAME\n" + std::string(20, 'b'), "frame 2 is truncated (20 of 36 bytes)"},
        {"cut in the frame line", "FRA", "frame 2 is truncated (0 of 36 bytes)"},
        {"cut after a line with parameters", "FRAME Ip\n" + std::string(35, 'b'),
         "frame 2 is truncated (35 of 36 bytes)"},
        {"no frame line", "FRAMX\n" + std::string(36, 'b'), "frame 2 has no FRAME line at byte 106"},
        {"garbage", std::string(50, 'z'), "frame 2 has no FRAME line at byte 106"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("cut.y4m");
        write_bytes(path, header + good + good + c.tail);
        Y4mReader reader(path);
        std::vector<std::uint8_t> frame(36);
        // Frame 1 still reads; only the damaged frame raises.
        EXPECT_TRUE(reader.read_frame(1, frame.data()));
        expect_media_error<MediaError>([&] { reader.read_frame(2, frame.data()); }, path, c.problem);
        // A second, fresh reader must report the same problem when it counts frames.
        Y4mReader counting(path);
        expect_media_error<MediaError>([&] { counting.frame_count(); }, path, c.problem);
    }
}

TEST_F(Y4mFiles, ReadsPastFourGigabytes) {
    // A sparse file of 1400 1080p frames (4.35 GB): only the FRAME lines and
    // a marker at both ends of each frame are written.
    const int count = 1400;
    const std::string header = "YUV4MPEG2 W1920 H1080 F30000:1001 Ip C420jpeg\n";
    // 3110400 bytes per frame; 1400 frames make about 4.35 GB, past 2^32.
    const std::int64_t frame_bytes = 1920 * 1080 * 3 / 2;
    for (bool with_parameters : {false, true}) {
        SCOPED_TRACE(with_parameters ? "walking the frame lines" : "computed offsets");
        std::string path = dir.file("long.y4m");
        int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, header.data(), header.size(), 0), ssize_t(header.size()));
        std::int64_t offset = std::int64_t(header.size());
        for (int n = 0; n < count; ++n) {
            // With parameters, frame 700's longer line shifts every frame after it, so frames 701
            // and 1380 can only be found by walking the lines.
            std::string line = with_parameters && n == 700 ? "FRAME Ip\n" : "FRAME\n";
            unsigned char marker = static_cast<unsigned char>(n % 251);
            ASSERT_EQ(::pwrite(fd, line.data(), line.size(), off_t(offset)), ssize_t(line.size()));
            offset += std::int64_t(line.size());
            ASSERT_EQ(::pwrite(fd, &marker, 1, off_t(offset)), 1);
            // Only the first and last byte of each frame are written; the rest is a hole that
            // reads as zero.
            ASSERT_EQ(::pwrite(fd, &marker, 1, off_t(offset + frame_bytes - 1)), 1);
            offset += frame_bytes;
        }
        ::close(fd);
        ASSERT_GT(offset, std::int64_t(1) << 32);
        Y4mReader reader(path);
        // Prefilled with 0xEE, so a read that leaves bytes unwritten would fail the zero check at
        // byte 1000.
        std::vector<std::uint8_t> frame(std::size_t(frame_bytes), 0xEE);
        for (int n : {count - 1, 1380, 701, 3}) {
            ASSERT_TRUE(reader.read_frame(n, frame.data())) << n;
            EXPECT_EQ(frame.front(), n % 251) << n;
            EXPECT_EQ(frame.back(), n % 251) << n;
            EXPECT_EQ(frame[1000], 0) << n;
        }
        EXPECT_EQ(reader.frame_count(), count);
        ::unlink(path.c_str());
    }
}

// A named pipe fed by a thread: the reader sees a stream it cannot seek.
class PipeFeed {
public:
    PipeFeed(const std::string& path, std::string content) : path_(path) {
        // SIGPIPE is ignored so a reader that closes early makes write fail instead of ending the
        // process.
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer_ = std::thread([this, content] {
            // Opening a FIFO for writing blocks until the reader opens it; the loop writes in
            // chunks of 1000 bytes and stops on any failed write.
            int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0) return;
            std::size_t done = 0;
            while (done < content.size()) {
                ssize_t n = ::write(fd, content.data() + done, std::min<std::size_t>(content.size() - done, 1000));
                if (n <= 0) break;
                done += std::size_t(n);
            }
            ::close(fd);
        });
    }
    // Joins the writer thread, so the feed must be declared before any reader that drains it.
    ~PipeFeed() { writer_.join(); }

private:
    std::string path_;
    std::thread writer_;
};

TEST_F(Y4mFiles, ReadsAPipeInOrderWithAWindowOfRecentFrames) {
    std::string path = dir.file("pipe.y4m");
    PipeFeed feed(path, hand_made_file("YUV4MPEG2 W6 H4 F30:1 C420jpeg", 36, 30, {5, 6}));
    {
        // A window of 4: the pipe reader keeps only the last four frames it has read.
        Y4mReader reader(path, 4);
        EXPECT_FALSE(reader.random_access());
        EXPECT_EQ(reader.header().colour_tag, "420jpeg");
        // A pipe's count is -1 until its end has been seen.
        EXPECT_EQ(reader.frame_count(), -1);
        for (int n = 0; n < 30; ++n) expect_frame(reader, n, std::uint32_t(n));
        expect_frame(reader, 26, 26);  // still in the window of four
        std::vector<std::uint8_t> frame(36);
        expect_media_error<MediaError>([&] { reader.read_frame(25, frame.data()); }, path,
                                       "frame 25 is no longer available (a pipe keeps the last 4 frames)");
        EXPECT_EQ(reader.frame_count(), -1);
        // Asking past the end finds the end, after which the count is known as 30.
        EXPECT_FALSE(reader.read_frame(30, frame.data()));
        EXPECT_EQ(reader.frame_count(), 30);
        expect_frame(reader, 29, 29);
    }
}

TEST_F(Y4mFiles, ReadsAheadInAPipeAndReportsATruncatedFrame) {
    std::string path = dir.file("pipe.y4m");
    std::string content = hand_made_file("YUV4MPEG2 W6 H4 F30:1", 36, 10);
    // Cutting 5 bytes leaves frame 9 with 31 of its 36 bytes.
    content.resize(content.size() - 5);
    PipeFeed feed(path, content);
    Y4mReader reader(path, 3);
    // Reading frame 7 first skips frames 0 to 6 in the stream; 5, 6 and 7 then form the window of
    // three.
    expect_frame(reader, 7, 7);  // skips ahead
    expect_frame(reader, 5, 5);
    std::vector<std::uint8_t> frame(36);
    expect_media_error<MediaError>([&] { reader.read_frame(9, frame.data()); }, path,
                                   "frame 9 is truncated (31 of 36 bytes)");
}

TEST_F(Y4mFiles, ReportsABadHeaderOnAPipe) {
    std::string path = dir.file("pipe.y4m");
    PipeFeed feed(path, "YUV4MPEG2 W6 H4 C411\nFRAME\n");
    expect_media_error<MediaError>([&] { Y4mReader reader(path); }, path, "unsupported colour space 'C411'");
}

TEST_F(Y4mFiles, OutputAppearsOnlyWhenFinished) {
    std::string path = dir.file("out.y4m");
    Y4mHeader header = parse("YUV4MPEG2 W4 H2 F30:1 Cmono");
    {
        Y4mWriter writer(path, header);
        writer.write_frame(pattern_bytes(8, 1).data());
        // Nothing exists at the path before finish.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A writer destroyed without finish leaves no file at all in the folder.
    EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();

    write_bytes(path, "old content");
    {
        Y4mWriter writer(path, header);
        writer.write_frame(pattern_bytes(8, 1).data());
        // The old file stays untouched until finish replaces it.
        EXPECT_EQ(read_bytes(path), "old content");
        writer.finish();
    }
    std::vector<std::uint8_t> frame = pattern_bytes(8, 1);
    EXPECT_EQ(read_bytes(path), "YUV4MPEG2 W4 H2 F30:1 Cmono\nFRAME\n" + std::string(frame.begin(), frame.end()));
    // Only the final file remains in the folder afterwards.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.y4m"});
}

TEST_F(Y4mFiles, WriterErrorsNameTheFile) {
    std::string path = dir.file("no/such/dir/out.y4m");
    Y4mHeader header = parse("YUV4MPEG2 W4 H2 F30:1");
    expect_media_error<MediaError>([&] { Y4mWriter writer(path, header); }, path,
                                   "the folder " + dir.file("no/such/dir") + " does not exist");
    if (std::filesystem::exists("/dev/full")) {
        // Writes to /dev/full fail with ENOSPC; write_frame and finish share one lambda, so the
        // error may surface in either.
        expect_media_error<MediaError>(
            [&] {
                Y4mWriter writer("/dev/full", header);
                writer.write_frame(pattern_bytes(12, 0).data());
                writer.finish();
            },
            "/dev/full", "write error (No space left on device)");
    }
}

// FFmpeg, where installed, must decode what we write into the very samples we
// wrote, and we must read what it writes.
class Y4mWithFfmpeg : public Y4mFiles {
protected:
    void SetUp() override {
        if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Collects the command's standard output and expects a zero exit status.
    static std::string run(const std::string& command) {
        std::string output;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return output;
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << command;
        return output;
    }
};

TEST_F(Y4mWithFfmpeg, DecodesOurFilesToTheSamplesWeWrote) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.tags);
        std::string path = dir.file("ours.y4m");
        std::string expected;
        Y4mWriter writer(path, parse(header_line(c)));
        for (int n = 0; n < 3; ++n) {
            std::vector<std::uint8_t> frame = pattern_bytes(c.frame_bytes, std::uint32_t(n));
            if (c.bit_depth > 8)
                for (std::size_t i = 1; i < frame.size(); i += 2) frame[i] &= 3;  // valid 10-bit samples
            writer.write_frame(frame.data());
            expected.append(frame.begin(), frame.end());
        }
        writer.finish();
        // 2>&1 puts ffmpeg's error text into `decoded`, so a failure prints it.
        std::string decoded = run("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo - 2>&1");
        EXPECT_TRUE(decoded == expected) << decoded.substr(0, 200);
    }
}

TEST_F(Y4mWithFfmpeg, ReadsFilesFfmpegWrote) {
    struct Case {
        const char* pix_fmt;
        ChromaLayout chroma;
        int bit_depth;
    } cases[] = {{"yuv420p", ChromaLayout::c420, 8},
                 {"yuv422p", ChromaLayout::c422, 8},
                 {"yuv444p", ChromaLayout::c444, 8},
                 {"gray", ChromaLayout::mono, 8},
                 {"yuv420p10le", ChromaLayout::c420, 10}};
    // FFmpeg's Y4M of each layout and the same pictures as raw samples.
    ASSERT_TRUE(make_fixtures_once("Y4mWithFfmpeg", dir.path(), [&] {
        for (const Case& c : cases) {
            const std::string source =
                "-f lavfi -i testsrc=size=34x18:rate=30000/1001:duration=0.2 -pix_fmt " + std::string(c.pix_fmt);
            const std::string name = dir.file(std::string("theirs_") + c.pix_fmt);
            // Each format is made twice from the same generated source, once as Y4M and once as
            // raw samples; the lambda returns false if any command fails.
            if (std::system(("ffmpeg -v error -nostdin " + source + " -strict -1 -f yuv4mpegpipe -y '" + name +
                             ".y4m' && ffmpeg -v error -nostdin " + source + " -f rawvideo -y '" + name + ".raw'")
                                .c_str()) != 0)
                return false;
        }
        return true;
    }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pix_fmt);
        const std::string name = dir.file(std::string("theirs_") + c.pix_fmt);
        const std::string raw = read_bytes(name + ".raw");
        Y4mReader reader(name + ".y4m");
        EXPECT_EQ(reader.format().chroma, c.chroma);
        EXPECT_EQ(reader.format().bit_depth, c.bit_depth);
        EXPECT_EQ(reader.format().width, 34);
        EXPECT_EQ(reader.header().fps_num, 30000);
        EXPECT_EQ(reader.header().fps_den, 1001);
        // The test expects 0.2 s at 30000/1001 to give 6 frames.
        ASSERT_EQ(reader.frame_count(), 6);
        // The raw size equal to six of the reader's frames confirms its frame_bytes matches
        // ffmpeg's raw layout.
        ASSERT_EQ(raw.size(), 6 * reader.frame_bytes());
        std::vector<std::uint8_t> frame(reader.frame_bytes());
        // Read backwards so each frame is located by position, not by the previous read.
        for (int n = 5; n >= 0; --n) {
            ASSERT_TRUE(reader.read_frame(n, frame.data()));
            EXPECT_EQ(std::string(frame.begin(), frame.end()), raw.substr(std::size_t(n) * frame.size(), frame.size()))
                << n;
        }
    }
}

#endif  // VARNELO_HAVE_CLI
