// A save of part of a recording keeps the film pictures the save of the
// whole recording keeps over the same frames: here ranges that start inside
// a still, grainy stretch of telecined film through MPEG-2 (every pair of a
// group there looks like a repeat, and only the cadence brought from the
// film before tells which frame to drop), at starts on the whole save's
// groups of five.  The filter's choice in such a group depends on where its
// groups fall: bench/range_film_starts.py measures starts between them.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

// Film picture numbers stamped into the top rows of the luma, left of
// centre: 12 blocks of 8 x 8, black for 0 and white for 1.
constexpr int STAMP_BITS = 12, STAMP_BLOCK = 8, STAMP_LEFT = 24;

void stamp(std::vector<std::uint8_t>& frame, int width, int number) {
    for (int bit = 0; bit < STAMP_BITS; ++bit)
        for (int y = 0; y < STAMP_BLOCK; ++y)
            for (int x = 0; x < STAMP_BLOCK; ++x)
                frame[static_cast<std::size_t>(y) * width + STAMP_LEFT + bit * STAMP_BLOCK + x] =
                    ((number >> bit) & 1) ? 235 : 16;
}

int stamped_number(const std::vector<std::uint8_t>& frame, int width) {
    int number = 0;
    const std::size_t centre = static_cast<std::size_t>(STAMP_BLOCK / 2) * width + STAMP_LEFT + STAMP_BLOCK / 2;
    for (int bit = 0; bit < STAMP_BITS; ++bit)
        if (frame[centre + static_cast<std::size_t>(bit) * STAMP_BLOCK] >= 128) number |= 1 << bit;
    return number;
}

constexpr int FILM_PICTURES = 240;
constexpr int STILL_FROM = 72;  // film picture: the rest is one picture with grain of its own each time
constexpr int LAST_FRAME = 280;
// Source frames, on the whole save's groups: inside the still stretch (from
// frame 90).
constexpr int STARTS[] = {100, 110, 120};

class RangeFilm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("RangeFilm", dir->path(), [] {
            const std::string film =
                "testsrc2=size=720x480:rate=24000/1001,trim=end_frame=" + std::to_string(STILL_FROM + 1) +
                ",loop=loop=" + std::to_string(FILM_PICTURES - STILL_FROM - 1) +
                ":size=1:start=" + std::to_string(STILL_FROM) + ",setpts=N/(24000/1001*TB),noise=alls=3:allf=t+u";
            if (!run_ffmpeg({"-f", "lavfi", "-i", film, "-pix_fmt", "yuv420p", dir->file("film.y4m")})) return false;
            Y4mHeader header;
            std::vector<std::vector<std::uint8_t>> frames = read_all_frames(dir->file("film.y4m"), &header);
            Y4mWriter stamped(dir->file("stamped.y4m"), header);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                stamp(frames[i], header.format.width, static_cast<int>(i));
                stamped.write_frame(frames[i].data());
            }
            stamped.finish();
            // Broadcast settings: interlaced coding, top field first.
            return run_ffmpeg({"-i",
                               dir->file("stamped.y4m"),
                               "-vf",
                               "telecine=pattern=23",
                               "-c:v",
                               "mpeg2video",
                               "-b:v",
                               "6M",
                               "-maxrate",
                               "9M",
                               "-bufsize",
                               "1835k",
                               "-g",
                               "15",
                               "-bf",
                               "2",
                               "-flags",
                               "+ildct+ilme",
                               "-top",
                               "1",
                               dir->file("film.ts")});
        });
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clip"; }

    // The film pictures of the output of frames first..LAST_FRAME, in
    // order, and the frames kept.
    struct Saved {
        std::vector<int> pictures, frames;
    };
    static Saved save_from(int first) {
        Saved s;
        const std::string out = dir->file("out.y4m"), log = dir->file("log.csv");
        const CommandRun run =
            run_varnelo({"decimate", "-y", dir->file("film.ts"), "-o", out, "--log", log, "--range",
                         std::to_string(first) + ":" + std::to_string(LAST_FRAME), "--quiet", "--plugin-defaults"});
        EXPECT_EQ(run.status, 0) << describe(run);
        Y4mHeader header;
        for (const auto& frame : read_all_frames(out, &header))
            s.pictures.push_back(stamped_number(frame, header.format.width));
        for (const LogRow& row : read_decision_log(log).rows)
            if (row.num("keep")) s.frames.push_back(row.num("frame"));
        return s;
    }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* RangeFilm::dir = nullptr;
bool RangeFilm::made = false;

TEST_F(RangeFilm, StartsInAStillStretchKeepTheFilmOfTheWholeSave) {
    const Saved whole = save_from(0);
    ASSERT_EQ(whole.pictures.size(), whole.frames.size());
    for (int first : STARTS) {
        SCOPED_TRACE("--range " + std::to_string(first) + ":" + std::to_string(LAST_FRAME));
        const Saved part = save_from(first);
        ASSERT_FALSE(part.pictures.empty());
        // The whole save's pictures of the part's frames after the one the
        // part starts with (a picture shown by two frames may come from
        // either at the start), each as often as the part shows it.
        std::map<int, int> expected, shown;
        for (std::size_t i = 0; i < whole.frames.size(); ++i)
            if (whole.frames[i] >= first && whole.pictures[i] > part.pictures.front()) ++expected[whole.pictures[i]];
        for (int p : part.pictures)
            if (p > part.pictures.front()) ++shown[p];
        int lost = 0, doubled = 0;
        for (const auto& [picture, times] : expected) lost += std::max(times - shown[picture], 0);
        for (const auto& [picture, times] : shown) doubled += std::max(times - expected[picture], 0);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(doubled, 0);
    }
}

}  // namespace

#endif
