// The fuzz targets' work on inputs kept in tests/fixtures/fuzz/<target>/
// (every input that once broke a target) and on recordings and Y4M files
// cut short and damaged here: each must end in a result or a one-line
// error.  The sanitizer build checks the memory they touch.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_inputs.h"
#include "tests/recording_fixtures.h"

namespace {

const std::filesystem::path FINDINGS = std::filesystem::path(__FILE__).parent_path() / "fixtures" / "fuzz";

void replay(const std::string& bytes, void (*target)(const std::uint8_t*, std::size_t)) {
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A folder that went missing or lost its inputs would let every input
// through unread: both fail here.
TEST(FuzzInputs, InputsThatOnceBrokeATargetAreRead) {
    for (const auto& [dir, target] :
         {std::pair{"y4m_fuzz", &fuzz_y4m_input}, std::pair{"recording_fuzz", &fuzz_recording_input}}) {
        SCOPED_TRACE(dir);
        ASSERT_TRUE(std::filesystem::is_directory(FINDINGS / dir)) << (FINDINGS / dir) << " is missing";
        int replayed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(FINDINGS / dir)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            replay(read_bytes(entry.path().string()), target);
            ++replayed;
        }
        EXPECT_GT(replayed, 0) << "no input kept for " << dir;
    }
}

// Cut at many places and with bytes overwritten at many places.
std::vector<std::string> damaged(const std::string& whole) {
    std::vector<std::string> inputs;
    for (int i = 1; i < 16; ++i) inputs.push_back(whole.substr(0, whole.size() * i / 16));
    std::uint32_t state = 1;
    for (int i = 0; i < 24; ++i) {
        std::string copy = whole;
        for (int k = 0; k < 8; ++k) {
            state = state * 1664525u + 1013904223u;
            const std::size_t at = (state >> 4) % copy.size();
            copy[at] = static_cast<char>(state >> 24);
        }
        inputs.push_back(copy);
    }
    return inputs;
}

TEST(FuzzInputs, RecordingsAndY4mCutShortOrDamaged) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDir dir;
    const std::string source = film_source("64x48") + " -vf telecine -frames:v 10 ";
    ASSERT_TRUE(make_fixtures_once("FuzzInputs", dir.path(), [&] {
        return ffmpeg(source + "-c:v mpeg2video -bf 2 -g 5 '" + dir.file("a.ts") + "'") &&
               ffmpeg(source + "-c:v libx264 -bf 2 -g 5 '" + dir.file("a.mkv") + "'") &&
               ffmpeg(source + "-pix_fmt yuv422p -strict -1 -f yuv4mpegpipe '" + dir.file("a.y4m") + "'");
    }));
    for (const char* name : {"a.ts", "a.mkv"})
        for (const std::string& input : damaged(read_bytes(dir.file(name)))) replay(input, &fuzz_recording_input);
    for (const std::string& input : damaged(read_bytes(dir.file("a.y4m")))) replay(input, &fuzz_y4m_input);
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
