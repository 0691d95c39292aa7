// varnelo decimate --vfr on telecined film with a stretch of 60i video in the
// middle (each field its own moment, made from a 59.94p source), lossless
// with sound: the interlaced frames come out as a picture per field, each
// the right moment of the 59.94p source and at its field's time, the film
// around them whole and on its own clock.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "tests/command_support.h"
#include "tests/container_support.h"
#include "tests/fixture_cache.h"

namespace {

constexpr double SOURCE_FRAME = 1001.0 / 30000;
constexpr double FIELD = SOURCE_FRAME / 2;
constexpr double FILM_FRAME = 1001.0 / 24000;
// MKV's millisecond clock rounds each time by up to half a millisecond.
constexpr double TIME_TOLERANCE = 0.0015;
constexpr int FILM_A = 48;   // film pictures before the video: 60 frames
constexpr int FIELDS = 120;  // 59.94p pictures of the video: 60 frames
constexpr int FILM_B = 40;   // film pictures after it: 50 frames
constexpr int VIDEO_FIRST = 60;
constexpr int FILM_B_FIRST = VIDEO_FIRST + FIELDS / 2;
constexpr int FRAMES = FILM_B_FIRST + FILM_B * 5 / 4;

const std::string SIZE = "256x192";
const std::string FILM_A_SOURCE = "testsrc2=size=" + SIZE + ":rate=24000/1001,format=yuv420p,trim=end_frame=48";
const std::string FILM_B_SOURCE = "testsrc2=size=" + SIZE + ":rate=24000/1001,vflip,format=yuv420p,trim=end_frame=40";
// A pan of 2 pixels a picture: neighbouring fields differ over the whole picture.
const std::string FIELD_SOURCE =
    "testsrc2=size=512x192:rate=60000/1001,crop=256:192:x=2*n:y=0,hflip,negate,format=yuv420p,trim=end_frame=120";

double luma_psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, const PlanarFormat& f) {
    double sum = 0;
    const std::size_t n = f.plane_bytes(0);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

class CommandVfrFields : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDir;
        made = make_fixtures_once("CommandVfrFields", dir->path(), [] {
            const std::string seconds = std::to_string(FRAMES * SOURCE_FRAME);
            return run_ffmpeg({"-f",
                               "lavfi",
                               "-i",
                               FILM_A_SOURCE + ",telecine=pattern=23",
                               "-f",
                               "lavfi",
                               "-i",
                               FIELD_SOURCE + ",tinterlace=mode=interleave_top,setfield=tff",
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
                               dir->file("hybrid.mkv")}) &&
                   reference("a.y4m", FILM_A_SOURCE) && reference("fields.y4m", FIELD_SOURCE) &&
                   reference("b.y4m", FILM_B_SOURCE);
        });
        if (!made) return;
        Y4mHeader header;
        for (const auto& [name, first] : {std::pair{"a.y4m", 0.0}, std::pair{"b.y4m", FILM_B_FIRST * SOURCE_FRAME}}) {
            const std::vector<std::vector<std::uint8_t>> frames = read_all_frames(dir->file(name), &header);
            for (std::size_t k = 0; k < frames.size(); ++k)
                film->emplace(frames[k], first + static_cast<double>(k) * FILM_FRAME);
        }
        *fields = read_all_frames(dir->file("fields.y4m"), &header);
        *format = header.format;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the clip"; }

    static bool reference(const std::string& name, const std::string& source) {
        return run_ffmpeg({"-f", "lavfi", "-i", source, "-strict", "-1", dir->file(name)});
    }

    // One output picture: a film picture (its time in the clip) or the
    // 59.94p picture it is closest to, with its PSNR against that one and
    // against the closest of its neighbours.
    struct Shown {
        double seconds = 0;        // in the output
        double film_time = -1;     // of the film picture it is, -1: none
        int field = -1;            // the 59.94p picture it is closest to
        double own = 0, next = 0;  // PSNR against that one and its closest neighbour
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
            Shown s;
            s.seconds = times[i];
            const auto it = film->find(pictures[i]);
            if (it != film->end()) {
                s.film_time = it->second;
            } else {
                std::vector<double> psnr;
                for (const auto& f : *fields) psnr.push_back(luma_psnr(pictures[i], f, *format));
                s.field = static_cast<int>(std::max_element(psnr.begin(), psnr.end()) - psnr.begin());
                s.own = psnr[static_cast<std::size_t>(s.field)];
                for (const int k : {s.field - 1, s.field + 1})
                    if (k >= 0 && k < FIELDS) s.next = std::max(s.next, psnr[static_cast<std::size_t>(k)]);
            }
            result.push_back(s);
        }
        return result;
    }

    // Where the clip's first frame lies on the clock of `out`, from the
    // sound copied into it packet for packet.
    static double clip_start_in(const std::string& path) {
        const ContainerReadback out = read_container(path);
        const ContainerReadback clip = read_container(dir->file("hybrid.mkv"));
        const StreamReadback& source = *clip.of_type(AVMEDIA_TYPE_AUDIO).at(0);
        const StreamReadback& copied = *out.of_type(AVMEDIA_TYPE_AUDIO).at(0);
        for (const PacketReadback& p : source.packets)
            if (p.data == copied.packets.at(0).data || without_adts_header(p.data) == copied.packets.at(0).data)
                return copied.seconds(copied.packets[0].pts) - source.seconds(p.pts) +
                       clip.of_type(AVMEDIA_TYPE_VIDEO).at(0)->start();
        ADD_FAILURE() << "the sound was not copied";
        return 0;
    }

    // Every picture of the output from the source frame `first` on: film
    // pictures once each, in order and at their own times; the video as
    // every 59.94p picture from that of `first`, in order, each the right
    // moment (closer to its own source picture than to its neighbours) and
    // at its field's time.
    static void expect_film_and_fields(const std::string& path, int first) {
        const std::vector<Shown> out = shown(path);
        ASSERT_FALSE(out.empty());
        const double start = clip_start_in(path);
        const int first_field = std::max(0, 2 * (first - VIDEO_FIRST));
        int next_field = first_field;
        double last_film = -1;
        int film_pictures = 0;
        for (const Shown& s : out) {
            const double clip_time = s.seconds - start;
            if (s.film_time >= 0) {
                EXPECT_GT(s.film_time, last_film) << "a film picture twice or out of order at " << clip_time;
                last_film = s.film_time;
                ++film_pictures;
                // Film keeps the time of its picture (near the video, within a frame of the source).
                EXPECT_NEAR(clip_time, s.film_time, SOURCE_FRAME + TIME_TOLERANCE);
                continue;
            }
            ASSERT_EQ(s.field, next_field) << "picture at " << clip_time << " s";
            EXPECT_GT(s.own, s.next + 3) << "field picture " << s.field << " is not clearly its own moment";
            EXPECT_GT(s.own, 30.0) << "field picture " << s.field;
            EXPECT_NEAR(clip_time, VIDEO_FIRST * SOURCE_FRAME + s.field * FIELD, TIME_TOLERANCE)
                << "field picture " << s.field;
            ++next_field;
        }
        EXPECT_EQ(next_field, FIELDS) << "the video's last field pictures are missing";
        const int film_expected = FILM_B + (first < VIDEO_FIRST ? FILM_A - first * 4 / 5 : 0);
        EXPECT_EQ(film_pictures, film_expected);
    }

    static ScratchDir* dir;
    static bool made;
    static std::map<std::vector<std::uint8_t>, double>* film;  // film pictures and their times in the clip
    static std::vector<std::vector<std::uint8_t>>* fields;     // the 59.94p pictures of the video
    static PlanarFormat* format;
};

ScratchDir* CommandVfrFields::dir = nullptr;
bool CommandVfrFields::made = false;
std::map<std::vector<std::uint8_t>, double>* CommandVfrFields::film = new std::map<std::vector<std::uint8_t>, double>;
std::vector<std::vector<std::uint8_t>>* CommandVfrFields::fields = new std::vector<std::vector<std::uint8_t>>;
PlanarFormat* CommandVfrFields::format = new PlanarFormat;

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole clip: two pictures for every interlaced frame at 59.94, the film
// whole at 23.976; the log's rate and the summary say so.
TEST_F(CommandVfrFields, InterlacedVideoBecomesAPicturePerField) {
    const CommandRun run = run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("out.mkv"), "--vfr",
                                        "--codec", "ffv1", "--log", dir->file("log.csv")});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_NE(run.err.find("1 stretch (frames 60-119 60i video at 60p)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::to_string(FILM_A + FIELDS + FILM_B) + " frames out"), std::string::npos) << run.err;
    std::map<std::string, std::vector<int>> by_rate;
    for (const LogRow& row : read_decision_log(dir->file("log.csv")).rows)
        by_rate[row["rate"]].push_back(std::stoi(row["frame"]));
    ASSERT_EQ(by_rate["59.940"].size(), static_cast<std::size_t>(FIELDS / 2));
    EXPECT_EQ(by_rate["59.940"].front(), VIDEO_FIRST);
    EXPECT_EQ(by_rate["59.940"].back(), FILM_B_FIRST - 1);
    EXPECT_EQ(by_rate["23.976"].size(), static_cast<std::size_t>(FILM_A + FILM_B));
    expect_film_and_fields(dir->file("out.mkv"), 0);
}

// A range that starts inside the interlaced stretch: its first frame's two
// fields come first, the frame before the range lending the deinterlacer
// its past.
TEST_F(CommandVfrFields, ARangeStartingInsideTheStretch) {
    const int first = VIDEO_FIRST + 15;
    const CommandRun run = run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("range.mkv"),
                                        "--vfr", "--codec", "ffv1", "--range", std::to_string(first) + ":"});
    ASSERT_EQ(run.status, 0) << describe(run);
    expect_film_and_fields(dir->file("range.mkv"), first);
}

// MP4 and the timecodes written beside it carry the three rates: the file's
// times are the timecode file's, the field pictures 1001/60000 s apart.
TEST_F(CommandVfrFields, Mp4AndTimecodesCarryTheFieldTimes) {
    for (const std::string format : {"v2", "v1"}) {
        SCOPED_TRACE(format);
        const std::string timecodes = dir->file("times_" + format + ".txt");
        const CommandRun run =
            run_varnelo({"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("out.mp4"), "--vfr",
                         "--encoder-opt", "qp=0", "--timecodes", timecodes, "--timecodes-format", format});
        ASSERT_EQ(run.status, 0) << describe(run);
        expect_film_and_fields(dir->file("out.mp4"), 0);
        const ContainerReadback out = read_container(dir->file("out.mp4"));
        const StreamReadback& video = *out.of_type(AVMEDIA_TYPE_VIDEO).at(0);
        std::vector<double> times;
        for (const PacketReadback& p : video.packets) times.push_back(video.seconds(p.pts) * 1000);
        std::sort(times.begin(), times.end());
        const std::vector<std::string> lines = read_lines(timecodes);
        if (format == "v2") {
            ASSERT_EQ(lines.size(), times.size() + 1);
            for (std::size_t i = 0; i < times.size(); ++i)
                EXPECT_NEAR(std::stod(lines[i + 1]), times[i], 0.5) << "frame " << i;
            continue;
        }
        // v1: the run of field pictures at 59.94 between the film's.
        const std::string field_run = std::to_string(FILM_A) + ',' + std::to_string(FILM_A + FIELDS - 1) + ",59.9400";
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(field_run, 0) == 0; }))
            << "no line " << field_run;
    }
}

// The option is for --vfr and takes its two words only.
TEST_F(CommandVfrFields, TheOptionIsCheckedBeforeAnythingIsRead) {
    for (const auto& [args, error] :
         {std::pair{std::vector<std::string>{"--vfr-interlaced", "match"}, "--vfr-interlaced is for --vfr"},
          std::pair{std::vector<std::string>{"--vfr", "--vfr-interlaced", "yadif"},
                    "--vfr-interlaced yadif: expected bob or match"}}) {
        std::vector<std::string> command = {"decimate", "-y", dir->file("hybrid.mkv"), "-o", dir->file("no.mkv")};
        command.insert(command.end(), args.begin(), args.end());
        const CommandRun run = run_varnelo(command);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
