#include "tests/fuzz/fuzz_inputs.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "input/libav_source_video.h"
#include "input/y4m_reader.h"
#include "input/y4m_source_video.h"
#include "media/media_error.h"
#include "media/y4m_header.h"

namespace {

// Frames larger than this are not read: the harness, not the reader, would
// run out of memory.
constexpr std::size_t MAX_FRAME_BYTES = std::size_t(8) << 20;
constexpr int FRAMES_READ = 6;

// The bytes as a file in memory, named by its descriptor.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) {
        fd_ = memfd_create("varnelo-fuzz", 0);
        for (std::size_t at = 0; fd_ >= 0 && at < size;) {
            const ssize_t put = write(fd_, data + at, size - at);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

// Frames worth asking for in a video of `count`: the first few, the last,
// one in the middle, and the first again.
std::vector<int> frames_to_read(int count) {
    std::vector<int> frames;
    for (int n = 0; n < std::min(count, FRAMES_READ); ++n) frames.push_back(n);
    if (count > 0) frames.insert(frames.end(), {count - 1, count / 2, 0});
    return frames;
}

void read_y4m_file(const std::string& path) {
    Y4mReader reader(path);
    if (reader.frame_bytes() > MAX_FRAME_BYTES) return;
    std::vector<std::uint8_t> frame(reader.frame_bytes());
    const std::int64_t count = reader.frame_count();
    for (std::int64_t n : {std::int64_t(0), std::int64_t(1), count - 1, count}) reader.read_frame(n, frame.data());
    Y4mSourceVideo video(reader, ReadAhead{2, 1});
    for (int n : frames_to_read(video.frame_count())) video.frame(n);
}

// The bytes through a pipe, as standard input would bring them.
void read_y4m_pipe(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::thread writer([&] {
        for (std::size_t at = 0; at < size;) {
            const ssize_t put = write(fds[1], data + at, size - at);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        close(fds[1]);
    });
    try {
        Y4mReader reader("/proc/self/fd/" + std::to_string(fds[0]), 2);
        if (reader.frame_bytes() <= MAX_FRAME_BYTES) {
            std::vector<std::uint8_t> frame(reader.frame_bytes());
            for (std::int64_t n : {0, 1, 2, 0, 3}) reader.read_frame(n, frame.data());
            reader.frame_count();
        }
    } catch (const MediaError&) {
    }
    // The reader may stop before the end: let the writer finish.
    std::vector<std::uint8_t> rest(65536);
    while (read(fds[0], rest.data(), rest.size()) > 0) {
    }
    writer.join();
    close(fds[0]);
}

}  // namespace

void fuzz_y4m_input(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        parse_y4m_header(text.substr(0, text.find('\n')), "fuzz");
    } catch (const MediaError&) {
    }
    MemoryFile file(data, size);
    if (!file.ok()) return;
    try {
        read_y4m_file(file.path());
    } catch (const MediaError&) {
    }
    read_y4m_pipe(data, size);
}

void fuzz_recording_input(const std::uint8_t* data, std::size_t size) {
    MemoryFile file(data, size);
    if (!file.ok()) return;
    try {
        LibavOptions options;
        options.read_ahead = ReadAhead{2, 1};
        LibavSourceVideo video(file.path(), options, "fuzz");
        if (static_cast<std::size_t>(video.width()) * static_cast<std::size_t>(video.height()) > MAX_FRAME_BYTES)
            return;
        for (int n : frames_to_read(video.frame_count())) video.frame(n);
        video.undecoded_warning();
    } catch (const MediaError&) {
    }
}
