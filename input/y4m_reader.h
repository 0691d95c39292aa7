// Reads the frames of a YUV4MPEG2 file.  A regular file is read with random
// access: when every frame starts with a plain "FRAME\n" line the frame
// offsets are computed, otherwise they are found by walking the FRAME lines
// (eight bytes kept per frame).  Standard input ("-") and other pipes are read
// in order, with a small window of recent frames that can be read again.
// Memory stays bounded by the window, whatever the length of the video.
// One reader serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/media_error.h"
#include "media/y4m_header.h"

class Y4mReader {
public:
    // Opens `path` ("-" is standard input) and reads its header.  `window` is
    // the number of recent frames a pipe keeps.  Throws MediaError.
    explicit Y4mReader(const std::string& path, int window = 16);
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    const std::string& name() const { return name_; }
    const Y4mHeader& header() const { return header_; }
    const PlanarFormat& format() const { return header_.format; }
    std::size_t frame_bytes() const { return frame_bytes_; }
    bool random_access() const { return random_access_; }

    // Number of whole frames.  For a pipe, -1 until read_frame met the end.
    // Throws MediaError when the file ends inside a frame.  A file whose size
    // and first and last FRAME lines look like plain frames is counted from
    // its size once every FRAME line at its computed place has been checked
    // (a small read per frame); at the first that is not plain, the lines are
    // walked and counted instead.
    std::int64_t frame_count();

    // Copies the samples of frame n (from 0) into `frame`, frame_bytes() long.
    // False when the video has no frame n.  Throws MediaError for a truncated
    // or damaged frame and, on a pipe, for a frame that has left the window.
    bool read_frame(std::int64_t n, std::uint8_t* frame);

private:
    enum class LineEnd { line_feed, end_of_input, too_long };

    void read_header();
    LineEnd file_line(std::int64_t offset, std::string& line);
    LineEnd pipe_line(std::string& line);
    void check_frame_line(const std::string& line, LineEnd end, std::int64_t n, std::int64_t offset) const;
    void check_uniform_frames();
    bool read_indexed_frame(std::int64_t n, std::uint8_t* frame);
    std::int64_t plain_line_offset(std::int64_t n) const;
    bool verify_plain_before(std::int64_t n);
    void walk_from(std::int64_t k);
    bool index_through(std::int64_t n);
    std::int64_t read_frame_line(std::int64_t offset, std::int64_t n);
    void pread_exact(std::int64_t offset, void* dst, std::size_t bytes, std::int64_t n);
    bool read_pipe_frame(std::int64_t n, std::uint8_t* frame);
    bool read_next_pipe_frame();
    std::size_t pipe_read(void* dst, std::size_t bytes);

    std::string name_;               // as given, for messages
    int fd_ = -1;                    // the open file
    bool owns_fd_ = false;           // false for standard input
    Y4mHeader header_;               // parsed stream header
    std::size_t frame_bytes_ = 0;    // samples per frame
    bool random_access_ = false;     // a regular file
    std::int64_t header_bytes_ = 0;  // offset of the first FRAME line

    // Regular files.
    std::int64_t file_size_ = 0;
    bool uniform_ = false;               // every FRAME line is "FRAME\n": offsets computed
    std::int64_t uniform_count_ = 0;     // frames of a uniform file
    std::int64_t verified_plain_ = 0;    // frames whose plain FRAME line was checked
    std::vector<std::int64_t> offsets_;  // sample offsets of the frames walked so far
    std::int64_t next_line_ = 0;         // offset of the next FRAME line to walk
    bool walked_to_end_ = false;         // offsets_ holds every frame

    // Pipes.
    std::vector<std::uint8_t> in_buf_;               // read-ahead buffer
    std::size_t in_pos_ = 0, in_len_ = 0;            // unread part of in_buf_
    bool in_eof_ = false;                            // the pipe has ended
    std::vector<std::vector<std::uint8_t>> window_;  // recent frames, frame k in slot k % size
    std::int64_t frames_read_ = 0;                   // frames taken from the pipe
    bool pipe_ended_ = false;                        // the end was met after frames_read_ frames
    std::int64_t bytes_read_ = 0;                    // bytes taken from the pipe, for messages
};
