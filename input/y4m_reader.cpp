#include "input/y4m_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media/interrupt.h"

static_assert(sizeof(off_t) == 8, "frame offsets of long videos need a 64-bit off_t");

namespace {

constexpr std::size_t MAX_LINE = 65536;  // longest header or FRAME line we accept
constexpr char PLAIN_FRAME_LINE[] = "FRAME\n";
constexpr std::int64_t PLAIN_FRAME_LINE_BYTES = 6;
constexpr std::size_t PIPE_BUFFER = 1 << 16;

std::string errno_text(int err) { return std::strerror(err); }

bool is_frame_line(const char* line, std::size_t length) {
    return length >= 5 && std::memcmp(line, "FRAME", 5) == 0 && (length == 5 || line[5] == ' ');
}

std::string truncated(std::int64_t n, std::int64_t got, std::size_t want) {
    return "frame " + std::to_string(n) + " is truncated (" + std::to_string(got) + " of " + std::to_string(want) +
           " bytes)";
}

}  // namespace

Y4mReader::Y4mReader(const std::string& path, int window) : name_(path) {
    if (path == "-") {
        fd_ = 0;
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw media_error(name_, "cannot open (" + errno_text(errno) + ")");
        owns_fd_ = true;
    }
    try {
        struct stat st;
        if (fstat(fd_, &st) != 0) throw media_error(name_, "cannot read (" + errno_text(errno) + ")");
        if (S_ISDIR(st.st_mode)) throw media_error(name_, "is a directory");
        random_access_ = S_ISREG(st.st_mode);
        file_size_ = st.st_size;
        if (!random_access_) {
            in_buf_.resize(PIPE_BUFFER);
            window_.resize(std::size_t(std::max(window, 1)));
        }
        read_header();
        frame_bytes_ = header_.format.frame_bytes();
        if (random_access_) check_uniform_frames();
    } catch (...) {
        if (owns_fd_) ::close(fd_);
        throw;
    }
}

Y4mReader::~Y4mReader() {
    if (owns_fd_) ::close(fd_);
}

void Y4mReader::read_header() {
    std::string line;
    LineEnd end = random_access_ ? file_line(0, line) : pipe_line(line);
    if (line.empty() && end == LineEnd::end_of_input) throw media_error(name_, "not a YUV4MPEG2 file (empty)");
    if (line.compare(0, 9, "YUV4MPEG2", 0, std::min<std::size_t>(9, line.size())) != 0)
        throw media_error(name_, "not a YUV4MPEG2 file (no YUV4MPEG2 header)");
    if (end == LineEnd::too_long)
        throw media_error(name_, "bad header: no line feed within " + std::to_string(MAX_LINE) + " bytes");
    if (end == LineEnd::end_of_input) throw media_error(name_, "bad header: the file ends inside the header");
    header_bytes_ = std::int64_t(line.size()) + 1;
    header_ = parse_y4m_header(line, name_);
}

// The line at `offset` of a regular file, without its line feed.
Y4mReader::LineEnd Y4mReader::file_line(std::int64_t offset, std::string& line) {
    line.clear();
    char chunk[512];
    while (line.size() < MAX_LINE) {
        ssize_t got = ::pread(fd_, chunk, sizeof chunk, off_t(offset + std::int64_t(line.size())));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw media_error(name_, "read error at byte " + std::to_string(offset) + " (" + errno_text(errno) + ")");
        }
        if (got == 0) return LineEnd::end_of_input;
        const char* end = static_cast<const char*>(std::memchr(chunk, '\n', std::size_t(got)));
        line.append(chunk, end ? std::size_t(end - chunk) : std::size_t(got));
        if (end) return LineEnd::line_feed;
    }
    return LineEnd::too_long;
}

// Throws unless `line`, read from byte `offset` and ended by `end`, is a
// whole FRAME line of frame n.
void Y4mReader::check_frame_line(const std::string& line, LineEnd end, std::int64_t n, std::int64_t offset) const {
    if (end == LineEnd::line_feed && is_frame_line(line.data(), line.size())) return;
    bool frame_start = is_frame_line(line.data(), line.size()) ||
                       (line.size() < 5 && std::string("FRAME").compare(0, line.size(), line) == 0);
    if (frame_start && end == LineEnd::end_of_input) throw media_error(name_, truncated(n, 0, frame_bytes_));
    if (frame_start && end == LineEnd::too_long)
        throw media_error(name_, "frame " + std::to_string(n) + " has a FRAME line longer than " +
                                     std::to_string(MAX_LINE) + " bytes");
    throw media_error(name_, "frame " + std::to_string(n) + " has no FRAME line at byte " + std::to_string(offset));
}

// A file whose size is a whole number of plain frames, with plain FRAME lines
// at the first and the last frame, is taken as plain throughout: offsets are
// computed.  Reads still check every FRAME line up to the frame they read
// (each once), and fall back to walking at the first that is not plain.
void Y4mReader::check_uniform_frames() {
    std::int64_t step = PLAIN_FRAME_LINE_BYTES + std::int64_t(frame_bytes_);
    std::int64_t rest = file_size_ - header_bytes_;
    next_line_ = header_bytes_;
    if (rest % step != 0) return;
    std::int64_t count = rest / step;
    for (std::int64_t n : {std::int64_t(0), count - 1}) {
        if (n < 0) continue;
        char line[PLAIN_FRAME_LINE_BYTES];
        ssize_t got = ::pread(fd_, line, sizeof line, off_t(header_bytes_ + n * step));
        if (got != PLAIN_FRAME_LINE_BYTES || std::memcmp(line, PLAIN_FRAME_LINE, sizeof line) != 0) return;
    }
    uniform_ = true;
    uniform_count_ = count;
}

std::int64_t Y4mReader::frame_count() {
    if (!random_access_) return pipe_ended_ ? frames_read_ : -1;
    // The size gives the count only once every FRAME line is known to be plain.
    if (uniform_ && verify_plain_before(uniform_count_)) return uniform_count_;
    index_through(INT64_MAX);
    return std::int64_t(offsets_.size());
}

bool Y4mReader::read_frame(std::int64_t n, std::uint8_t* frame) {
    if (n < 0) return false;
    return random_access_ ? read_indexed_frame(n, frame) : read_pipe_frame(n, frame);
}

bool Y4mReader::read_indexed_frame(std::int64_t n, std::uint8_t* frame) {
    if (uniform_ && n >= uniform_count_) return false;
    if (uniform_ && verify_plain_before(n)) {
        std::int64_t offset = plain_line_offset(n);
        char line[PLAIN_FRAME_LINE_BYTES];
        struct iovec parts[2] = {{line, sizeof line}, {frame, frame_bytes_}};
        ssize_t got = ::preadv(fd_, parts, 2, off_t(offset));
        if (got < 0)
            throw media_error(name_, "read error in frame " + std::to_string(n) + " (" + errno_text(errno) + ")");
        if (got == ssize_t(sizeof line + frame_bytes_) && std::memcmp(line, PLAIN_FRAME_LINE, sizeof line) == 0) {
            verified_plain_ = std::max(verified_plain_, n + 1);
            return true;
        }
        walk_from(n);
    }
    if (!index_through(n)) return false;
    pread_exact(offsets_[std::size_t(n)], frame, frame_bytes_, n);
    return true;
}

std::int64_t Y4mReader::plain_line_offset(std::int64_t n) const {
    return header_bytes_ + n * (PLAIN_FRAME_LINE_BYTES + std::int64_t(frame_bytes_));
}

// Checks the FRAME lines of the frames before n that no read has checked
// yet, so that a line with parameters anywhere before n is found before a
// computed offset is trusted.  False, walking from then on, when one is not
// plain.
bool Y4mReader::verify_plain_before(std::int64_t n) {
    for (std::int64_t k = verified_plain_; k < n; ++k) {
        char line[PLAIN_FRAME_LINE_BYTES];
        ssize_t got = ::pread(fd_, line, sizeof line, off_t(plain_line_offset(k)));
        if (got != PLAIN_FRAME_LINE_BYTES || std::memcmp(line, PLAIN_FRAME_LINE, sizeof line) != 0) {
            walk_from(k);
            return false;
        }
        verified_plain_ = k + 1;
    }
    return true;
}

// Leaves computed offsets: frames before k are plain, frame k's line is not
// (or the file changed), so the frames from k on are found by their lines.
void Y4mReader::walk_from(std::int64_t k) {
    uniform_ = false;
    offsets_.clear();
    offsets_.reserve(std::size_t(k));
    for (std::int64_t i = 0; i < k; ++i) offsets_.push_back(plain_line_offset(i) + PLAIN_FRAME_LINE_BYTES);
    next_line_ = plain_line_offset(k);
}

// Walks FRAME lines until frame n is known; false when the file has fewer frames.
bool Y4mReader::index_through(std::int64_t n) {
    while (std::int64_t(offsets_.size()) <= n && !walked_to_end_) {
        std::int64_t k = std::int64_t(offsets_.size());
        if (next_line_ >= file_size_) {
            walked_to_end_ = true;
            break;
        }
        std::int64_t samples = read_frame_line(next_line_, k);
        std::int64_t available = file_size_ - samples;
        if (available < std::int64_t(frame_bytes_))
            throw media_error(name_, truncated(k, std::max<std::int64_t>(available, 0), frame_bytes_));
        offsets_.push_back(samples);
        next_line_ = samples + std::int64_t(frame_bytes_);
    }
    return std::int64_t(offsets_.size()) > n;
}

// Reads the FRAME line of frame n at `offset`; returns the offset of its samples.
std::int64_t Y4mReader::read_frame_line(std::int64_t offset, std::int64_t n) {
    std::string line;
    LineEnd end = file_line(offset, line);
    check_frame_line(line, end, n, offset);
    return offset + std::int64_t(line.size()) + 1;
}

void Y4mReader::pread_exact(std::int64_t offset, void* dst, std::size_t bytes, std::int64_t n) {
    std::size_t done = 0;
    while (done < bytes) {
        ssize_t got = ::pread(fd_, static_cast<char*>(dst) + done, bytes - done, off_t(offset + std::int64_t(done)));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw media_error(name_, "read error in frame " + std::to_string(n) + " (" + errno_text(errno) + ")");
        }
        if (got == 0) throw media_error(name_, truncated(n, std::int64_t(done), bytes));
        done += std::size_t(got);
    }
}

bool Y4mReader::read_pipe_frame(std::int64_t n, std::uint8_t* frame) {
    std::int64_t oldest = frames_read_ - std::int64_t(window_.size());
    if (n < oldest)
        throw media_error(name_, "frame " + std::to_string(n) + " is no longer available (a pipe keeps the last " +
                                     std::to_string(window_.size()) + " frames)");
    while (frames_read_ <= n) {
        if (pipe_ended_ || !read_next_pipe_frame()) return false;
    }
    const std::vector<std::uint8_t>& slot = window_[std::size_t(n % std::int64_t(window_.size()))];
    std::memcpy(frame, slot.data(), frame_bytes_);
    return true;
}

bool Y4mReader::read_next_pipe_frame() {
    std::int64_t k = frames_read_;
    std::int64_t line_at = bytes_read_;
    std::string line;
    LineEnd end = pipe_line(line);
    if (line.empty() && end == LineEnd::end_of_input) {
        pipe_ended_ = true;
        return false;
    }
    check_frame_line(line, end, k, line_at);
    std::vector<std::uint8_t>& slot = window_[std::size_t(k % std::int64_t(window_.size()))];
    slot.resize(frame_bytes_);
    std::size_t got = pipe_read(slot.data(), frame_bytes_);
    if (got < frame_bytes_) throw media_error(name_, truncated(k, std::int64_t(got), frame_bytes_));
    ++frames_read_;
    return true;
}

// Up to `bytes` bytes; fewer only at the end of the pipe.
std::size_t Y4mReader::pipe_read(void* dst, std::size_t bytes) {
    std::size_t done = 0;
    char* out = static_cast<char*>(dst);
    while (done < bytes) {
        if (in_pos_ < in_len_) {
            std::size_t take = std::min(bytes - done, in_len_ - in_pos_);
            std::memcpy(out + done, in_buf_.data() + in_pos_, take);
            in_pos_ += take;
            done += take;
            continue;
        }
        if (in_eof_) break;
        // Large reads go straight to the destination.
        bool direct = bytes - done >= in_buf_.size();
        char* target = direct ? out + done : reinterpret_cast<char*>(in_buf_.data());
        std::size_t want = direct ? bytes - done : in_buf_.size();
        const ssize_t got = blocking_call([&] { return ::read(fd_, target, want); });
        if (got < 0)
            throw media_error(name_, "read error at byte " + std::to_string(bytes_read_ + std::int64_t(done)) + " (" +
                                         errno_text(errno) + ")");
        if (got == 0) {
            in_eof_ = true;
            break;
        }
        if (direct) {
            done += std::size_t(got);
        } else {
            in_pos_ = 0;
            in_len_ = std::size_t(got);
        }
    }
    bytes_read_ += std::int64_t(done);
    return done;
}

// The next line of the pipe, without its line feed.
Y4mReader::LineEnd Y4mReader::pipe_line(std::string& line) {
    line.clear();
    while (line.size() < MAX_LINE) {
        if (in_pos_ == in_len_) {
            char probe;
            if (pipe_read(&probe, 1) == 0) return LineEnd::end_of_input;
            if (probe == '\n') return LineEnd::line_feed;
            line.push_back(probe);
            continue;
        }
        const char* start = reinterpret_cast<const char*>(in_buf_.data()) + in_pos_;
        std::size_t avail = std::min(in_len_ - in_pos_, MAX_LINE - line.size());
        const char* end = static_cast<const char*>(std::memchr(start, '\n', avail));
        std::size_t take = end ? std::size_t(end - start) : avail;
        std::size_t used = take + (end ? 1 : 0);
        line.append(start, take);
        in_pos_ += used;
        bytes_read_ += std::int64_t(used);
        if (end) return LineEnd::line_feed;
    }
    return LineEnd::too_long;
}
