// A save of part of a recording keeps the film pictures the save of the
// whole recording keeps over the same frames: here ranges that start at
// five consecutive frames inside a still, grainy stretch of telecined film
// through MPEG-2 (every pair of a group there looks like a repeat, and only
// the cadence brought from the film before tells which frame to drop, which
// depends on where the filter's groups of five fall), with and without
// --vfr; and ranges that start inside a stretch of video.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"
#include "tests/stamped_film.h"

namespace {

constexpr int FILM_PICTURES = 240;
constexpr int STILL_FROM = 72;  // film picture: the rest is one picture with grain of its own each time
constexpr int LAST_FRAME = 280;
// Source frames inside the still stretch (from frame 90), at every position
// of the whole save's groups of five.
constexpr int FIRST_START = 110, STARTS = 5;
constexpr double MS_PER_FRAME = 1001.0 / 30;

std::vector<double> read_times(const std::string& path) {
    std::ifstream in(path);
    std::vector<double> times;
    std::string line;
    std::getline(in, line);  // # timecode format v2
    while (std::getline(in, line)) times.push_back(std::stod(line));
    return times;
}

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
    // order, the frames kept and, with --vfr, their times in milliseconds.
    struct Saved {
        std::vector<int> pictures, frames;
        std::vector<double> times;
    };
    static Saved save_from(int first, bool vfr) {
        Saved s;
        const std::string out = dir->file("out.y4m"), log = dir->file("log.csv"), times = dir->file("times.txt");
        std::vector<std::string> args = {"decimate",
                                         "-y",
                                         dir->file("film.ts"),
                                         "-o",
                                         out,
                                         "--log",
                                         log,
                                         "--range",
                                         std::to_string(first) + ":" + std::to_string(LAST_FRAME),
                                         "--quiet",
                                         "--plugin-defaults"};
        if (vfr) args.insert(args.end(), {"--vfr", "--timecodes", times});
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 0) << describe(run);
        Y4mHeader header;
        for (const auto& frame : read_all_frames(out, &header))
            s.pictures.push_back(stamped_number(frame, header.format.width));
        for (const LogRow& row : read_decision_log(log).rows)
            if (row.num("keep")) s.frames.push_back(row.num("frame"));
        if (vfr) s.times = read_times(times);
        return s;
    }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* RangeFilm::dir = nullptr;
bool RangeFilm::made = false;

TEST_F(RangeFilm, StartsInAStillStretchKeepTheFilmOfTheWholeSave) {
    for (const bool vfr : {false, true}) {
        const Saved whole = save_from(0, vfr);
        ASSERT_EQ(whole.pictures.size(), whole.frames.size());
        std::map<int, double> whole_time;  // of each picture, with --vfr
        for (std::size_t i = 0; i < whole.times.size() && i < whole.pictures.size(); ++i)
            whole_time[whole.pictures[i]] = whole.times[i];
        for (int first = FIRST_START; first < FIRST_START + STARTS; ++first) {
            SCOPED_TRACE(std::string(vfr ? "--vfr " : "") + "--range " + std::to_string(first) + ":" +
                         std::to_string(LAST_FRAME));
            const Saved part = save_from(first, vfr);
            ASSERT_FALSE(part.pictures.empty());
            // The whole save's pictures of the part's frames after the one the
            // part starts with (a picture shown by two frames may come from
            // either at the start), each as often as the part shows it.
            std::map<int, int> expected, shown;
            for (std::size_t i = 0; i < whole.frames.size(); ++i)
                if (whole.frames[i] >= first && whole.pictures[i] > part.pictures.front())
                    ++expected[whole.pictures[i]];
            for (int p : part.pictures)
                if (p > part.pictures.front()) ++shown[p];
            int lost = 0, doubled = 0;
            for (const auto& [picture, times] : expected) lost += std::max(times - shown[picture], 0);
            for (const auto& [picture, times] : shown) doubled += std::max(times - expected[picture], 0);
            EXPECT_EQ(lost, 0);
            EXPECT_EQ(doubled, 0);
            if (!vfr) continue;
            // Each picture as long after the part's first as in the whole save.
            ASSERT_EQ(part.times.size(), part.pictures.size());
            const double offset = whole_time[part.pictures.front()] - part.times.front();
            for (std::size_t i = 0; i < part.times.size(); ++i)
                EXPECT_NEAR(part.times[i] + offset, whole_time[part.pictures[i]], 1.0)
                    << "picture " << part.pictures[i];
        }
    }
}

// Telecined film, 30p video from frame VIDEO_FIRST to VIDEO_END - 1, film
// again; lossless.  Ranges that start inside the video, at each position of
// a group, write every frame of it from their first at its own time, and
// the film after it as the whole save does.
constexpr int VIDEO_FIRST = 60, VIDEO_END = 120, HYBRID_LAST = 179;

class RangeInVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("RangeInVideo", dir->path(), [] {
            const std::string film = "testsrc2=s=256x192:r=24000/1001,trim=end_frame=48,format=yuv420p";
            const std::string graph = film +
                                      ",telecine=pattern=23[a];testsrc2=s=256x192:r=30000/1001,hflip,negate,"
                                      "trim=end_frame=" +
                                      std::to_string(VIDEO_END - VIDEO_FIRST) + ",format=yuv420p[v];" + film +
                                      ",vflip,telecine=pattern=23[b];[a][v][b]concat=n=3:v=1:a=0,settb=1001/30000,"
                                      "setpts=N[out]";
            return run_ffmpeg({"-filter_complex", graph, "-map", "[out]", "-r", "30000/1001", "-c:v", "ffv1",
                               dir->file("hybrid.mkv")});
        });
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clip"; }

    // Each written frame's time in milliseconds and rate, by frame.
    struct Written {
        double time;
        std::string rate;
    };
    static std::map<int, Written> save_from(int first) {
        const std::string log = dir->file("log.csv"), times = dir->file("times.txt");
        const CommandRun run =
            run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("out.y4m"), "--vfr", "--timecodes",
                         times, "--log", log, "--range", std::to_string(first) + ":", "--quiet", "--plugin-defaults"});
        EXPECT_EQ(run.status, 0) << describe(run);
        const std::vector<double> ms = read_times(times);
        std::map<int, Written> written;
        std::size_t i = 0;
        for (const LogRow& row : read_decision_log(log).rows)
            if (row.num("keep") && i < ms.size()) written[row.num("frame")] = {ms[i++], row["rate"]};
        EXPECT_EQ(i, ms.size());
        return written;
    }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* RangeInVideo::dir = nullptr;
bool RangeInVideo::made = false;

TEST_F(RangeInVideo, StartsInsideVideoKeepItWholeAndTheFilmAfter) {
    const std::map<int, Written> whole = save_from(0);
    for (int first = 85; first < 90; ++first) {
        SCOPED_TRACE("--range " + std::to_string(first) + ":");
        const std::map<int, Written> part = save_from(first);
        ASSERT_TRUE(part.count(first)) << "the first frame, video, was not written";
        const double start = part.at(first).time;
        for (int frame = first; frame < VIDEO_END; ++frame) {
            ASSERT_TRUE(part.count(frame)) << "video frame " << frame << " dropped";
            EXPECT_EQ(part.at(frame).rate, "29.970") << "frame " << frame;
            EXPECT_NEAR(part.at(frame).time - start, (frame - first) * MS_PER_FRAME, 1.0) << "frame " << frame;
        }
        std::string differences;
        for (int frame = first; frame <= HYBRID_LAST; ++frame)
            if (whole.count(frame) != part.count(frame))
                differences += " frame " + std::to_string(frame) + (part.count(frame) ? " written;" : " dropped;");
        EXPECT_EQ(differences, "");
        // The film after the video as far from the range's first frame as in the whole save.
        for (const auto& [frame, w] : part) {
            if (!whole.count(frame)) continue;
            EXPECT_NEAR(w.time - start, whole.at(frame).time - whole.at(first).time, 1.0) << "frame " << frame;
        }
    }
}

}  // namespace

#endif
