// varnelo decimate --vfr on hybrid clips, run as a subprocess: telecined
// film with a stretch of video made at 30p (or 60i) in the middle, lossless
// with sound, so that every output picture is compared with the pictures the
// clip was made of and every time with the time it should have.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

constexpr double SOURCE_FRAME = 1001.0 / 30000;
constexpr double FILM_FRAME = 1001.0 / 24000;
// A time within 1 ms of where it belongs, measured against the sound's time,
// which MKV's millisecond clock rounds by up to half a millisecond.
constexpr double TIME_TOLERANCE = 0.0015;
constexpr int FILM_A = 48;  // film pictures before the video: 60 frames
constexpr int VIDEO = 60;   // video frames
constexpr int FILM_B = 40;  // film pictures after it: 50 frames
constexpr int FRAMES = FILM_A * 5 / 4 + VIDEO + FILM_B * 5 / 4;
constexpr int VIDEO_FIRST = FILM_A * 5 / 4;  // first frame of the video
constexpr int FILM_B_FIRST = VIDEO_FIRST + VIDEO;

const std::string SIZE = "256x192";
const std::string FILM_A_SOURCE = "testsrc2=size=" + SIZE + ":rate=24000/1001,format=yuv420p,trim=end_frame=48";
const std::string FILM_B_SOURCE = "testsrc2=size=" + SIZE + ":rate=24000/1001,vflip,format=yuv420p,trim=end_frame=40";
const std::string VIDEO_SOURCE =
    "testsrc2=size=" + SIZE + ":rate=30000/1001,hflip,negate,format=yuv420p,trim=end_frame=60";
// The same video as 60 fields a second, each field its own moment.
const std::string INTERLACED_SOURCE = "testsrc2=size=" + SIZE +
                                      ":rate=60000/1001,hflip,negate,format=yuv420p,trim=end_frame=120,"
                                      "tinterlace=mode=interleave_top,setfield=tff";

// Where an output picture came from and when it should be shown.
struct Picture {
    int source_frame;  // the first frame that shows it
    double seconds;    // from the clip's start
};

class CommandVfr : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("CommandVfr", dir->path(), [] {
            return make_clip("hybrid.mkv", VIDEO_SOURCE) && make_clip("hybrid60i.mkv", INTERLACED_SOURCE) &&
                   make_reference("a.y4m", FILM_A_SOURCE) && make_reference("v.y4m", VIDEO_SOURCE) &&
                   make_reference("b.y4m", FILM_B_SOURCE) &&
                   run_ffmpeg({"-i", dir->file("hybrid.mkv"), "-vf", "trim=end_frame=60", "-an", "-c:v", "ffv1",
                               dir->file("all_film.mkv")}) &&
                   run_ffmpeg({"-f", "lavfi", "-i", VIDEO_SOURCE, "-c:v", "ffv1", dir->file("all_video.mkv")});
        });
        if (!made) return;
        Y4mHeader header;
        for (const auto& [name, first, step] :
             {std::tuple{"a.y4m", 0.0, FILM_FRAME}, std::tuple{"v.y4m", VIDEO_FIRST * SOURCE_FRAME, SOURCE_FRAME},
              std::tuple{"b.y4m", FILM_B_FIRST * SOURCE_FRAME, FILM_FRAME}}) {
            const std::vector<std::vector<std::uint8_t>> frames = read_all_frames(dir->file(name), &header);
            for (std::size_t k = 0; k < frames.size(); ++k) {
                const double seconds = first + static_cast<double>(k) * step;
                // Telecine shows a film picture from the frame its time falls in.
                references->emplace(frames[k],
                                    Picture{static_cast<int>(std::floor(seconds / SOURCE_FRAME + 1e-9)), seconds});
                order->push_back(seconds);
            }
        }
        *format = header.format;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clips"; }

    static bool make_clip(const std::string& name, const std::string& middle) {
        const std::string seconds = std::to_string(FRAMES * SOURCE_FRAME);
        return run_ffmpeg({"-f",
                           "lavfi",
                           "-i",
                           FILM_A_SOURCE + ",telecine=pattern=23",
                           "-f",
                           "lavfi",
                           "-i",
                           middle,
                           "-f",
                           "lavfi",
                           "-i",
                           FILM_B_SOURCE + ",telecine=pattern=23",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=48000:duration=" + seconds,
                           "-filter_complex",
                           "[0:v][1:v][2:v]concat=n=3:v=1:a=0,settb=1001/30000,setpts=N[v]",
                           "-map",
                           "[v]",
                           "-map",
                           "3:a",
                           "-r",
                           "30000/1001",
                           "-c:v",
                           "ffv1",
                           "-c:a",
                           "aac",
                           dir->file(name)});
    }
    static bool make_reference(const std::string& name, const std::string& source) {
        return run_ffmpeg({"-f", "lavfi", "-i", source, "-strict", "-1", dir->file(name)});
    }

    // The output's pictures as the clip's pictures, with their times in the
    // output, in order.
    struct Shown {
        Picture picture;
        double seconds;
    };
    static std::vector<Shown> shown(const std::string& path) {
        const std::vector<std::vector<std::uint8_t>> pictures = decode_video(path, *format);
        const ContainerReadback out = read_container(path);
        const StreamReadback& video = *out.of_type(AVMEDIA_TYPE_VIDEO).at(0);
        std::vector<double> times;
        for (const PacketReadback& p : video.packets) times.push_back(video.seconds(p.pts));
        std::sort(times.begin(), times.end());
        EXPECT_EQ(times.size(), pictures.size());
        std::vector<Shown> result;
        for (std::size_t i = 0; i < pictures.size() && i < times.size(); ++i) {
            const auto it = references->find(pictures[i]);
            if (it == references->end()) {
                ADD_FAILURE() << "output picture " << i << " is none of the clip's";
                return {};
            }
            result.push_back({it->second, times[i]});
        }
        return result;
    }

    // Every picture of the clip from the one shown first to the last, once
    // and in order, the first shown no later than frame `first`.
    static void expect_every_picture_once(const std::vector<Shown>& out, int first) {
        ASSERT_FALSE(out.empty());
        const auto index = [](const Shown& s) {
            return std::lower_bound(order->begin(), order->end(), s.picture.seconds - 1e-9) - order->begin();
        };
        EXPECT_LE(out.front().picture.source_frame, first);
        for (std::size_t i = 1; i < out.size(); ++i)
            ASSERT_EQ(index(out[i]), index(out[i - 1]) + 1)
                << "after the picture of frame " << out[i - 1].picture.source_frame << " comes that of frame "
                << out[i].picture.source_frame;
        EXPECT_EQ(index(out.back()), static_cast<std::ptrdiff_t>(order->size()) - 1);
    }

    // Where the clip's first frame lies on the clock of `out`, from the
    // sound copied into it packet for packet.
    static double clip_start_in(const ContainerReadback& out) {
        const ContainerReadback clip = read_container(dir->file("hybrid.mkv"));
        const StreamReadback& source = *clip.of_type(AVMEDIA_TYPE_AUDIO).at(0);
        const StreamReadback& copied = *out.of_type(AVMEDIA_TYPE_AUDIO).at(0);
        for (const PacketReadback& p : source.packets)
            if (p.data == copied.packets.at(0).data)
                return copied.seconds(copied.packets[0].pts) - source.seconds(p.pts) +
                       clip.of_type(AVMEDIA_TYPE_VIDEO).at(0)->start();
        ADD_FAILURE() << "the sound was not copied";
        return 0;
    }

    static ScratchDir* dir;
    static bool made;
    static std::map<std::vector<std::uint8_t>, Picture>* references;
    static std::vector<double>* order;  // the pictures' times, in order
    static PlanarFormat* format;
};

ScratchDir* CommandVfr::dir = nullptr;
bool CommandVfr::made = false;
std::map<std::vector<std::uint8_t>, Picture>* CommandVfr::references = new std::map<std::vector<std::uint8_t>, Picture>;
std::vector<double>* CommandVfr::order = new std::vector<double>;
PlanarFormat* CommandVfr::format = new PlanarFormat;

// A film picture within a group of the video's edges.
bool next_to_video(const Picture& p) {
    return std::abs(p.source_frame - VIDEO_FIRST) < 5 || std::abs(p.source_frame - FILM_B_FIRST) < 5;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The clip saved from every position of the group of five: the boundaries
// between film and video fall at each position.  Every picture comes back
// once and in order; video frames keep their own times, film frames the
// film's; the sound lasts as long as the video.
TEST_F(CommandVfr, EveryPictureOnceAtItsTimeFromEveryStartingPosition) {
    for (int first = 0; first < 5; ++first) {
        for (const char* name : {"film.mkv", "film.mp4"}) {
            SCOPED_TRACE(std::string(name) + " from frame " + std::to_string(first));
            std::vector<std::string> args = {
                "decimate", dir->file("hybrid.mkv"), "-o", dir->file(name), "--vfr", "--quiet", "-y"};
            if (first > 0) args.insert(args.end(), {"--range", std::to_string(first) + ":"});
            if (std::string(name) == "film.mkv")
                args.insert(args.end(), {"--codec", "ffv1"});
            else
                args.insert(args.end(), {"--encoder-opt", "qp=0", "--preset", "ultrafast"});
            const CommandRun run = run_varnelo(args);
            ASSERT_EQ(run.status, 0) << describe(run);
            const std::vector<Shown> out = shown(dir->file(name));
            expect_every_picture_once(out, first);
            const ContainerReadback container = read_container(dir->file(name));
            const double clip_start = clip_start_in(container);
            int film_at_frame_times = 0;
            for (const Shown& s : out) {
                const bool video = s.picture.source_frame >= VIDEO_FIRST && s.picture.source_frame < FILM_B_FIRST;
                const double shown_at = s.seconds - clip_start;
                if (!video && std::abs(shown_at - s.picture.seconds) > TIME_TOLERANCE && next_to_video(s.picture)) {
                    // A group at the edge of the video that found no repeat is
                    // video: its film pictures show at the times of their frames.
                    const double frame = std::round(shown_at / SOURCE_FRAME);
                    EXPECT_NEAR(shown_at, frame * SOURCE_FRAME, TIME_TOLERANCE);
                    EXPECT_GE(frame * SOURCE_FRAME, s.picture.seconds - 1e-9);
                    EXPECT_LT(frame * SOURCE_FRAME, s.picture.seconds + FILM_FRAME);
                    ++film_at_frame_times;
                    continue;
                }
                // Film pictures at the film's times, video frames at theirs.
                EXPECT_NEAR(shown_at, s.picture.seconds, TIME_TOLERANCE)
                    << (video ? "video" : "film") << " picture of frame " << s.picture.source_frame;
            }
            EXPECT_LE(film_at_frame_times, 6);
            const StreamReadback& video = *container.of_type(AVMEDIA_TYPE_VIDEO).at(0);
            const StreamReadback& audio = *container.of_type(AVMEDIA_TYPE_AUDIO).at(0);
            EXPECT_NEAR(audio.end(), video.end(), SOURCE_FRAME);
        }
    }
}

// Without --vfr too, a save from any frame starts the output's clock at the
// film's time of its first picture, so that the sound stays with it.
TEST_F(CommandVfr, AConstantRateSaveFromAnyFrameKeepsThePicturesTimes) {
    for (int first = 0; first < 5; ++first) {
        SCOPED_TRACE("from frame " + std::to_string(first));
        const CommandRun run =
            run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("cfr.mkv"), "--codec", "ffv1",
                         "--range", std::to_string(first) + ":" + std::to_string(VIDEO_FIRST - 1), "--quiet", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const std::vector<Shown> out = shown(dir->file("cfr.mkv"));
        ASSERT_FALSE(out.empty());
        const double clip_start = clip_start_in(read_container(dir->file("cfr.mkv")));
        for (const Shown& s : out)
            EXPECT_NEAR(s.seconds - clip_start, s.picture.seconds, TIME_TOLERANCE)
                << "picture of frame " << s.picture.source_frame;
    }
}

TEST_F(CommandVfr, TuneListsTheStretchesOfVideo) {
    const CommandRun run = run_varnelo({"tune", dir->file("hybrid.mkv"), "--quiet"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(
        run.out.find("decimate --vfr keeps them whole at the source's rate):\n  frames 60-119 (2.0 s, 30p video)\n"),
        std::string::npos)
        << run.out;
    const CommandRun film = run_varnelo({"tune", dir->file("all_film.mkv"), "--quiet"});
    ASSERT_EQ(film.status, 0) << describe(film);
    EXPECT_NE(film.out.find("video stretches: none\n"), std::string::npos) << film.out;
}

TEST_F(CommandVfr, TimecodeFilesAgreeWithTheContainer) {
    const CommandRun run =
        run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("film.mkv"), "--vfr", "--codec", "ffv1",
                     "--timecodes", dir->file("v2.txt"), "--log", dir->file("log.csv"), "--quiet", "-y"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const std::vector<Shown> out = shown(dir->file("film.mkv"));
    const std::vector<std::string> v2 = read_lines(dir->file("v2.txt"));
    ASSERT_EQ(v2.size(), out.size() + 1);
    EXPECT_EQ(v2[0], "# timecode format v2");
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(std::stod(v2[i + 1]) / 1000, out[i].seconds, 0.0006);

    // v1: the stretch of video as one range at the source's rate.
    const CommandRun v1_run =
        run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("film.mkv"), "--vfr", "--codec", "ffv1",
                     "--timecodes", dir->file("v1.txt"), "--timecodes-format", "v1", "--quiet", "-y"});
    ASSERT_EQ(v1_run.status, 0) << describe(v1_run);
    const std::size_t video_first = FILM_A, video_last = FILM_A + VIDEO - 1;
    EXPECT_EQ(
        read_lines(dir->file("v1.txt")),
        (std::vector<std::string>{"# timecode format v1", "Assume 23.976024",
                                  std::to_string(video_first) + "," + std::to_string(video_last) + ",29.970030"}));

    // The log names each written frame's rate.
    int video_rows = 0, film_rows = 0;
    for (const LogRow& row : read_decision_log(dir->file("log.csv")).rows) {
        if (row["keep"] == "0") {
            EXPECT_EQ(row["rate"], "");
        }
        video_rows += row["rate"] == "29.970";
        film_rows += row["rate"] == "23.976";
    }
    EXPECT_EQ(video_rows, VIDEO);
    EXPECT_EQ(film_rows, FILM_A + FILM_B);
}

TEST_F(CommandVfr, SummaryNamesFilmAndVideoAndWithoutVfrSaysSoOnce) {
    const CommandRun vfr = run_varnelo(
        {"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("film.mkv"), "--vfr", "--codec", "ffv1", "-y"});
    ASSERT_EQ(vfr.status, 0) << describe(vfr);
    EXPECT_NE(
        vfr.err.find("film: 3.7 s, 88 frames out; video: 2.0 s, 60 frames out, 1 stretch (frames 60-119 30p video)"),
        std::string::npos)
        << vfr.err;
    EXPECT_EQ(vfr.err.find("--vfr keeps"), std::string::npos) << vfr.err;

    const CommandRun cfr = run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("film.mkv"), "-y",
                                        "--codec", "ffv1", "--timecodes", dir->file("tc.txt")});
    ASSERT_EQ(cfr.status, 0) << describe(cfr);
    EXPECT_NE(cfr.err.find("frames 60-119 show no repeats"), std::string::npos) << cfr.err;
    EXPECT_NE(cfr.err.find("--vfr keeps such stretches whole"), std::string::npos) << cfr.err;
    // Without --vfr the output stays at the film rate throughout.
    const std::vector<std::string> times = read_lines(dir->file("tc.txt"));
    ASSERT_EQ(times.size(), static_cast<std::size_t>((FRAMES / 5) * 4 + 1));
    for (std::size_t k = 1; k < times.size(); ++k)
        EXPECT_NEAR(std::stod(times[k]) - std::stod(times[1]), (k - 1) * FILM_FRAME * 1000, 0.0006);
}

// The run as JSON agrees with the decision log and the summary: of a hybrid
// clip with --vfr (film, video, film) and of a film clip.
TEST_F(CommandVfr, TheJsonReportAgreesWithTheLog) {
    struct Case {
        std::string input;
        bool vfr;
        std::vector<std::pair<int, std::string>> stretches;  // last frame and kind
    } cases[] = {
        {"hybrid.mkv", true, {{VIDEO_FIRST - 1, "film"}, {FILM_B_FIRST - 1, "video"}, {FRAMES - 1, "film"}}},
        {"all_film.mkv", false, {{59, "film"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::vector<std::string> args = {"decimate",
                                         "-y",
                                         dir->file(c.input),
                                         "-o",
                                         dir->file("film.mkv"),
                                         "--codec",
                                         "ffv1",
                                         "--log",
                                         dir->file("log.csv"),
                                         "--json",
                                         "-"};
        if (c.vfr) args.push_back("--vfr");
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
        const nlohmann::json report = nlohmann::json::parse(run.out);
        const DecisionLogFile log = read_decision_log(dir->file("log.csv"));
        int kept = 0;
        for (const LogRow& row : log.rows) kept += row.num("keep");
        EXPECT_EQ(report["command"], "decimate");
        EXPECT_EQ(report["input"], dir->file(c.input));
        EXPECT_EQ(report["outputs"]["video"], dir->file("film.mkv"));
        EXPECT_EQ(report["outputs"]["log"], dir->file("log.csv"));
        EXPECT_EQ(report["frames"]["in"], static_cast<int>(log.rows.size()));
        EXPECT_EQ(report["frames"]["out"], kept);
        EXPECT_NEAR(report["rates"]["film"].get<double>(), 24000.0 / 1001, 1e-9);
        EXPECT_EQ(report["rates"]["variable"], c.vfr);
        ASSERT_EQ(report["stretches"].size(), c.stretches.size()) << report["stretches"].dump();
        int first = 0;
        for (std::size_t k = 0; k < c.stretches.size(); ++k) {
            const nlohmann::json& stretch = report["stretches"][k];
            EXPECT_EQ(stretch["first"], first);
            EXPECT_EQ(stretch["last"], c.stretches[k].first);
            EXPECT_EQ(stretch["kind"], c.stretches[k].second);
            // Every frame the log writes at the source's rate lies in a stretch of video.
            for (int f = first; f <= c.stretches[k].first; ++f) {
                const std::string& rate = log.rows[static_cast<std::size_t>(f)]["rate"];
                if (!rate.empty()) EXPECT_EQ(rate, c.stretches[k].second == "video" ? "29.970" : "23.976") << f;
            }
            first = c.stretches[k].first + 1;
        }
        EXPECT_EQ(report["settings"]["afs_vfr"], 0);
        EXPECT_EQ(report["exit_status"], 0);
        EXPECT_TRUE(report["error"].is_null());
        // The notes are the lines before the summary, without their prefix.
        std::string noted;
        for (const auto& note : report["notes"]) noted += "varnelo: " + note.get<std::string>() + "\n";
        EXPECT_EQ(run.err.rfind(noted, 0), 0u) << run.err << report["notes"].dump();
        EXPECT_GT(report["timings"]["seconds"].get<double>(), 0);
    }
}

// A run that fails still reports, with its status and its one line.
TEST_F(CommandVfr, AFailedRunReportsItsStatusAndError) {
    const CommandRun run = run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("film.mkv"), "--crf",
                                        "99", "--json", dir->file("run.json")});
    ASSERT_EQ(run.status, 2) << describe(run);
    std::ifstream in(dir->file("run.json"));
    const nlohmann::json report = nlohmann::json::parse(in);
    EXPECT_EQ(report["exit_status"], 2);
    EXPECT_EQ("varnelo: " + report["error"].get<std::string>() + "\n", run.err);
    EXPECT_FALSE(report.contains("frames"));
}

// Interlaced video inside film comes out with --vfr-interlaced match as the
// field matcher's frames, one for every source frame, at the source's times.
TEST_F(CommandVfr, InterlacedVideoIsKeptFrameForFrame) {
    const CommandRun run =
        run_varnelo({"decimate", "-y", dir->file("hybrid60i.mkv"), "-o", dir->file("film.mkv"), "--vfr",
                     "--vfr-interlaced", "match", "--codec", "ffv1", "--log", dir->file("log.csv")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("1 stretch (frames 60-119 60i video)"), std::string::npos) << run.err;
    std::vector<int> video;
    for (const LogRow& row : read_decision_log(dir->file("log.csv")).rows)
        if (row["rate"] == "29.970") video.push_back(std::stoi(row["frame"]));
    ASSERT_EQ(video.size(), static_cast<std::size_t>(VIDEO));
    EXPECT_EQ(video.front(), VIDEO_FIRST);
    EXPECT_EQ(video.back(), FILM_B_FIRST - 1);
    const ContainerReadback out = read_container(dir->file("film.mkv"));
    EXPECT_EQ(out.streams.at(0).packets.size(), static_cast<std::size_t>(FILM_A + VIDEO + FILM_B));
}

// All film: the same pictures and times as without --vfr.  All video:
// every frame at the source's rate.
TEST_F(CommandVfr, AllFilmIsAsWithoutVfrAndAllVideoKeepsEveryFrame) {
    for (const bool vfr : {false, true}) {
        std::vector<std::string> args = {
            "decimate", "-y",     dir->file("all_film.mkv"), "-o", dir->file(vfr ? "vfr.mkv" : "cfr.mkv"), "--codec",
            "ffv1",     "--quiet"};
        if (vfr) args.push_back("--vfr");
        const CommandRun run = run_varnelo(args);
        ASSERT_EQ(run.status, 0) << describe(run);
    }
    const std::vector<Shown> cfr = shown(dir->file("cfr.mkv")), vfr = shown(dir->file("vfr.mkv"));
    ASSERT_EQ(vfr.size(), static_cast<std::size_t>(FILM_A));
    ASSERT_EQ(cfr.size(), vfr.size());
    for (std::size_t i = 0; i < vfr.size(); ++i) {
        EXPECT_EQ(vfr[i].picture.source_frame, cfr[i].picture.source_frame);
        EXPECT_NEAR(vfr[i].seconds, cfr[i].seconds, 0.0006);
    }

    const CommandRun run = run_varnelo({"decimate", "-y", dir->file("all_video.mkv"), "-o", dir->file("out.mkv"),
                                        "--codec", "ffv1", "--vfr", "--quiet"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const std::vector<Shown> out = shown(dir->file("out.mkv"));
    ASSERT_EQ(out.size(), static_cast<std::size_t>(VIDEO));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].picture.source_frame, VIDEO_FIRST + static_cast<int>(i));
        EXPECT_NEAR(out[i].seconds, static_cast<double>(i) * SOURCE_FRAME, 0.001);
    }
}

TEST_F(CommandVfr, Y4mNeedsATimecodeFileAndHoldsEveryKeptFrame) {
    const CommandRun refused =
        run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("out.y4m"), "--vfr", "--quiet"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--timecodes"), std::string::npos) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_FALSE(std::ifstream(dir->file("out.y4m")).good());

    const CommandRun run = run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("out.y4m"), "--vfr",
                                        "--timecodes", dir->file("tc.txt"), "--quiet"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const std::vector<std::vector<std::uint8_t>> frames = read_all_frames(dir->file("out.y4m"));
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(FILM_A + VIDEO + FILM_B));
    EXPECT_EQ(read_lines(dir->file("tc.txt")).size(), frames.size() + 1);
}

TEST_F(CommandVfr, WrongUsesAreOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--vfr-min-groups", "3"}, "varnelo: decimate: --vfr-min-groups is for --vfr\n"},
        {{"--vfr", "--vfr-min-groups", "0"}, "varnelo: --vfr-min-groups 0: at least 1 group\n"},
        {{"--timecodes", "tc.txt", "--timecodes-format", "v3"}, "varnelo: --timecodes-format v3: expected v1 or v2\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("x.mkv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandRun run = run_varnelo(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message);
    }
}

}  // namespace

#endif
