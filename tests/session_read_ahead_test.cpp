// The read-ahead of the session's sources against the filter's own order of
// asking for pictures, in saves of telecined clips: the recording's ring
// keeps every frame the filter comes back for (each frame is read once),
// while a ring keeping far fewer reads frames again; the Y4M file's rings
// read each frame at most twice, and every choice of rings gives the same
// frames and pictures.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/hash_mix.h"
#include "cli/session_read_ahead.h"
#include "input/y4m_source_video.h"
#include "media/y4m_header.h"
#include "output/y4m_writer.h"
#include "tests/host_fixture.h"
#include "tests/media_test_support.h"
#include "tests/telecine_support.h"

namespace {

struct SaveRun {
    std::int64_t frames_read = 0;
    std::vector<int> kept;
    std::uint32_t pictures = 0;  // a hash of every kept picture
};

// A save of the whole clip as the command makes it.
SaveRun save_with(const std::string& path, ReadAhead read_ahead) {
    reset_plugin_state();
    Y4mReader reader(path);
    Y4mSourceVideo video(reader, read_ahead);
    EditorHost host(video);
    host.use_field_matcher();
    host.install(GetFilterTable());
    host.send_message(WM_FILTER_FILE_OPEN);
    host.proc_frame(0);
    SaveRun run;
    const int w = video.width(), h = video.height();
    run.kept = host.save(0, video.frame_count() - 1, [&](int, const PIXEL_YC* image) {
        for (int i = 0; i < w * h; i += 7)
            run.pictures = hash_mix(run.pictures ^ static_cast<std::uint32_t>(image[i].y * 65536 + image[i].cb));
    });
    run.frames_read = video.frames_read();
    return run;
}

// A telecined clip of `frames` frames starting `phase` frames into the
// cadence (so that the groups of five fall elsewhere in it).
void write_clip(const std::string& path, int first_parity, int phase, int frames) {
    const Y4mHeader header = parse_y4m_header(
        std::string("YUV4MPEG2 W96 H64 F30000:1001 I") + (first_parity ? "b" : "t") + " A1:1 C420jpeg", path);
    Y4mWriter out(path, header);
    for (int k = 0; k < frames; ++k) out.write_frame(telecine_samples(header.format, k + phase, first_parity).data());
    out.finish();
}

TEST(SessionReadAheadTest, TheRingsHoldWhatTheFilterComesBackFor) {
    static_assert(FILTER_COMES_BACK == 14, "the filter's look-ahead, a group's analysis and the matcher's window");
    struct Case {
        const char* name;
        int first_parity;
        int phase;
    } cases[] = {{"top field first", 0, 0}, {"bottom field first", 1, 0}, {"three frames into the cadence", 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.file("clip.y4m");
        constexpr int FRAMES = 80;
        write_clip(path, c.first_parity, c.phase, FRAMES);

        const SaveRun recording = save_with(path, RECORDING_READ_AHEAD);
        EXPECT_EQ(recording.frames_read, FRAMES) << "every frame read once";
        EXPECT_EQ(recording.kept.size(), static_cast<std::size_t>(FRAMES - FRAMES / 5));

        const SaveRun short_ring = save_with(path, ReadAhead{GROUP_FRAMES + 1, GROUP_FRAMES, 0});
        EXPECT_GT(short_ring.frames_read, FRAMES) << "a shorter ring reads frames again";

        // Each frame read ahead of the filter, and again ahead of its return
        // (a frame the save drops at most once in vain).
        const SaveRun y4m = save_with(path, Y4M_READ_AHEAD);
        EXPECT_LE(y4m.frames_read, 5 * FRAMES / 2);
        for (const SaveRun* other : {&short_ring, &y4m}) {
            EXPECT_EQ(other->kept, recording.kept);
            EXPECT_EQ(other->pictures, recording.pictures);
        }
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
