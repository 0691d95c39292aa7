// Film with fine detail at 1440x1080 through MPEG-2 at a broadcast bit rate
// stays film: its repeats there measure -30 to -46 dB, many above the
// filter's level for "same", while its new pictures differ by -4 to -24 dB.
// The cadence still shows in every group, so every film picture comes out
// once, none taken for video and doubled, with --vfr as without it.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"
#include "tests/stamped_film.h"

namespace {

constexpr int FILM_PICTURES = 72;  // 3 s
constexpr double FILM_PICTURE_MS = 1001.0 / 24;

class FineDetailFilm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("FineDetailFilm", dir->path(), [] {
            // A slow pan over a picture of fine detail: the test pattern under
            // a fixed pattern of strong noise.
            const std::string film =
                "testsrc2=s=2880x1080:r=24000/1001,noise=alls=40:allf=u,scroll=h=0.0005,crop="
                "1440:1080:0:0,trim=end_frame=" +
                std::to_string(FILM_PICTURES) + ",format=yuv420p";
            if (!run_ffmpeg({"-f", "lavfi", "-i", film, dir->file("film.y4m")})) return false;
            Y4mHeader header;
            std::vector<std::vector<std::uint8_t>> frames = read_all_frames(dir->file("film.y4m"), &header);
            Y4mWriter stamped(dir->file("stamped.y4m"), header);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                stamp(frames[i], header.format.width, static_cast<int>(i));
                stamped.write_frame(frames[i].data());
            }
            stamped.finish();
            std::filesystem::remove(dir->file("film.y4m"));
            // Broadcast settings at 1440x1080: interlaced coding, top field first.
            const bool encoded = run_ffmpeg({"-i",
                                             dir->file("stamped.y4m"),
                                             "-vf",
                                             "telecine=pattern=23",
                                             "-c:v",
                                             "mpeg2video",
                                             "-b:v",
                                             "18M",
                                             "-maxrate",
                                             "25M",
                                             "-bufsize",
                                             "7340k",
                                             "-g",
                                             "15",
                                             "-bf",
                                             "2",
                                             "-flags",
                                             "+ildct+ilme",
                                             "-top",
                                             "1",
                                             dir->file("film.ts")});
            std::filesystem::remove(dir->file("stamped.y4m"));
            return encoded;
        });
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clip"; }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* FineDetailFilm::dir = nullptr;
bool FineDetailFilm::made = false;

TEST_F(FineDetailFilm, EveryPictureOnceAtItsTimeWithAndWithoutVfr) {
    for (const bool vfr : {false, true}) {
        SCOPED_TRACE(vfr ? "--vfr" : "constant rate");
        const std::string out = dir->file("out.y4m"), log = dir->file("log.csv"), times = dir->file("times.txt");
        std::vector<std::string> args = {"decimate", "-y", dir->file("film.ts"), "-o", out, "--log", log, "--quiet"};
        if (vfr) args.insert(args.end(), {"--vfr", "--timecodes", times});
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        Y4mHeader header;
        std::vector<int> pictures;
        for (const auto& frame : read_all_frames(out, &header))
            pictures.push_back(stamped_number(frame, header.format.width));
        std::vector<int> every(FILM_PICTURES);
        for (int i = 0; i < FILM_PICTURES; ++i) every[static_cast<std::size_t>(i)] = i;
        EXPECT_EQ(pictures, every);
        int as_video = 0;
        for (const LogRow& row : read_decision_log(log).rows) as_video += row["rate"] == "29.970";
        EXPECT_EQ(as_video, 0);
        if (!vfr) continue;
        std::ifstream in(times);
        std::string line;
        std::getline(in, line);
        for (std::size_t i = 0; std::getline(in, line) && i < pictures.size(); ++i)
            EXPECT_NEAR(std::stod(line), pictures[i] * FILM_PICTURE_MS, 2.0) << "picture " << pictures[i];
    }
}

}  // namespace

#endif
