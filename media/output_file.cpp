/*
 * Writes one output to standard output, to a descriptor named by a path, to a special file in
 * place, or to a regular file through a temporary made beside the file the path's links lead to.
 * OutputFile's constructor picks the way; write and seek go to the descriptor; commit closes it
 * and renames the temporary over the target, or hands it to the one open OutputBatch, whose
 * commit_all renames all its files together and undoes its own renames when one fails. discard,
 * which the destructor also runs, removes a temporary that was not committed and records an output
 * written in place. The check functions use the same link following and tests, so a bad output
 * name can be refused before any work.
 */
#include "media/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "media/interrupt.h"
#include "media/media_error.h"
#include "media/output_temporaries.h"

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Mode for a new file: that of the file it replaces, else 0666 less the umask.
mode_t new_file_mode(const std::string& path) {
    struct stat st;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // The umask can only be read by setting it, so it is set to 0 and put back at once; with a
    // umask of 022 the mode is 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The descriptor a name of one of the process's own open files stands for
// ("/dev/stdout", "/dev/fd/3", "/proc/self/fd/3"), else -1.  Such a name is
// a link to whatever the descriptor holds; writing goes to the descriptor.
int descriptor_named(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        // One to nine digits must follow the prefix, so atoi stays below INT_MAX: "/dev/fd/" and
        // "/dev/fd/1234567890" are not descriptor names.
        if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
        // Only digits may follow: "/dev/fd/3a" is an ordinary path.
        if (path.find_first_not_of("0123456789", n) != std::string::npos) continue;
        return std::atoi(path.c_str() + n);
    }
    return -1;
}

// The path with its links followed to the name that is no link, which may
// not exist yet (a link to a file still to be made).  Links are followed
// one at a time so that a dangling one still gives its target.
std::string follow_links(std::string path) {
    // At most 40 links are followed, so a loop of links ends with the last path reached.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // A descriptor name is not followed further, so writing goes to the descriptor; a path
        // that does not exist ends the walk as the dangling target.
        if (descriptor_named(path) >= 0 || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // A link's st_size is its target's length; some report 0, and then 255 bytes are tried.
        // The extra byte lets a cut-off target be noticed.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        // A result that fills the buffer may be cut off, so the walk stops at the current path.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        std::string next(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the link's folder: "out/a.mkv" pointing to "../b.mkv"
        // becomes "out/../b.mkv"; a link with no slash in its path keeps the target relative to
        // the working folder.
        if (next[0] != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = next;
    }
    return path;
}

// A file replaced by root stays its owner's.
void keep_owner(int fd, const std::string& target) {
    struct stat st;
    // Only under an effective uid of root; a failed fchown is ignored, and (void)! silences the
    // warning about its unused result.
    if (geteuid() == 0 && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)!fchown(fd, st.st_uid, st.st_gid);
}

// Opens a pipe, device or other special file for writing; a named pipe
// waits here for its reader.
int open_in_place(const std::string& path) {
    // No O_CREAT or O_TRUNC: an existing special file is written as it is, never made or emptied
    // here.
    return blocking_call([&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); });
}

// Held while the list is read or added to, since outputs may be discarded on any thread.
std::mutex incomplete_mutex;
std::vector<std::string> incomplete;  // see incomplete_outputs()

// "-" is named "standard output" in every message.
std::string output_name(const std::string& path) { return path == "-" ? "standard output" : path; }

std::mutex batch_mutex;
// The batch being gathered, at most one at a time; set by OutputBatch's constructor, cleared by
// its destructor, and read by adopt, all under batch_mutex.
OutputBatch* open_batch = nullptr;

// The file a rename is about to replace, kept under a second name (a hard
// link beside it) so that it can be put back.
struct ReplacedFile {
    bool existed = false;
    std::string second_name;  // empty when none could be made
};

ReplacedFile keep_replaced(const std::string& path) {
    ReplacedFile replaced;
    struct stat st;
    replaced.existed = lstat(path.c_str(), &st) == 0;
    if (!replaced.existed || !S_ISREG(st.st_mode)) return replaced;
    std::string name;
    // A temporary is made only to get a free name beside the file; it is closed and removed
    // because link fails on a name that exists.
    const int fd = create_temporary_beside(path, name);
    if (fd < 0) return replaced;
    ::close(fd);
    ::unlink(name.c_str());
    if (::link(path.c_str(), name.c_str()) == 0) replaced.second_name = name;
    return replaced;
}

// Undoes the rename onto `path`: the file replaced comes back, a file that
// was not there goes.  A file kept under no second name stays replaced.
void put_back(const std::string& path, const ReplacedFile& replaced) {
    // Renaming the second name back restores the old contents in one step.
    if (!replaced.second_name.empty())
        std::rename(replaced.second_name.c_str(), path.c_str());
    else if (!replaced.existed)
        ::unlink(path.c_str());
}

std::string base_name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a.mkv" gives ".", "/a.mkv" gives "/", "out/a.mkv" gives "out".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Shared by an OutputFile and the batch entry it hands over, so the folder's descriptor is closed
// when the last of them goes.
struct TemporaryFolder {
    int fd = -1;
    ~TemporaryFolder() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

std::shared_ptr<TemporaryFolder> open_folder_of(const std::string& path) {
    auto folder = std::make_shared<TemporaryFolder>();
    // An O_PATH descriptor needs no read permission on the folder and is enough for unlinkat; when
    // the open fails fd stays -1 and removal falls back to the path.
    folder->fd = ::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder;
}

// Removes a temporary through its folder's handle, wherever the folder is
// now; by its path when there is no handle.
void remove_temporary(const std::string& temp_path, const TemporaryFolder* folder) {
    if (folder && folder->fd >= 0)
        ::unlinkat(folder->fd, base_name_of(temp_path).c_str(), 0);
    else
        ::unlink(temp_path.c_str());
}

}  // namespace

void check_output_replaceable(const std::string& path) {
    if (path.empty() || path == "-") return;
    const std::string target = follow_links(path);
    struct stat st;
    if (descriptor_named(target) >= 0) return;
    if (stat(target.c_str(), &st) != 0) {
        const std::string folder = folder_of(target);
        // Only a missing folder is refused; other stat failures, such as no search permission, are
        // left for the open to report.
        if (errno == ENOENT && stat(folder.c_str(), &st) != 0)
            throw media_error(path, "the folder " + folder + " does not exist; make it first or name another");
        return;
    }
    if (S_ISDIR(st.st_mode)) throw media_error(path, "is a folder; name a file in it (film.mkv, out.y4m, ...)");
    // Pipes, devices and other special files are written in place, so nothing more is checked for
    // them.
    if (!S_ISREG(st.st_mode)) return;
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        throw media_error(path, "cannot write it (" + errno_text(errno) + "); not replaced: name another file");
    // A file of another user is refused even when writable, unless the process runs as root.
    if (st.st_uid != geteuid() && geteuid() != 0)
        throw media_error(
            path, "belongs to another user (uid " + std::to_string(st.st_uid) + "); not replaced: name another file");
}

bool replaces_a_file(const std::string& path) {
    if (path.empty() || path == "-") return false;
    const std::string target = follow_links(path);
    struct stat st;
    // True only for an existing regular file that is no descriptor name.
    return descriptor_named(target) < 0 && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void check_output_creatable(const std::string& path) {
    check_output_replaceable(path);
    if (path.empty() || path == "-") return;
    const std::string target = follow_links(path);
    struct stat st;
    // Descriptors and existing special files need no new name in the folder.
    if (descriptor_named(target) >= 0 || (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) return;
    const std::string folder = folder_of(target);
    // The bytes after the last slash: "out/film.mkv" gives 8.
    const std::size_t name_bytes = target.size() - (target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    // pathconf gives -1 when there is no limit, which the name_max > 0 test skips.
    const long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max > 0 && name_bytes > static_cast<std::size_t>(name_max))
        throw media_error(path, "the name is " + std::to_string(name_bytes) +
                                    " bytes long, more than its folder takes (" + std::to_string(name_max) +
                                    "); name a shorter one");
    // Making an entry needs write and search permission on the folder.
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        throw media_error(path, "no file can be made in the folder " + folder + " (" + errno_text(errno) +
                                    "); name a file in another folder");
}

std::vector<std::string> incomplete_outputs() {
    std::lock_guard<std::mutex> lock(incomplete_mutex);
    return incomplete;
}

OutputFile::OutputFile(const std::string& path) : path_(output_name(path)) {
    if (path == "-") {
        fd_ = 1;
        owns_fd_ = false;
        return;
    }
    const std::string target = follow_links(path);
    if (descriptor_named(target) >= 0) {
        // The duplicate is placed at 3 or above and closed on exec, so closing it leaves the named
        // descriptor open.
        fd_ = fcntl(descriptor_named(target), F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) throw media_error(path_, "cannot write (" + errno_text(errno) + ")");
        return;
    }
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throw media_error(path_, "is a directory");
        fd_ = open_in_place(target);
        if (fd_ < 0) throw media_error(path_, "cannot open for writing (" + errno_text(errno) + ")");
        return;
    }
    // A regular file, new or replaced, is made beside the file the links lead
    // to, so that the links stay and lead to the new contents.
    check_output_replaceable(path);
    target_path_ = target;
    remove_stale_temporaries(target);
    fd_ = create_temporary_beside(target, temp_path_);
    if (fd_ < 0) throw media_error(path_, "cannot create a file beside it (" + errno_text(errno) + ")");
    // Opened after the temporary exists, so the handle is of the folder that holds it.
    temp_folder_ = open_folder_of(temp_path_);
    seekable_ = true;
    // The mode set on the descriptor is what the rename carries over the target.
    fchmod(fd_, new_file_mode(target));
    keep_owner(fd_, target);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    // Only outputs written in place are recorded, and only once something went into them; a
    // temporary is simply removed.
    if (fd_ >= 0 && temp_path_.empty() && bytes_written_ > 0) {
        try {
            // lock_guard can throw std::system_error, which the catch keeps out of this noexcept
            // function.
            std::lock_guard<std::mutex> lock(incomplete_mutex);
            incomplete.push_back(path_);
        } catch (...) {
            // Only a message is the poorer.
        }
    }
    // Standard output is not closed.
    if (fd_ >= 0 && owns_fd_) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) remove_temporary(temp_path_, temp_folder_.get());
    temp_path_.clear();
}

void OutputFile::write(const void* data, std::size_t bytes, const void* more, std::size_t more_bytes) {
    if (fd_ < 0) throw media_error(path_, "write after the file was closed");
    // Two parts go out in one gathered write, so a header and its payload need no copy into one
    // buffer.
    struct iovec parts[2] = {{const_cast<void*>(data), bytes}, {const_cast<void*>(more), more_bytes}};
    int first = 0;
    while (first < 2) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        // writev may write less than asked: with parts of 10 and 100 bytes and 30 written, the
        // first part is used up and the second continues at its byte 20 with 80 left.
        const ssize_t done = blocking_call([&] { return ::writev(fd_, parts + first, 2 - first); });
        if (done < 0) {
            const int err = errno;
            discard();
            throw media_error(path_, "write error (" + errno_text(err) + ")");
        }
        bytes_written_ += done;
        std::size_t left = std::size_t(done);
        while (first < 2 && left >= parts[first].iov_len) {
            left -= parts[first].iov_len;
            parts[first].iov_len = 0;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
}

long long OutputFile::seek(long long offset, int whence) {
    if (fd_ < 0) throw media_error(path_, "write after the file was closed");
    // A descriptor that is no temporary reports "cannot seek in it" without trying lseek.
    const off_t at = seekable_ ? ::lseek(fd_, static_cast<off_t>(offset), whence) : off_t(-1);
    if (at < 0) throw media_error(path_, seekable_ ? "seek error (" + errno_text(errno) + ")" : "cannot seek in it");
    return at;
}

long long OutputFile::size() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) throw media_error(path_, "cannot tell the size of the file");
    return st.st_size;
}

void OutputFile::commit() {
    if (fd_ < 0) throw media_error(path_, "write after the file was closed");
    // Standard output is only marked done, never closed.
    if (!owns_fd_) {
        fd_ = -1;
        return;
    }
    int fd = fd_;
    // Cleared before close so that discard after a failed close does not close the descriptor
    // again; close can report a write error that writev did not.
    fd_ = -1;
    if (::close(fd) != 0) {
        int err = errno;
        discard();
        throw media_error(path_, "write error (" + errno_text(err) + ")");
    }
    if (temp_path_.empty()) return;
    // With a batch open the temporary becomes the batch's, and clearing temp_path_ keeps discard
    // and the destructor from removing it.
    if (OutputBatch::adopt(OutputBatch::CompletedFile{temp_path_, target_path_, path_, temp_folder_})) {
        temp_path_.clear();
        return;
    }
    // The temporary lies beside the target, so the rename replaces it in one step on the same file
    // system.
    if (std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) {
        int err = errno;
        discard();
        throw media_error(path_, "cannot replace the file (" + errno_text(err) + ")");
    }
    temp_path_.clear();
}

OutputBatch::OutputBatch() {
    std::lock_guard<std::mutex> lock(batch_mutex);
    // A second batch while one is open is a programming error.
    if (open_batch) throw std::logic_error("OutputBatch: one is open already");
    open_batch = this;
}

OutputBatch::~OutputBatch() {
    std::lock_guard<std::mutex> lock(batch_mutex);
    // Files still held were never renamed; after commit_all the list is empty and nothing is
    // removed.
    for (const CompletedFile& f : files_) remove_temporary(f.temp_path, f.temp_folder.get());
    open_batch = nullptr;
}

bool OutputBatch::adopt(const CompletedFile& file) {
    std::lock_guard<std::mutex> lock(batch_mutex);
    if (!open_batch) return false;
    open_batch->files_.push_back(file);
    return true;
}

void OutputBatch::commit_all() {
    check_interrupt();
    std::vector<CompletedFile> files;
    {
        std::lock_guard<std::mutex> lock(batch_mutex);
        // Taken out under the lock; a file adopted from now on goes into a fresh list.
        files.swap(files_);
    }
    std::vector<ReplacedFile> replaced;
    // Every file to be replaced gets its second name before the first rename.
    for (const CompletedFile& f : files) replaced.push_back(keep_replaced(f.target_path));
    std::size_t renamed = 0;
    int err = 0;
    for (; renamed < files.size(); ++renamed) {
        if (std::rename(files[renamed].temp_path.c_str(), files[renamed].target_path.c_str()) != 0) {
            err = errno;
            break;
        }
    }
    if (renamed < files.size()) {
        // Counts from renamed - 1 down to 0, undoing the renames in reverse; the cleared name has
        // already been renamed back, so the loop below does not unlink it.
        for (std::size_t i = renamed; i-- > 0;) {
            put_back(files[i].target_path, replaced[i]);
            replaced[i].second_name.clear();
        }
        for (std::size_t i = renamed; i < files.size(); ++i)
            remove_temporary(files[i].temp_path, files[i].temp_folder.get());
    }
    // After success this deletes the old contents; after a failure only second names that were not
    // put back remain to go.
    for (const ReplacedFile& r : replaced)
        if (!r.second_name.empty()) ::unlink(r.second_name.c_str());
    // The message names the file whose rename failed, with that rename's errno.
    if (renamed < files.size())
        throw media_error(files[renamed].name, "cannot replace the file (" + errno_text(err) + ")");
}
