// A Y4M file as the editor host's video: frames are read and converted to
// the editor's values on demand, so memory does not grow with the length of
// the file.  Pictures are offered as planes (SourceVideo::planes), which the
// host interleaves or deinterlaces straight into its buffers, and as
// PIXEL_YC pictures (frame()).  With read-ahead the frames are read on a
// thread of their own into a bounded ring (input/frame_ring.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "input/frame_ring.h"
#include "input/source_video.h"
#include "input/y4m_reader.h"
#include "media/large_buffer.h"

class Y4mSourceVideo : public SourceVideo {
public:
    // Counts the frames of `reader` (which must be a regular file, so that
    // any frame can be read again).  Throws MediaError for a truncated file
    // or one too long for the editor's frame numbers.
    explicit Y4mSourceVideo(Y4mReader& reader, ReadAhead read_ahead = {});
    ~Y4mSourceVideo() override;
    Y4mSourceVideo(const Y4mSourceVideo&) = delete;
    Y4mSourceVideo& operator=(const Y4mSourceVideo&) = delete;

    int frame_count() override { return ring_->frame_count(); }
    int width() override { return reader_.format().width; }
    int height() override { return reader_.format().height; }
    // Picture of frame n; null past the end, and null after a read error,
    // which failed() and error() then report.  Never throws: the host calls
    // these from inside the filter's callbacks.  A frame read ahead whose
    // read failed reports its error only when it is asked for.
    const PIXEL_YC* frame(int n) override { return ring_->picture(n); }
    const YcPlanes* planes(int n) override { return ring_->planes(n); }
    void restart_reading() override { ring_->restart_reading(); }
    // Frames of the ring are handed out from it; frames behind it are read
    // into slots of their own, one per place in the window.
    bool planes_window(int first, int count, const YcPlanes** out) override {
        ring_->window(first, count, out);
        return true;
    }
    // The header's I tag: t and b give the order, p says progressive.
    FieldOrder field_order() override;

    bool failed() const { return ring_->failed(); }
    const std::string& error() const { return ring_->error(); }
    // Frames read from the file so far (a frame read again counts again).
    std::int64_t frames_read() const { return frames_read_; }

private:
    // Reads frames of the shared reader and converts them; `with_team`
    // converts with the OpenMP team (for the thread that asks).
    class Loader : public FrameLoader {
    public:
        Loader(Y4mSourceVideo& video, bool with_team) : video_(video), with_team_(with_team) {}
        void load(int n, const FramePlanes& out) override;

    private:
        Y4mSourceVideo& video_;
        bool with_team_;
        LargeBuffer<std::uint8_t> samples_;  // one frame as stored in the file
    };

    Y4mReader& reader_;
    std::mutex io_mutex_;  // the reader serves one thread at a time
    std::atomic<std::int64_t> frames_read_{0};
    Loader ahead_{*this, false};
    Loader on_demand_{*this, true};
    std::unique_ptr<FrameRing> ring_;  // last: stopped before the loaders go
};
