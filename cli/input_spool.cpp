#include "cli/input_spool.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "input/container_probe.h"
#include "media/interrupt.h"
#include "media/media_error.h"
#include "media/output_temporaries.h"

namespace {

// What is read before the stream is recognised: as much as FFmpeg's own
// probe needs for a transport stream or a program stream at most.
constexpr std::size_t PROBE_BYTES = 1 << 20;
constexpr std::size_t COPY_BYTES = 1 << 20;
// A copy's name says which process keeps it, so that one left by a process
// that is gone (killed, or the power cut) is known as stale.
const std::string SPOOL_PREFIX = "varnelo-input-";

std::string errno_text() { return std::strerror(errno); }

// The folder of temporary files, as the user set it.
std::string temporary_folder(const std::string& source) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (!ec) return folder.string();
    const char* tmpdir = std::getenv("TMPDIR");
    throw media_error(source,
                      "cannot keep the piped input: the temporary folder TMPDIR=" + std::string(tmpdir ? tmpdir : "") +
                          " is no folder (" + ec.message() + "); set TMPDIR to a folder with room for the input");
}

// Reads up to `size` bytes, fewer only at the end of the stream.
std::size_t read_fully(int in, char* data, std::size_t size, const std::string& source) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = blocking_call([&] { return ::read(in, data + got, size - got); });
        if (n < 0) throw media_error(source, "cannot read (" + errno_text() + ")");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Reads what the stream has, up to `size` bytes; 0 at its end.
std::size_t read_some(int in, char* data, std::size_t size, const std::string& source) {
    const ssize_t n = blocking_call([&] { return ::read(in, data, size); });
    if (n < 0) throw media_error(source, "cannot read (" + errno_text() + ")");
    return static_cast<std::size_t>(n);
}

bool starts_as_y4m(const char* data, std::size_t size) {
    static const char SIGNATURE[] = "YUV4MPEG2";
    return size >= sizeof SIGNATURE - 1 && std::memcmp(data, SIGNATURE, sizeof SIGNATURE - 1) == 0;
}

void check_recognised(const char* data, std::size_t size, const std::string& source) {
    if (starts_as_y4m(data, size) || !recognised_container(data, size).empty()) return;
    throw media_error(source, std::string(size == 0 ? "is empty: " : "starts as ") +
                                  "neither Y4M nor a recording FFmpeg's libraries recognise; nothing was kept");
}

// Throws when writing `bytes` more would leave the file system nearly full.
void check_room(int out, std::size_t bytes, const std::string& folder, const std::string& source) {
    struct statvfs fs;
    if (fstatvfs(out, &fs) != 0) return;
    const std::uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * unit;
    const std::uint64_t reserve = spool_reserve(static_cast<std::uint64_t>(fs.f_blocks) * unit);
    if (free >= reserve + bytes) return;
    throw media_error(source, "the temporary folder " + folder + " would be nearly full keeping the piped input (" +
                                  std::to_string(free >> 20) + " MB left); set TMPDIR to a folder with room for it");
}

void write_all(int out, const char* data, std::size_t size, const std::string& path, const std::string& source) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = blocking_call([&] { return ::write(out, data + done, size - done); });
        if (put < 0)
            throw media_error(source, "cannot keep the input in a temporary file (" + path + ": " + errno_text() + ")");
        done += static_cast<std::size_t>(put);
    }
}

}  // namespace

std::uint64_t spool_reserve(std::uint64_t total) { return std::min<std::uint64_t>(total / 20, 1ull << 30); }

SpooledInput::SpooledInput(const std::string& source) {
    // A named pipe waits in the open for its writer.
    const int in =
        source == "-" ? STDIN_FILENO : blocking_call([&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC); });
    if (in < 0) throw media_error(source, "cannot open (" + errno_text() + ")");
    int out = -1;
    try {
        std::vector<char> buffer(std::max(PROBE_BYTES, COPY_BYTES));
        std::size_t got = read_fully(in, buffer.data(), PROBE_BYTES, source);
        check_recognised(buffer.data(), got, source);
        const std::string folder = temporary_folder(source);
        remove_stale_files(folder, SPOOL_PREFIX);
        std::string pattern =
            (std::filesystem::path(folder) / (SPOOL_PREFIX + std::to_string(getpid()) + "-XXXXXX")).string();
        out = mkostemp(pattern.data(), O_CLOEXEC);
        if (out < 0)
            throw media_error(source, "cannot create a temporary file in " + folder + " (" + errno_text() +
                                          "); set TMPDIR to a folder you may write");
        path_ = pattern;
        while (got > 0) {
            check_room(out, got, folder, source);
            write_all(out, buffer.data(), got, path_, source);
            got = read_some(in, buffer.data(), COPY_BYTES, source);
        }
        if (::close(out) != 0) {
            out = -1;
            throw media_error(source,
                              "cannot keep the input in a temporary file (" + path_ + ": " + errno_text() + ")");
        }
    } catch (...) {
        if (in > STDIN_FILENO) ::close(in);
        if (out >= 0) ::close(out);
        if (!path_.empty()) std::remove(path_.c_str());
        throw;
    }
    if (in > STDIN_FILENO) ::close(in);
}

SpooledInput::~SpooledInput() { std::remove(path_.c_str()); }
