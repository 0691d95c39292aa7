// The line that ends a run whose memory ran out: the input and its picture
// size once a session noted them, and the limits that were set.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <string>

#include "cli/out_of_memory.h"

namespace {

constexpr std::uint64_t MB = std::uint64_t(1) << 20;

TEST(OutOfMemoryMessage, NamesTheInputThePictureSizeAndTheLimits) {
    struct Case {
        const char* input;
        int width, height;
        MemoryLimits limits;
        std::string message;
    } cases[] = {
        {"x.ts",
         3840,
         2160,
         {1650 * MB, std::nullopt},
         "x.ts: out of memory with pictures of 3840x2160 (address space limit 1650 MB)"},
        {"x.ts",
         3840,
         2160,
         {std::nullopt, 900 * MB},
         "x.ts: out of memory with pictures of 3840x2160 (data size limit 900 MB)"},
        {"film.y4m",
         720,
         480,
         {2048 * MB, 1024 * MB},
         "film.y4m: out of memory with pictures of 720x480 (address space limit 2048 MB, data size limit 1024 MB)"},
        {"film.y4m",
         720,
         480,
         {},
         "film.y4m: out of memory with pictures of 720x480 (no address space or data size "
         "limit set)"},
        // Before any session opened.
        {"", 0, 0, {512 * MB, std::nullopt}, "out of memory (address space limit 512 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        note_run_pictures(c.input, c.width, c.height);
        EXPECT_EQ(out_of_memory_message(c.limits), c.message);
    }
    forget_run_pictures();
}

TEST(OutOfMemoryMessage, TheProcessLimitsAreItsSoftLimits) {
    // Whatever the test runs under, unlimited reads as nothing and a limit as
    // its bytes; compared with what the shell reports.
    const MemoryLimits limits = process_memory_limits();
    FILE* shell = popen("ulimit -v", "r");
    ASSERT_NE(shell, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, shell), nullptr);
    pclose(shell);
    if (std::string(line).rfind("unlimited", 0) == 0)
        EXPECT_FALSE(limits.address_space);
    else
        EXPECT_EQ(limits.address_space, std::stoull(line) * 1024);
}

}  // namespace

#endif
