// Any output with a timecode file beside it, for those who put the video
// into a container by hand.  Format v2: the "# timecode format v2" line and
// then the time of every output frame in milliseconds, one a line.  Format
// v1: "# timecode format v1", "Assume" the output's nominal rate, then a
// "first,last,fps" line for every run of frames at another rate; v1 counts
// from zero, so where the first frame is shown later (sound that starts
// before the picture) a note gives the delay for the muxer.  The file
// appears with the output, only complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/output_file.h"
#include "output/output_timing.h"
#include "output/video_output.h"

class TimecodedOutput : public VideoOutput {
public:
    // Throws MediaError when `path` cannot be created.
    TimecodedOutput(std::unique_ptr<VideoOutput> output, const std::string& path, TimecodeFormat format,
                    const OutputTiming& timing);

    std::uint8_t* take() override { return output_->take(); }
    void submit(std::int64_t time, std::int64_t duration) override;
    void finish(const std::function<void()>& while_waiting = {}) override;
    std::int64_t frames_done() const override { return output_->frames_done(); }
    // A v1 file whose first frame is not at zero, which v1 cannot say, is
    // noted first, with the delay to give the muxer.
    std::vector<std::string> notes() const override;

private:
    void write_lines();
    std::string rate_ranges() const;

    std::unique_ptr<VideoOutput> output_;
    OutputFile file_;
    TimecodeFormat format_;
    OutputTiming timing_;
    std::string path_;
    std::string lines_;                // v2: not written yet
    std::vector<std::int64_t> times_;  // v1: every frame's
};

// The "first,last,fps" lines of timecode format v1 for frames shown at
// `times` (ticks of `tick`), leaving out runs at `assumed` frames per second.
// The last frame lasts as long as the one before it.
std::string timecode_v1_ranges(const std::vector<std::int64_t>& times, AVRational tick, AVRational assumed);
