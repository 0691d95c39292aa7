// The memory budget of a session: what the process may still take, from the
// system's available memory, the cgroups (version 1 or 2) up the hierarchy
// and the data size limit, read from directories laid out as /proc and
// /sys/fs/cgroup are; a picture too large for it refused in one line naming
// the file; and the command refusing at open under a data size limit.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/memory_budget.h"
#include "tests/command_support.h"

namespace {

// Expected byte counts below are written in mebibytes, so 400 * MB is 419430400 bytes.
constexpr std::uint64_t MB = std::uint64_t(1) << 20;

// A /proc and a /sys/fs/cgroup of a test's own.
struct FakeSystem {
    // The scratch directory is declared before facts, and members are built in declaration order,
    // so dir already exists when facts asks it for the "proc" and "cgroup" paths; threads starts
    // at 0 and each case sets its own.
    ScratchDir dir;
    MemoryFacts facts{dir.file("proc"), dir.file("cgroup"), 0};

    // Creates every missing parent first, so a case can name a deep path such as
    // "cgroup/a/b/memory.max" without laying out each level itself.
    void put(const std::string& path, const std::string& text) const {
        const std::filesystem::path file = dir.file(path);
        std::filesystem::create_directories(file.parent_path());
        write_bytes(file.string(), text);
    }
};

// A limits file with no data size or address space limit, so the case that uses it must fall back
// to the available memory.
constexpr char NO_LIMITS[] =
    "Max stack size            8388608              unlimited            bytes\n"
    "Max data size             unlimited            unlimited            bytes\n";

// Each case expects the smallest headroom among its sources. For the version 2 case, the inner
// cgroup's "max" sets nothing, and its parent leaves 524288000 - 104857600 = 419430400 bytes, or
// 400 MB, under 8 GB available. For the data size case, 500 MB of limit less 100 MB of VmData less
// 4 threads of 8 MB stacks leaves 368 MB. For the address space case, 2000 MB less 500 MB of
// VmSize less 4 * (8 + 64) MB leaves 1212 MB. An over-limit cgroup gives 0, not a negative value.
TEST(MemoryBudgetTest, TheLeastHeadroomOfTheSystemTheCgroupsAndTheDataLimitWins) {
    // files pairs a path under the scratch directory with its text; an empty bytes means no
    // headroom is expected at all, and limit names the source that must win.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        int threads;
        std::optional<std::uint64_t> bytes;
        const char* limit;
    } cases[] = {
        {"nothing known", {}, 0, std::nullopt, ""},
        {"available memory only",
         {{"proc/meminfo", "MemTotal:  8000000 kB\nMemAvailable:    2048000 kB\n"}},
         0,
         2048000 * std::uint64_t(1024),
         "memory available"},
        {"a version 2 cgroup limit above, none below",
         {{"proc/meminfo", "MemAvailable: 8388608 kB\n"},
          {"proc/self/cgroup", "0::/a/b\n"},
          {"cgroup/a/b/memory.max", "max\n"},
          {"cgroup/a/b/memory.current", "1000\n"},
          {"cgroup/a/memory.max", "524288000\n"},
          {"cgroup/a/memory.current", "104857600\n"}},
         0,
         400 * MB,
         "cgroup memory limit"},
        {"a version 1 memory controller beside others, unlimited above",
         {{"proc/meminfo", "MemAvailable: 8388608 kB\n"},
          {"proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/x/y\n0::/\n"},
          {"cgroup/memory/x/y/memory.limit_in_bytes", "314572800\n"},
          {"cgroup/memory/x/y/memory.usage_in_bytes", "209715200\n"},
          {"cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"cgroup/memory/memory.usage_in_bytes", "5000000000\n"}},
         0,
         100 * MB,
         "cgroup memory limit"},
        {"a cgroup over its limit leaves nothing",
         {{"proc/self/cgroup", "0::/a\n"}, {"cgroup/a/memory.max", "1000\n"}, {"cgroup/a/memory.current", "2000\n"}},
         0,
         0,
         "cgroup memory limit"},
        {"a data size limit less what is mapped and the stacks to come",
         {{"proc/meminfo", "MemAvailable: 8388608 kB\n"},
          {"proc/self/limits",
           "Max stack size            8388608              unlimited            bytes\n"
           "Max data size             524288000            unlimited            bytes\n"},
          {"proc/self/status", "VmSize:  900000 kB\nVmData:     102400 kB\n"}},
         4,
         (500 - 100 - 4 * 8) * MB,
         "data size limit"},
        {"an address space limit less what is mapped and the stacks and arenas to come",
         {{"proc/meminfo", "MemAvailable: 8388608 kB\n"},
          {"proc/self/limits",
           "Max stack size            8388608              unlimited            bytes\n"
           "Max data size             unlimited            unlimited            bytes\n"
           "Max address space         2097152000           unlimited            bytes\n"},
          {"proc/self/status", "VmSize:  512000 kB\nVmData:     102400 kB\n"}},
         4,
         (2000 - 500 - 4 * (8 + 64)) * MB,
         "address space limit"},
        {"no data size limit",
         {{"proc/meminfo", "MemAvailable: 1048576 kB\n"},
          {"proc/self/limits", NO_LIMITS},
          {"proc/self/status", "VmData:     102400 kB\n"}},
         4,
         1024 * MB,
         "memory available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake system per case, so files from one case never leak into the next.
        FakeSystem system;
        for (const auto& file : c.files) system.put(file.first, file.second);
        system.facts.threads = c.threads;
        const std::optional<MemoryHeadroom> headroom = memory_headroom(system.facts);
        // Asserted rather than expected, because the lines below dereference the optional.
        ASSERT_EQ(headroom.has_value(), c.bytes.has_value());
        if (!headroom) continue;
        EXPECT_EQ(headroom->bytes, *c.bytes);
        EXPECT_EQ(headroom->limit, c.limit);
    }
}

// Sets only the picture size; every other field keeps PlanarFormat's default.
PlanarFormat layout_420(int w, int h) {
    PlanarFormat f;
    f.width = w;
    f.height = h;
    return f;
}

TEST(MemoryBudgetTest, APictureTooLargeForTheHeadroomIsRefusedInOneLine) {
    FakeSystem system;
    system.put("proc/self/cgroup", "0::/job\n");
    // A 4294967296-byte limit with 104857600 in use leaves 4194304000 bytes, which the message
    // below gives as 3.9 GB.
    system.put("cgroup/job/memory.max", "4294967296\n");
    system.put("cgroup/job/memory.current", "104857600\n");
    // The same read-ahead and count are passed to every call below, so the need and the refusal
    // are computed alike.
    const ReadAhead read_ahead{1, 2, 3};
    // The filter's twelve images alone of 8192 x 8192 editor pixels are 4.5 GB.
    EXPECT_GT(session_memory_need(layout_420(8192, 8192), read_ahead, 5), std::uint64_t(12) * 8192 * 8192 * 6);
    try {
        check_memory_budget(layout_420(8192, 8192), read_ahead, 5, "huge.y4m", system.facts);
        FAIL() << "not refused";
    } catch (const MediaError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("huge.y4m: pictures of 8192x8192 need about ", 0), 0u) << message;
        EXPECT_NE(message.find("3.9 GB is left (cgroup memory limit)"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    // A 1920x1080 picture needs far less than the 3.9 GB left, so the same budget lets it through.
    EXPECT_NO_THROW(check_memory_budget(layout_420(1920, 1080), read_ahead, 5, "hd.y4m", system.facts));
    // Nothing known: nothing refused.
    FakeSystem unknown;
    // Empty fake directories yield no headroom, and an unknown budget must never refuse.
    EXPECT_NO_THROW(check_memory_budget(layout_420(8192, 8192), read_ahead, 5, "huge.y4m", unknown.facts));
}

// The command under a data size or an address space limit: refused at open,
// with one line naming the limit and exit 1, and no output; the same clip
// under a limit with room to spare is decimated.
TEST(MemoryBudgetTest, TheCommandRefusesAtOpenWhatItsLimitsCannotHold) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps its shadow memory at start, which these limits forbid";
#endif
    ScratchDir dir;
    TestClip clip = make_test_clip(15);
    clip.width = 640;
    clip.height = 480;
    clip.write(dir.file("clip.y4m"));
    // The need is computed by the same function the command uses, so each limit below can be set
    // relative to it.
    const std::uint64_t need = session_memory_need(layout_420(640, 480), ReadAhead{1, 2, 3}, 5);
    struct Case {
        std::string ulimit_option;
        std::string limit;
        // refused_at lies below the need, and done_at leaves room above it for what the process
        // maps before any picture.
        std::uint64_t refused_at, done_at;  // bytes
    } cases[] = {
        {"-d", "data size limit", need / 2, 2 * need + (std::uint64_t(512) << 20)},
        // The program, its libraries and its threads map some 600 MB before any
        // picture: a limit of that size leaves no room.
        {"-v", "address space limit", need + (std::uint64_t(256) << 20), 4 * need + (std::uint64_t(4) << 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // ulimit -d and -v take kibibytes, hence bytes / 1024. The shell sets the limit on itself
        // and then exec replaces it with the command, which inherits the limit. The trailing "sh"
        // fills $0, so whatever follows it becomes "$@".
        const auto run_with_limit = [&](std::uint64_t bytes) {
            const std::string script =
                "ulimit " + c.ulimit_option + " " + std::to_string(bytes / 1024) + "; exec \"$@\"";
            return run_varnelo({"decimate", dir.file("clip.y4m"), "-o", dir.file("out.y4m"), "--quiet"}, "", {},
                               {"/bin/sh", "-c", script, "sh"});
        };
        const CommandRun refused = run_with_limit(c.refused_at);
        // Exit status 1, and standard error is checked three ways: it begins with the program and
        // file name, ends with the limit in parentheses, and has exactly one newline.
        EXPECT_EQ(refused.status, 1) << describe(refused);
        EXPECT_EQ(refused.err.rfind("varnelo: " + dir.file("clip.y4m") + ": pictures of 640x480 need about ", 0), 0u)
            << refused.err;
        EXPECT_NE(refused.err.find("(" + c.limit + ")\n"), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        // Refused at open, so no output file may have been created.
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.y4m")));

        const CommandRun done = run_with_limit(c.done_at);
        EXPECT_EQ(done.status, 0) << describe(done);
        // The 15-frame clip must come out as 12 frames.
        EXPECT_EQ(read_all_frames(dir.file("out.y4m")).size(), 12u);
        // Removed so that the next case's refusal check does not find this case's output.
        std::filesystem::remove(dir.file("out.y4m"));
    }
}

}  // namespace

#endif  // VARNELO_HAVE_CLI
