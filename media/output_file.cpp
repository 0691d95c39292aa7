#include "media/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/media_error.h"

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Mode for a new file: that of the file it replaces, else 0666 less the umask.
mode_t new_file_mode(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        fd_ = 1;
        owns_fd_ = false;
        return;
    }
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throw media_error(path, "is a directory");
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw media_error(path, "cannot open for writing (" + errno_text(errno) + ")");
        return;
    }
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw media_error(path, "cannot create a file beside it (" + errno_text(errno) + ")");
    temp_path_ = name.data();
    fchmod(fd_, new_file_mode(path));
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    if (fd_ >= 0 && owns_fd_) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

void OutputFile::write(const void* data, std::size_t bytes, const void* more, std::size_t more_bytes) {
    if (fd_ < 0) throw media_error(path_, "write after the file was closed");
    struct iovec parts[2] = {{const_cast<void*>(data), bytes}, {const_cast<void*>(more), more_bytes}};
    int first = 0;
    while (first < 2) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        ssize_t done = ::writev(fd_, parts + first, 2 - first);
        if (done < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            discard();
            throw media_error(path_, "write error (" + errno_text(err) + ")");
        }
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

void OutputFile::commit() {
    if (fd_ < 0) throw media_error(path_, "write after the file was closed");
    if (!owns_fd_) {
        fd_ = -1;
        return;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        int err = errno;
        discard();
        throw media_error(path_, "write error (" + errno_text(err) + ")");
    }
    if (temp_path_.empty()) return;
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        int err = errno;
        discard();
        throw media_error(path_, "cannot replace the file (" + errno_text(err) + ")");
    }
    temp_path_.clear();
}
