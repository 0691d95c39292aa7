// Any output with a timecode file beside it: timecode format v2, the
// "# timecode format v2" line and then the time of every output frame in
// milliseconds, one a line, for those who put the video into a container by
// hand.  The file appears with the output, only complete.
#pragma once

#include <memory>
#include <string>

#include "media/output_file.h"
#include "media/output_timing.h"
#include "media/video_output.h"

class TimecodedOutput : public VideoOutput {
public:
    // Throws MediaError when `path` cannot be created.
    TimecodedOutput(std::unique_ptr<VideoOutput> output, const std::string& path, const OutputTiming& timing);

    std::uint8_t* take() override { return output_->take(); }
    void submit() override;
    void finish(const std::function<void()>& while_waiting = {}) override;
    std::int64_t frames_done() const override { return output_->frames_done(); }
    std::vector<std::string> notes() const override { return output_->notes(); }

private:
    void write_lines();

    std::unique_ptr<VideoOutput> output_;
    OutputFile file_;
    OutputTiming timing_;
    std::int64_t frames_ = 0;
    std::string lines_;  // not written yet
};
