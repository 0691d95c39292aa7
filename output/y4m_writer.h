// Writes a YUV4MPEG2 file: the stream header, then every frame after a plain
// "FRAME" line.  The file appears under its name only after finish(); a
// writer destroyed before that leaves nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "media/output_file.h"
#include "media/y4m_header.h"

class Y4mWriter {
public:
    // Starts `path` ("-" is standard output) with this header.  Throws MediaError.
    Y4mWriter(const std::string& path, const Y4mHeader& header);

    const Y4mHeader& header() const { return header_; }
    std::size_t frame_bytes() const { return frame_bytes_; }
    std::int64_t frames_written() const { return frames_written_; }

    // Appends one frame of frame_bytes() bytes.  Throws MediaError.
    void write_frame(const std::uint8_t* frame);
    // Completes the file.  Throws MediaError.
    void finish();

private:
    OutputFile file_;
    Y4mHeader header_;
    std::size_t frame_bytes_;
    std::int64_t frames_written_ = 0;
};
