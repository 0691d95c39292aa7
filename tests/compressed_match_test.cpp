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

TEST(CompressedMatch, ASlowZoomThroughMpeg2IsWovenWithoutARebuild) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    // The demo's film pictures (the frames that do not repeat the one before).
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
    // Zoomed slowly, with grain of its own, telecined top field first.
    const std::string zoom =
        "zoompan=z='1+0.002*on':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=352x240:fps=24000/1001,"
        "noise=alls=6:allf=t,telecine=first_field=top:pattern=23";
    // GOPs of 6 and 15 frames start at every position of the five-frame cadence.
    for (const char* gop : {"6", "15"}) {
        SCOPED_TRACE(std::string("GOP of ") + gop);
        const std::string m2v = dir.file("zoom.m2v"), y4m = dir.file("zoom.y4m");
        ASSERT_TRUE(ffmpeg("-i '" + dir.file("film.y4m") + "' -vf \"" + zoom +
                           "\" -frames:v 90 -c:v mpeg2video -q:v 6 -g " + gop +
                           " -bf 2 -flags +ilme+ildct -top 1 -f mpeg2video '" + m2v + "'"));
        ASSERT_TRUE(decode_reference(m2v, y4m, "-pix_fmt yuv420p"));
        const CommandRun run =
            run_varnelo({"decimate", y4m, "-o", dir.file("out.y4m"), "--log", dir.file("log.csv"), "--quiet", "-y"});
        ASSERT_EQ(run.status, 0) << describe(run);
        const DecisionLogFile log = read_decision_log(dir.file("log.csv"));
        ASSERT_EQ(log.rows.size(), 90u);
        for (const LogRow& row : log.rows) EXPECT_NE(row["match"], "rebuilt") << "frame " << row["frame"];
    }
}

}  // namespace

#endif
