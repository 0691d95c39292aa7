/*
 * Writes the stream header when constructed, then each frame as a FRAME line and frame_bytes_
 * bytes; finish() commits the file.
 */
#include "output/y4m_writer.h"

Y4mWriter::Y4mWriter(const std::string& path, const Y4mHeader& header)
    : file_(path), header_(header), frame_bytes_(header.format.frame_bytes()) {
    std::string line = format_y4m_header(header_);
    file_.write(line.data(), line.size());
}

void Y4mWriter::write_frame(const std::uint8_t* frame) {
    static const char frame_line[] = "FRAME\n";
    // Subtracting one leaves out the marker's terminating null; the marker and the frame go in one
    // write.
    file_.write(frame_line, sizeof frame_line - 1, frame, frame_bytes_);
    ++frames_written_;
}

void Y4mWriter::finish() { file_.commit(); }
