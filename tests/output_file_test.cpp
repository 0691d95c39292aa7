// Where an output goes: links are followed and stay links, the process's
// own descriptors and special files are written in place, never replaced;
// the files of a run appear together, once all are complete.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media/media_error.h"
#include "media/output_file.h"
#include "tests/media_test_support.h"

namespace {

void write_and_commit(const std::string& path, const std::string& text) {
    OutputFile out(path);
    out.write(text.data(), text.size());
    out.commit();
}

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ino_t inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The output's folder renamed or moved while the run writes: the rename into
// place fails, and the temporaries go, from wherever the folder is now.
TEST(OutputBatch, TemporariesGoWithTheirFolderWhenItWasRenamed) {
    ScratchDir dir;
    const std::string before = dir.file("before"), after = dir.file("after");
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "in a batch" : "alone");
        std::filesystem::create_directory(before);
        std::optional<OutputBatch> outputs;
        if (batch) outputs.emplace();
        {
            OutputFile film(before + "/film.y4m");
            film.write("complete", 8);
            std::filesystem::rename(before, after);
            if (batch) {
                film.commit();
                EXPECT_THROW(outputs->commit_all(), MediaError);
            } else {
                EXPECT_THROW(film.commit(), MediaError);
            }
        }
        outputs.reset();
        EXPECT_TRUE(std::filesystem::is_empty(after)) << "a temporary stayed in the renamed folder";
        EXPECT_FALSE(std::filesystem::exists(before));
        std::filesystem::remove(after);
    }
}

// What a command checks of an output before it reads anything: a name too
// long for its folder, and a folder that takes no file.
TEST(OutputFile, AnOutputThatCannotBeMadeIsToldBeforeItIsWritten) {
    ScratchDir dir;
    const std::string long_name = dir.file(std::string(256, 'a') + ".y4m");
    EXPECT_THROW(check_output_creatable(long_name), MediaError);
    EXPECT_NO_THROW(check_output_creatable(dir.file(std::string(251, 'a') + ".y4m")));
    try {
        check_output_creatable(long_name);
    } catch (const MediaError& e) {
        EXPECT_NE(std::string(e.what()).find("the name is 260 bytes long, more than its folder takes (255)"),
                  std::string::npos)
            << e.what();
    }
    for (const std::string& fine : {std::string("-"), std::string("/dev/null"), std::string("/dev/stdout")})
        EXPECT_NO_THROW(check_output_creatable(fine)) << fine;
    // A folder the caller may not write: made read-only for anyone but root,
    // a read-only file system for root.
    std::string folder = dir.file("shut");
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0555);
    if (geteuid() == 0) folder = "/proc/sys/kernel";
    if (access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "no folder here refuses this user's files";
    try {
        check_output_creatable(folder + "/film.y4m");
        ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
        EXPECT_NE(std::string(e.what()).find("no file can be made in the folder " + folder), std::string::npos)
            << e.what();
    }
}

}  // namespace

TEST(OutputFile, LinksAreFollowedAndStayLinks) {
    ScratchDir dir;
    const std::string target = dir.file("film.y4m"), link = dir.file("link.y4m"), chain = dir.file("chain.y4m");
    std::filesystem::create_directory(dir.file("sub"));
    const std::string in_sub = dir.file("sub/new.y4m"), relative = dir.file("relative.y4m");
    write_bytes(target, "old");
    std::filesystem::create_symlink(target, link);
    std::filesystem::create_symlink("link.y4m", chain);        // a link to a link, relative
    std::filesystem::create_symlink("sub/new.y4m", relative);  // dangling: its target is made

    struct Case {
        std::string named, lands_in, text;
    };
    for (const Case& c : {Case{link, target, "through the link"}, Case{chain, target, "through two links"},
                          Case{relative, in_sub, "made where the dangling link points"}}) {
        write_and_commit(c.named, c.text);
        EXPECT_TRUE(is_link(c.named)) << c.named << " was replaced";
        EXPECT_EQ(read_bytes(c.lands_in), c.text) << c.named;
        EXPECT_EQ(read_bytes(c.named), c.text) << c.named;
    }
    EXPECT_EQ(dir.entries().size(), 5u) << "no temporary left behind";
}

TEST(OutputFile, DescriptorNamesAreWrittenInPlace) {
    ScratchDir dir;
    const std::string held = dir.file("held.y4m");
    write_bytes(held, "");
    const int fd = ::open(held.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ino_t before = inode(held);
    const std::string fd_text = std::to_string(fd);
    // As /dev/stdout is a link to /proc/self/fd/1: such a link must never be
    // replaced by a regular file, whatever the descriptor holds.
    const std::string stdout_like = dir.file("stdout");
    std::filesystem::create_symlink("/proc/self/fd/" + fd_text, stdout_like);

    for (const std::string& name : {"/dev/fd/" + fd_text, "/proc/self/fd/" + fd_text, stdout_like}) {
        write_and_commit(name, "[" + name + "]");
    }
    EXPECT_TRUE(is_link(stdout_like));
    EXPECT_EQ(inode(held), before) << "the file behind the descriptor was replaced";
    EXPECT_EQ(read_bytes(held), "[/dev/fd/" + fd_text + "][/proc/self/fd/" + fd_text + "][" + stdout_like + "]");
    EXPECT_EQ(dir.entries().size(), 2u) << "no temporary beside the descriptor's file";
    // Our descriptor stays open for its owner.
    EXPECT_EQ(::write(fd, "!", 1), 1);
    ::close(fd);
}

TEST(OutputFile, SpecialFilesAreWrittenInPlace) {
    ScratchDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    write_and_commit(fifo, "through the pipe");
    char buf[64] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 16);
    EXPECT_EQ(std::string(buf), "through the pipe");
    ::close(reader);
    struct stat st;
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    write_and_commit("/dev/null", "gone");
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputBatch, FilesAppearTogetherOnlyWhenAllAreComplete) {
    ScratchDir dir;
    const std::string video = dir.file("out.y4m"), log = dir.file("log.csv");
    write_bytes(log, "old log");
    {
        OutputBatch batch;
        write_and_commit(video, "video");
        write_and_commit(log, "new log");
        EXPECT_FALSE(std::filesystem::exists(video)) << "before the batch's commit";
        EXPECT_EQ(read_bytes(log), "old log");
        batch.commit_all();
    }
    EXPECT_EQ(read_bytes(video), "video");
    EXPECT_EQ(read_bytes(log), "new log");
    EXPECT_EQ(dir.entries().size(), 2u) << "no temporary left behind";

    // Without the batch's commit nothing is replaced and nothing is left.
    {
        OutputBatch batch;
        write_and_commit(video, "second video");
        OutputFile unfinished(log);
        unfinished.write("x", 1);
    }
    EXPECT_EQ(read_bytes(video), "video");
    EXPECT_EQ(read_bytes(log), "new log");
    EXPECT_EQ(dir.entries().size(), 2u);
}

TEST(OutputBatch, AFailedRenamePutsBackEveryFileItReplaced) {
    ScratchDir dir;
    const std::string replaced = dir.file("replaced.y4m"), made = dir.file("made.csv"),
                      blocked = dir.file("blocked.png");
    write_bytes(replaced, "old");
    {
        OutputBatch batch;
        write_and_commit(replaced, "new");
        write_and_commit(made, "made");
        write_and_commit(blocked, "picture");
        // The last target becomes a directory with something in it before the
        // renames: its rename fails after the others succeeded.
        std::filesystem::create_directory(blocked);
        write_bytes(blocked + "/inside", "");
        try {
            batch.commit_all();
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(blocked + ": ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(read_bytes(replaced), "old");
    EXPECT_FALSE(std::filesystem::exists(made));
    std::vector<std::string> left = dir.entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"blocked.png", "replaced.y4m"})) << "no temporary or backup left";
}

TEST(OutputBatch, OutputsWrittenInPlaceGoAsTheyCome) {
    ScratchDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    OutputBatch batch;
    write_and_commit(fifo, "now");
    char buf[8] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 3);
    ::close(reader);
    batch.commit_all();
}

// Every name the folder takes can be an output: the temporary beside it is
// never longer than the folder allows, even for a name at its limit.
TEST(OutputFile, EveryLegalNameCanBeWrittenWhateverItsLength) {
    ScratchDir dir;
    const long name_max = pathconf(dir.file("").c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 16);
    const std::string accent = "\xc3\xa9";  // two bytes of one character, cut nowhere but whole
    for (const long length : {name_max - 8, name_max - 7, name_max - 1, name_max}) {
        for (const std::string& fill : {std::string("a"), accent}) {
            std::string name;
            while (static_cast<long>(name.size() + fill.size()) <= length - 4) name += fill;
            name += std::string(static_cast<std::size_t>(length - 4) - name.size(), 'b') + ".y4m";
            ASSERT_EQ(static_cast<long>(name.size()), length);
            SCOPED_TRACE(std::to_string(length) + " bytes of " + fill);
            EXPECT_NO_THROW(write_and_commit(dir.file(name), "complete"));
            EXPECT_EQ(read_bytes(dir.file(name)), "complete");
            std::filesystem::remove(dir.file(name));
            EXPECT_TRUE(dir.entries().empty()) << dir.entries().front();
        }
    }
}

// A temporary whose writer is gone (killed, or the power cut) is removed by
// the next output of that name; nothing else in the folder is.
TEST(OutputFile, StaleTemporariesOfTheOutputAreRemovedAndNothingElse) {
    ScratchDir dir;
    const std::string film = dir.file("film.y4m");
    // Kept: the user's own hidden files, and the temporaries of a writer
    // still at work, of this output and another.  The writer holds them
    // until the test lets it go (or ends).
    const std::vector<std::string> kept = {".film.y4m.backup", ".film.y4m.old.XXXXXX", "other.y4m"};
    for (const std::string& name : kept) write_bytes(dir.file(name), "the user's");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t live = fork();
    if (live == 0) {
        close(release[1]);
        OutputFile out(film);
        OutputFile other(dir.file("other.y4m"));
        char c = 0;
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    close(release[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const pid_t killed = fork();
    if (killed == 0) {
        OutputFile out(film);
        out.write("part", 4);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> before = dir.entries();
    EXPECT_EQ(before.size(), kept.size() + 3) << "the killed writer leaves its temporary";

    write_and_commit(film, "complete");
    std::vector<std::string> after = dir.entries();
    close(release[1]);
    waitpid(live, nullptr, 0);

    EXPECT_EQ(after.size(), before.size()) << "only the stale temporary went, and the film came";
    std::vector<std::string> gone;
    for (const std::string& name : before)
        if (std::count(after.begin(), after.end(), name) == 0) gone.push_back(name);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_NE(gone[0].find(std::to_string(killed)), std::string::npos) << gone[0] << " is not the killed writer's";
    for (const std::string& name : kept) EXPECT_EQ(read_bytes(dir.file(name)), "the user's") << name;
    EXPECT_EQ(read_bytes(film), "complete");
    close(ready[0]);
    close(ready[1]);
}
