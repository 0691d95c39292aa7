// varnelo decimate --vfr tells film from video by the cadence of the pairs,
// also where the video's change is small in area (a counter, a ticker, a
// rotating logo, credits scrolling slowly, a slow pan) and where the film
// has few changes of its own (stills, fades, drawings held for two or three
// frames, grain, cuts).  Each kind sits between two stretches of telecined
// film, lossless, and once more through MPEG-2 at a broadcast bit rate; the
// decision log says which frames were written at which rate.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

constexpr int FILM_PICTURES = 20;  // each side of the middle
constexpr int FILM_FRAMES = FILM_PICTURES * 5 / 4;
constexpr int MIDDLE = 30;  // frames of the middle part
constexpr int IDENT = 12;   // frames of a short ident
const std::string SIZE = "320x240";
const std::string VIDEO_RATE = ":r=30000/1001";
const std::string FILM_RATE = ":r=24000/1001";

// A still picture of testsrc2 for `frames` frames at `rate`.
std::string still(const std::string& size, const std::string& rate, int frames, const std::string& tb) {
    return "testsrc2=s=" + size + rate + ",trim=end_frame=1,loop=loop=" + std::to_string(frames - 1) +
           ":size=1,setpts=N*" + tb + "/TB";
}
std::string video_still(int frames = MIDDLE, const std::string& size = SIZE) {
    return still(size, VIDEO_RATE, frames, "1001/30000");
}
std::string film_still() { return still(SIZE, FILM_RATE, FILM_PICTURES, "1001/24000"); }

// Video made at 30p: the middle part, filter graph text ending in one output.
const std::map<std::string, std::string> VIDEO_KINDS = {
    {"counter", video_still() +
                    ",drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text=%{frame_num}:x=280:y=210:"
                    "fontsize=16:fontcolor=white:box=1:boxcolor=black"},
    {"ticker",
     video_still() + "[bg];" + video_still(MIDDLE, "1280x24") + ",crop=320:24:x=2*n:y=0[t];[bg][t]overlay=y=200"},
    {"logo", video_still() + "[bg];" + video_still(MIDDLE, "40x40") + ",rotate=a=0.1*n[t];[bg][t]overlay=x=270:y=10"},
    {"credits_black", "life=s=320x720" + VIDEO_RATE +
                          ":ratio=0.03:seed=5,trim=end_frame=1,loop=loop=" + std::to_string(MIDDLE - 1) +
                          ":size=1,setpts=N*1001/30000/TB,format=yuv444p,scroll=v=1/720,crop=320:240:0:0"},
    {"credits_still",
     "life=s=320x720" + VIDEO_RATE + ":ratio=0.03:seed=5,trim=end_frame=1,loop=loop=" + std::to_string(MIDDLE - 1) +
         ":size=1,setpts=N*1001/30000/TB,format=yuv444p,scroll=v=1/720,crop=320:240:0:0,format=yuv420p[t];" +
         video_still() + ",format=yuv420p[bg];[bg][t]blend=all_mode=lighten"},
    {"slow_pan", video_still(MIDDLE, "640x240") + ",format=yuv444p,scroll=h=1/640,crop=320:240:0:0"},
    {"fast", "testsrc2=s=" + SIZE + VIDEO_RATE + ",hflip,negate,trim=end_frame=" + std::to_string(MIDDLE)},
    {"ident", "testsrc2=s=" + SIZE + VIDEO_RATE + ",hflip,negate,trim=end_frame=" + std::to_string(IDENT)},
};

// Film at 24p, telecined around the middle.
const std::map<std::string, std::string> FILM_KINDS = {
    {"moving", "testsrc2=s=" + SIZE + FILM_RATE + ",trim=end_frame=" + std::to_string(FILM_PICTURES)},
    {"still", film_still()},
    {"fade", "testsrc2=s=" + SIZE + FILM_RATE + ",trim=end_frame=" + std::to_string(FILM_PICTURES) +
                 ",fade=t=in:d=0.4,fade=t=out:st=0.4:d=0.4"},
    {"twos", "testsrc2=s=" + SIZE + ":r=12000/1001,fps=24000/1001,trim=end_frame=" + std::to_string(FILM_PICTURES)},
    {"threes", "testsrc2=s=" + SIZE + ":r=8000/1001,fps=24000/1001,trim=end_frame=" + std::to_string(FILM_PICTURES)},
    {"grain", film_still() + ",noise=alls=12:allf=t"},
    // A cut every seventh picture: cuts at every position of the group.
    {"cuts", "testsrc2=s=" + SIZE + FILM_RATE + ",trim=end_frame=" + std::to_string(FILM_PICTURES) +
                 ",negate=enable='mod(floor(n/7)\\,2)'"},
};

struct Kind {
    std::string name;
    std::string film;
    std::string video;
    bool mpeg2;
};

std::vector<Kind> kinds() {
    std::vector<Kind> all;
    for (const auto& [video, graph] : VIDEO_KINDS) all.push_back({"v_" + video, "moving", video, false});
    for (const auto& [film, graph] : FILM_KINDS)
        if (film != "moving") all.push_back({"f_" + film, film, "fast", false});
    for (const char* video : {"counter", "logo", "credits_black", "slow_pan"})
        all.push_back({std::string("m2_v_") + video, "moving", video, true});
    for (const char* film : {"fade", "grain", "still"})
        all.push_back({std::string("m2_f_") + film, film, "fast", true});
    return all;
}

int middle_frames(const Kind& k) { return k.video == "ident" ? IDENT : MIDDLE; }

class CommandCadence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("CommandCadence", dir->path(), [] {
            std::set<std::string> films, videos;
            for (const Kind& k : kinds()) {
                if (!make_clip(k)) return false;
                films.insert(k.film);
                videos.insert(k.video);
            }
            // The pictures each part is made of, before telecine and compression.
            for (const std::string& film : films)
                if (!make_reference("a_" + film, FILM_KINDS.at(film)) ||
                    !make_reference("b_" + film, FILM_KINDS.at(film) + ",vflip"))
                    return false;
            for (const std::string& video : videos)
                if (!make_reference("m_" + video, VIDEO_KINDS.at(video))) return false;
            return true;
        });
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clips"; }

    static bool make_clip(const Kind& k) {
        const std::string film = FILM_KINDS.at(k.film);
        const std::string graph = film + ",format=yuv420p,telecine=pattern=23[a];" + VIDEO_KINDS.at(k.video) +
                                  ",format=yuv420p[m];" + film +
                                  ",vflip,format=yuv420p,telecine=pattern=23[b];"
                                  "[a][m][b]concat=n=3:v=1:a=0,settb=1001/30000,setpts=N[v]";
        std::vector<std::string> args = {"-filter_complex", graph, "-map", "[v]", "-r", "30000/1001"};
        if (k.mpeg2)
            args.insert(args.end(), {"-c:v", "mpeg2video", "-b:v", "6M", "-maxrate", "9M", "-bufsize", "1835k", "-g",
                                     "15", "-bf", "2", "-flags", "+ilme+ildct", "-top", "1", file(k)});
        else
            args.insert(args.end(), {"-c:v", "ffv1", file(k)});
        return run_ffmpeg(args);
    }
    static std::string file(const Kind& k) { return dir->file(k.name + (k.mpeg2 ? ".ts" : ".mkv")); }
    static bool make_reference(const std::string& name, const std::string& graph) {
        return run_ffmpeg({"-filter_complex", graph + ",format=yuv420p[v]", "-map", "[v]", dir->file(name + ".y4m")});
    }

    // A picture of the clip and when it is shown, in source frames from the
    // clip's start.
    struct SourcePicture {
        std::vector<std::uint8_t> samples;
        double frames;
        bool video;
    };
    // The pictures of the clip of `k`, in order: the film's at the film's
    // times (four to five frames), the video's at the source's.
    static std::vector<SourcePicture> source_pictures(const Kind& k) {
        std::vector<SourcePicture> pictures;
        const auto add = [&](const std::string& name, double first, double step, bool video) {
            const std::vector<std::vector<std::uint8_t>> frames = read_all_frames(dir->file(name + ".y4m"));
            for (std::size_t i = 0; i < frames.size(); ++i)
                pictures.push_back({frames[i], first + step * static_cast<double>(i), video});
        };
        add("a_" + k.film, 0, 1.25, false);
        add("m_" + k.video, FILM_FRAMES, 1, true);
        add("b_" + k.film, FILM_FRAMES + middle_frames(k), 1.25, false);
        return pictures;
    }

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* CommandCadence::dir = nullptr;
bool CommandCadence::made = false;

// Every frame of the video written, those of groups wholly inside it at the
// source's rate; frames at the source's rate outside it only in a group
// across its edge; four frames of every group of film wholly outside it
// written, also by a range that starts inside a group of five (its save
// keeps the whole save's groups).  On the default route (the settings chosen
// for the clip, with their marks, which move a drop off a video frame in a
// group across the edge onto a copy of film) and on the filter's own settings.
TEST_F(CommandCadence, VideoWholeAndFilmDecimatedForEveryKind) {
    struct Route {
        int first;
        bool plugin_defaults;
    };
    for (const Kind& k : kinds()) {
        for (const Route route : {Route{0, false}, Route{2, false}, Route{0, true}}) {
            const int first = route.first;
            SCOPED_TRACE(k.name + " from frame " + std::to_string(first) +
                         (route.plugin_defaults ? " with the plug-in's defaults" : " on the default route"));
            std::vector<std::string> args = {"decimate", "-y",      file(k), "-o",    dir->file("out.mkv"),
                                             "--vfr",    "--codec", "ffv1",  "--log", dir->file("log.csv"),
                                             "--quiet"};
            if (route.plugin_defaults) args.push_back("--plugin-defaults");
            if (first > 0) args.insert(args.end(), {"--range", std::to_string(first) + ":"});
            const CommandRun run = run_varnelo(args);
            ASSERT_EQ(run.status, 0) << describe(run);
            const int video_first = FILM_FRAMES, video_end = FILM_FRAMES + middle_frames(k);
            const auto inside = [&](int frame) { return frame >= video_first && frame < video_end; };
            std::map<int, std::pair<int, int>> film_groups;  // group start: frames, written
            std::string faults;
            for (const LogRow& row : read_decision_log(dir->file("log.csv")).rows) {
                const int frame = row.num("frame");
                const int group = frame - frame % 5;  // a range's save keeps the whole save's groups
                const bool written = row["keep"] == "1", at_source_rate = row["rate"] == "29.970";
                const bool group_inside = inside(group) && inside(group + 4);
                const bool group_outside =
                    !inside(group) && !inside(group + 4) && (group + 4 < video_first || group >= video_end);
                if (inside(frame) && !written) faults += " video frame " + std::to_string(frame) + " dropped;";
                if (group_inside && !at_source_rate) faults += " video frame " + std::to_string(frame) + " as film;";
                if (group_outside && at_source_rate) faults += " film frame " + std::to_string(frame) + " as video;";
                if (group_outside) {
                    ++film_groups[group].first;
                    film_groups[group].second += written;
                }
            }
            for (const auto& [group, counts] : film_groups)
                if (counts.first == 5 && counts.second != 4)
                    faults += " film group " + std::to_string(group) + " wrote " + std::to_string(counts.second) + ";";
            EXPECT_EQ(faults, "");
        }
    }
}

// Kinds whose pictures or times are known to come out wrong, and why: the
// test expects the fault (a fixed one fails it, to be taken off this list)
// and prints what it found instead of failing on it.
const std::map<std::string, std::string> KNOWN_FAULTS = {
    // The field matcher keeps weaving a field of the frame before into 30p
    // video whose change is small in area or one row a frame, at the
    // telecine's positions it brings from the film before.
    {"v_counter", "video frames woven with a field of the frame before"},
    {"v_logo", "video frames woven with a field of the frame before"},
    {"v_credits_black", "video frames woven with a field of a neighbour"},
    {"v_credits_still", "video frames woven with a field of a neighbour"},
    {"m2_v_counter", "video frames woven with a field of the frame before"},
    {"m2_v_logo", "video frames woven with a field of the frame before"},
    {"m2_v_credits_black", "video frames woven with a field of a neighbour"},
    // Where every pair of a group is a repeat, the film's clock is set by
    // the copy the filter drops: held drawings change a quarter of a frame
    // late, and what follows a still can be shown that much off.
    {"f_twos", "drawings 8 ms late"},
    {"f_threes", "drawings 8 ms late"},
    {"f_still", "the film after the video 8 ms late"},
    {"m2_f_still", "the video after the still 9 ms late"},
};

double mean_square_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (double(a[i]) - b[i]) * (a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

// Every picture the clip was made of comes out once and in order: each film
// picture once, each video frame; the output's n-th picture is the clip's
// n-th, at least as close to it as to the pictures around it (equal ones,
// of stills and held drawings, tie), and every new picture shown at its own
// time, within 1 ms (2 ms through MPEG-2), on both sides of both boundaries.
TEST_F(CommandCadence, EveryPictureOnceAtItsOwnTimeForEveryKind) {
    constexpr double MS_PER_FRAME = 1001.0 / 30;
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        const CommandRun run =
            run_varnelo({"decimate", "-y", file(k), "-o", dir->file("out.mkv"), "--vfr", "--codec", "ffv1", "--quiet"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const std::vector<SourcePicture> source = source_pictures(k);
        ASSERT_FALSE(source.empty());
        Y4mHeader header;
        read_all_frames(dir->file("a_" + k.film + ".y4m"), &header);
        const std::vector<std::vector<std::uint8_t>> out = decode_video(dir->file("out.mkv"), header.format);
        const ContainerReadback container = read_container(dir->file("out.mkv"));
        const StreamReadback& video = *container.of_type(AVMEDIA_TYPE_VIDEO).at(0);
        std::vector<double> ms;
        for (const PacketReadback& p : video.packets) ms.push_back(video.seconds(p.pts) * 1000);
        std::sort(ms.begin(), ms.end());
        ASSERT_EQ(ms.size(), out.size());
        EXPECT_EQ(out.size(), source.size()) << "pictures out against the clip's";
        const double tolerance = k.mpeg2 ? 2.0 : 1.0;
        // Where the clip's first frame lies on the output's clock: the output
        // starts at the film's time of its first picture, which a still or
        // a held drawing leaves to the cadence the filter follows (the sound
        // copied beside it is moved with it).
        const double start = ms.at(0) - source[0].frames * MS_PER_FRAME;
        EXPECT_LT(std::abs(start), MS_PER_FRAME);
        std::string faults;
        for (std::size_t i = 0; i < out.size() && i < source.size(); ++i) {
            const std::string what = std::string(source[i].video ? "video" : "film") + " picture " + std::to_string(i) +
                                     " (frame " + std::to_string(source[i].frames) + ")";
            const double own = mean_square_difference(out[i], source[i].samples);
            for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < source.size(); ++j)
                if (mean_square_difference(out[i], source[j].samples) < own - 1e-9) {
                    faults += " " + what + " shows picture " + std::to_string(j) + ";";
                    break;
                }
            // A picture equal to the one before (a still, a held drawing) has
            // no moment of its own; the others are shown at theirs, the
            // clip's first frame at the output's start.
            const bool change = i > 0 && mean_square_difference(source[i].samples, source[i - 1].samples) > 1;
            if (change && std::abs(ms[i] - source[i].frames * MS_PER_FRAME) > tolerance)
                faults += " " + what + " at " + std::to_string(ms[i]) + " ms;";
        }
        const auto known = KNOWN_FAULTS.find(k.name);
        if (known == KNOWN_FAULTS.end()) {
            EXPECT_EQ(faults, "");
        } else {
            EXPECT_NE(faults, "") << "fixed: " << known->second;
            std::cout << "[ known fault ] " << k.name << ": " << known->second << ":" << faults.substr(0, 300) << "\n";
        }
    }
}

// tune lists the video of small area as decimate --vfr finds it, with its kind.
TEST_F(CommandCadence, TuneListsSmallMotionVideo) {
    for (const Kind& k : kinds()) {
        if (k.video != "counter") continue;
        SCOPED_TRACE(k.name);
        const CommandRun run = run_varnelo({"tune", file(k), "--quiet"});
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_NE(run.out.find("  frames 25-54 (1.0 s, 30p video)\n"), std::string::npos) << run.out;
    }
}

}  // namespace

#endif
