// "自動" on telecine that went through interlaced MPEG-2: the quantisation
// and ringing of every GOP leave the weaves' comb energies close, yet every
// frame of a slow zoom over the demo's film has a field that gives its film
// picture without combing, wherever the GOPs start in the cadence.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/demo_clip.h"
#include "output/y4m_writer.h"
#include "tests/command_support.h"
#include "tests/recording_fixtures.h"

namespace {

// The demo's film (the frames that do not repeat the one before), zoomed
// slowly with grain of its own, telecined top field first and coded as
// interlaced MPEG-2 with GOPs of `gop`: zoom<gop>.y4m, as FFmpeg decodes it.
bool make_zoomed_film(const ScratchDir& dir, const std::vector<std::string>& gops) {
    const DemoClip clip = demo_clip();
    Y4mHeader header = clip.header();
    header.fps_num = 24000;
    Y4mWriter film(dir.file("film.y4m"), header);
    std::vector<std::uint8_t> samples(film.frame_bytes());
    for (int n = 0; n < clip.frame_count() && film.frames_written() < 80; ++n) {
        if (clip.is_repeat(n)) continue;
        render_demo_frame(clip, n, samples.data());
        film.write_frame(samples.data());
    }
    film.finish();
    const std::string zoom =
        "zoompan=z='1+0.002*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=352x240:fps=24000/1001,"
        "noise=alls=6:allf=t,telecine=first_field=top:pattern=23";
    for (const std::string& gop : gops) {
        const std::string m2v = dir.file("zoom" + gop + ".m2v");
        if (!ffmpeg("-i '" + dir.file("film.y4m") + "' -vf \"" + zoom + "\" -frames:v 90 -c:v mpeg2video -q:v 6 -g " +
                    gop + " -bf 2 -flags +ilme+ildct -top 1 -f mpeg2video '" + m2v + "'") ||
            !decode_reference(m2v, dir.file("zoom" + gop + ".y4m"), "-pix_fmt yuv420p"))
            return false;
    }
    return true;
}

TEST(CompressedMatch, ASlowZoomThroughMpeg2IsWovenWithoutARebuild) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    // GOPs of 6 and 15 frames start at every position of the five-frame cadence.
    const std::vector<std::string> gops{"6", "15"};
    ASSERT_TRUE(make_fixtures_once("CompressedMatch", dir.path(), [&] { return make_zoomed_film(dir, gops); }));
    for (const std::string& gop : gops) {
        SCOPED_TRACE("GOP of " + gop);
        const CommandRun run = run_varnelo({"decimate", dir.file("zoom" + gop + ".y4m"), "-o", dir.file("out.y4m"),
                                            "--log", dir.file("log.csv"), "--quiet", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
        ASSERT_EQ(log.rows.size(), 90u);
        for (const LogRow& row : log.rows) EXPECT_NE(row["match"], "rebuilt") << "frame " << row["frame"];
    }
}

}  // namespace

#endif
