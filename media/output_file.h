// A file written under a temporary name beside its target and renamed onto
// it only once complete (with the other files of the run, see OutputBatch),
// so that an interrupted or failed run leaves no partial file that looks
// finished.  "-" writes standard output.  Links are followed: the file they
// lead to is replaced and the links stay.  A target that is a pipe, a device
// or one of the process's own descriptors ("/dev/stdout", "/dev/fd/N") is
// written in place, never replaced.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// The folder a temporary was made in, held open so that the temporary is
// removed from it even after the folder was renamed or moved.
struct TemporaryFolder;

class OutputFile {
public:
    // Throws MediaError naming `path` when the temporary cannot be created.
    explicit OutputFile(const std::string& path);
    // Removes the temporary unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The output as messages name it: its path, or "standard output".
    const std::string& name() const { return path_; }
    // Writes both pieces, in order; throws MediaError.
    void write(const void* data, std::size_t bytes, const void* more = nullptr, std::size_t more_bytes = 0);
    // Whether seek() works: true for a regular file, false for standard
    // output, pipes and devices.
    bool seekable() const { return seekable_; }
    // Moves the write position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END)
    // and returns the new one; throws MediaError.
    long long seek(long long offset, int whence);
    // Size of the file written so far; throws MediaError.
    long long size() const;
    // Closes the temporary and renames it onto the target, or leaves the
    // rename to the open OutputBatch; throws MediaError.
    void commit();

private:
    void discard() noexcept;

    std::string path_;         // the target as named, "standard output" for "-"
    std::string target_path_;  // the file replaced: path_ with its links followed
    std::string temp_path_;    // empty when writing in place
    std::shared_ptr<TemporaryFolder> temp_folder_;
    int fd_ = -1;          // open until commit
    bool owns_fd_ = true;  // false for standard output
    bool seekable_ = false;
    long long bytes_written_ = 0;
};

// The files of one run appear together, once every one of them is complete.
// While a batch is open, OutputFile::commit() completes its file under the
// temporary name and hands it to the batch; commit_all() renames them all into
// place.  Should a rename fail, the files already renamed are put back as they
// were (a file replaced is kept under a second name until the end) and none
// appears.  A batch destroyed before commit_all() removes the files it holds,
// also from a folder renamed meanwhile.
// Outputs written in place (standard output, pipes, devices) go as they come.
// One batch at a time, on the thread that commits.
class OutputBatch {
public:
    OutputBatch();
    ~OutputBatch();
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    // Throws Interrupted when an interrupt was requested (then no file
    // appears) and MediaError naming the file whose rename failed.
    void commit_all();

private:
    friend class OutputFile;
    struct CompletedFile {
        std::string temp_path, target_path, name;
        std::shared_ptr<TemporaryFolder> temp_folder;
    };
    // Gives a completed file to the open batch; false when there is none.
    static bool adopt(const CompletedFile& file);

    std::vector<CompletedFile> files_;
};

// Throws MediaError naming `path` when it is an existing file the caller
// could not write itself ("-", new files, pipes and devices pass): one
// without write permission, or, for anyone but root, another user's (a
// rename would make it the caller's, or fail in a sticky folder).  Root
// replaces such a file and keeps its owner.  OutputFile checks it too; a
// command checks every output before it reads anything.
void check_output_replaceable(const std::string& path);

// check_output_replaceable(), and for a file that will be made (a new or
// replaced regular file) that its folder takes files from the caller and a
// name that long.  Throws MediaError naming `path`.  A command checks every
// output so before it reads anything.
void check_output_creatable(const std::string& path);

// Whether writing `path` would replace an existing regular file (through
// links), rather than make a new one or write in place: "-", the process's
// own descriptors ("/dev/stdout", whatever they are open on), pipes and
// devices replace nothing.
bool replaces_a_file(const std::string& path);

// Names of the outputs written in place (standard output, pipes, devices)
// that got part of their contents and were left incomplete, as name() gives
// them, in the order they were given up.
std::vector<std::string> incomplete_outputs();
