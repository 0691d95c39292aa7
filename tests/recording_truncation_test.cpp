// A recording that is cut short while the command reads it (after its index
// was made) is a read error, as a truncated Y4M file is: one line naming the
// file and the frame, exit 1, no output.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/command_support.h"
#include "tests/process_support.h"
#include "tests/recording_fixtures.h"

namespace {

class RecordingTruncation : public RecordingsTest<RecordingTruncation> {
public:
    static bool make_recordings(Recordings& recordings) { return recordings.make({"telecined.ts", "h264.mkv"}); }
};

TEST_F(RecordingTruncation, ARecordingCutShortWhileItIsReadIsAReadError) {
    for (const std::string name : {"telecined.ts", "h264.mkv"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const std::string input = dir.file(name), log = dir.file("log.csv"), film = dir.file("film.y4m");
        std::filesystem::copy_file(path(name), input);
        // The run opens the log once the input is indexed and the output is
        // made: a named pipe holds it there while the input is cut.
        ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
        BackgroundRun run({"decimate", input, "-o", film, "--log", log, "--quiet"});
        ASSERT_TRUE(eventually([&] { return waits_in(run, SYS_openat); }));
        ASSERT_EQ(truncate(input.c_str(), static_cast<off_t>(std::filesystem::file_size(input) * 4 / 10)), 0);
        const int reader = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        const CommandRun ended = run.finish();
        ::close(reader);
        EXPECT_EQ(ended.status, 1) << describe(ended);
        EXPECT_EQ(ended.err.rfind("varnelo: " + input + ": ", 0), 0u) << ended.err;
        EXPECT_NE(ended.err.find("frame "), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find("cut short"), std::string::npos) << ended.err;
        EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << ended.err;
        EXPECT_FALSE(std::filesystem::exists(film));
    }
}

}  // namespace

#endif
