// Pictures the decoder had to conceal in part (a damaged packet) are named
// once per run, as pictures that did not decode at all are.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <string>

#include "tests/command_support.h"
#include "tests/recording_fixtures.h"

namespace {

// An MPEG-2 stream whose 30th picture has garbage in the middle of its
// slices: it decodes, partly concealed.
bool make_damaged_stream(const std::string& path) {
    if (!ffmpeg("-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -frames:v 60 -c:v mpeg2video -b:v 3M -g 12 "
                "-f mpeg2video '" +
                path + "'"))
        return false;
    std::string bytes = read_bytes(path);
    std::size_t at = 0;
    for (int picture = 0; picture < 30 && at != std::string::npos; ++picture)
        at = bytes.find(std::string("\0\0\1\0", 4), at + 1);
    if (at == std::string::npos || at + 2600 > bytes.size()) return false;
    for (std::size_t k = at + 2000; k < at + 2600; ++k) bytes[k] = static_cast<char>(bytes[k] == '\xff' ? 0xfe : 0xff);
    write_bytes(path, bytes);
    return true;
}

TEST(ConcealedPictures, ADamagedPictureThatDecodesInPartIsNamedOnce) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    const std::string input = dir.file("damaged.m2v");
    ASSERT_TRUE(make_fixture_file_once("ConcealedPictures", input, make_damaged_stream));
    const CommandRun run = run_varnelo({"decimate", input, "-o", dir.file("film.y4m"), "--quiet"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, "varnelo: " + input + ": frame 29 was damaged; its picture is partly concealed\n");
}

}  // namespace

#endif
