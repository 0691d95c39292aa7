// A Y4M file as the editor host's video: frames are read and converted to
// the editor's pixels on demand, one at a time, so memory does not grow with
// the length of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/y4m_reader.h"
#include "host/source_video.h"

class Y4mSourceVideo : public SourceVideo {
public:
    // Counts the frames of `reader` (which must be a regular file, so that
    // any frame can be read again).  Throws MediaError for a truncated file
    // or one too long for the editor's frame numbers.
    explicit Y4mSourceVideo(Y4mReader& reader);

    int frame_count() override { return frame_count_; }
    int width() override { return reader_.format().width; }
    int height() override { return reader_.format().height; }
    // Picture of frame n; null past the end, and null after a read error,
    // which failed() and error() then report.  Never throws: the host calls
    // this from inside the filter's callbacks.
    const PIXEL_YC* frame(int n) override;

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Frames read from the file so far (a frame read again counts again).
    std::int64_t frames_read() const { return frames_read_; }

private:
    Y4mReader& reader_;
    int frame_count_ = 0;
    int loaded_frame_ = -1;             // frame held in picture_, -1 for none
    std::vector<std::uint8_t> samples_;  // one frame as stored in the file
    std::vector<PIXEL_YC> picture_;     // the same, converted
    std::string error_;                 // first read error, one line naming the file
    std::int64_t frames_read_ = 0;
};
