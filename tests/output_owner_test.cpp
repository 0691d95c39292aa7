// An existing output the caller could not write itself (another user's, a
// file without write permission, another user's file in a sticky folder) is
// refused before the run starts, as cp would refuse it; the file stays as it
// was, its owner too.  Root replaces such a file and gives it back to its
// owner.
#ifdef VARNELO_HAVE_CLI

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/command_support.h"

namespace {

// Must equal the uid and gid in AS_NOBODY: the success rows give the file this owner, and the
// dropped run then writes as that same user.
constexpr uid_t NOBODY = 65534;
// Prefix for run_varnelo that switches to uid and gid 65534 with no supplementary groups, so the
// command's checks see an ordinary user; its first element is also tested for execute permission
// before any case runs.
const std::vector<std::string> AS_NOBODY = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// Yields (uid_t)-1 when stat fails, a value no case uses as owner, so a file that vanished fails
// the owner check instead of passing it.
uid_t owner_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

TEST(OutputOwner, AnOutputTheCallerCouldNotWriteIsRefusedBeforeTheRun) {
    // Skips instead of failing: chown to another user needs root, and the refusals only show when
    // the command runs as someone else.
    if (geteuid() != 0 || access(AS_NOBODY[0].c_str(), X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the command as another user";
    struct Case {
        const char* option;
        mode_t folder_mode, file_mode;
        uid_t file_owner;
        bool as_nobody;
        int status;
        const char* problem;
    } cases[] = {
        {"-o", 0777, 0644, 0, true, 1, "cannot write it"},
        {"-o", 0777, 0666, 0, true, 1, "belongs to another user"},
        {"--log", 0777, 0666, 0, true, 1, "belongs to another user"},
        {"-o", 01777, 0666, 0, true, 1, "belongs to another user"},
        {"-o", 0777, 0644, NOBODY, true, 0, ""},
        {"--log", 0777, 0644, NOBODY, false, 0, ""},
    };
    // Each case gets its own ScratchDir, so the folder mode and owners set for one case never
    // reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " folder " + std::to_string(c.folder_mode) + " file " +
                     std::to_string(c.file_mode) + " of " + std::to_string(c.file_owner));
        ScratchDir dir;
        const std::string input = dir.file("clip.y4m"), film = dir.file("film.y4m"), log = dir.file("log.csv");
        make_test_clip(10).write(input);
        // The input must stay readable by the dropped user, or the run would fail for a reason
        // other than the output.
        ASSERT_EQ(chmod(input.c_str(), 0644), 0);
        // Only the output named by the case's option exists beforehand; the other path is created
        // by the run, which is why a refused run leaves exactly two directory entries.
        const std::string& existing = std::string(c.option) == "-o" ? film : log;
        write_bytes(existing, "the other user's");
        ASSERT_EQ(chown(existing.c_str(), c.file_owner, c.file_owner), 0);
        ASSERT_EQ(chmod(existing.c_str(), c.file_mode), 0);
        // dir.file("") gives the folder itself; 01777 adds the sticky bit, so a world-writable
        // file of another user may still not be replaced.
        ASSERT_EQ(chmod(dir.file("").c_str(), c.folder_mode), 0);
        const CommandRun run = run_varnelo({"decimate", input, "-o", film, "--log", log, "--quiet", "-y"}, "", {},
                                           c.as_nobody ? AS_NOBODY : std::vector<std::string>{});
        EXPECT_EQ(run.status, c.status) << describe(run);
        // Checked in every case, so root's successful run must leave the replaced file owned by
        // NOBODY again.
        EXPECT_EQ(owner_of(existing), c.file_owner);
        if (c.status == 0) {
            EXPECT_NE(read_bytes(existing), "the other user's");
            continue;
        }
        // rfind at position 0 returning 0 means the message begins with the program name and then
        // the path.
        EXPECT_EQ(run.err.rfind("varnelo: " + existing + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        // The first newline being the last character means a single-line message.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(read_bytes(existing), "the other user's");
        EXPECT_EQ(dir.entries().size(), 2u) << "nothing written beside the input and the file";
    }
}

}  // namespace

#endif
