// varnelo decimate --vfr tells film from video by the cadence of the pairs,
// also where the video's change is small in area (a counter, a ticker, a
// rotating logo, credits scrolling slowly, a slow pan) and where the film
// has few changes of its own (stills, fades, drawings held for two or three
// frames, grain, cuts).  Each kind sits between two stretches of telecined
// film, lossless, and once more through MPEG-2 at a broadcast bit rate; the
// decision log says which frames were written at which rate.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <map>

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
            for (const Kind& k : kinds())
                if (!make_clip(k)) return false;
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

    static ScratchDir* dir;
    static bool made;
};

ScratchDir* CommandCadence::dir = nullptr;
bool CommandCadence::made = false;

// Every frame of the video written, those of groups wholly inside it at the
// source's rate; frames at the source's rate outside it only in a group
// across its edge; four frames of every group of film wholly outside it
// written, from two positions of the group the save starts at.  On the
// default route (the settings chosen for the clip, with their marks, which
// move a drop off a video frame in a group across the edge onto a copy of
// film) and on the filter's own settings.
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
                const int group = frame - (frame - first) % 5;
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
