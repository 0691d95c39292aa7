// Where an output goes: links are followed and stay links, the process's
// own descriptors and special files are written in place, never replaced;
// the files of a run appear together, once all are complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
