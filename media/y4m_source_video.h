// A Y4M file as the editor host's video: frames are read and converted to
// the editor's values on demand, so memory does not grow with the length of
// the file.  Pictures are offered as planes (SourceVideo::planes), which the
// host interleaves or deinterlaces straight into its buffers, and as
// PIXEL_YC pictures (frame()).
//
// With read-ahead, a thread of its own reads and converts the frames after
// the newest one asked for while the filter works, into a ring that also
// keeps the frames just behind it (the filter asks for a frame again when it
// outputs it, some ten frames after it first measured it).  Memory stays
// bounded by the ring, whatever the length of the file.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/y4m_reader.h"
#include "media/large_buffer.h"
#include "media/source_video.h"

// Frames a read-ahead ring keeps: `ahead` after the newest frame asked for
// and `behind` before it.
struct ReadAhead {
    int ahead = 0;  // 0: no read-ahead, every frame is read when asked for
    int behind = 0;
};

class Y4mSourceVideo : public SourceVideo {
public:
    // Counts the frames of `reader` (which must be a regular file, so that
    // any frame can be read again).  Throws MediaError for a truncated file
    // or one too long for the editor's frame numbers.
    explicit Y4mSourceVideo(Y4mReader& reader, ReadAhead read_ahead = {});
    ~Y4mSourceVideo() override;
    Y4mSourceVideo(const Y4mSourceVideo&) = delete;
    Y4mSourceVideo& operator=(const Y4mSourceVideo&) = delete;

    int frame_count() override { return frame_count_; }
    int width() override { return reader_.format().width; }
    int height() override { return reader_.format().height; }
    // Picture of frame n; null past the end, and null after a read error,
    // which failed() and error() then report.  Never throws: the host calls
    // these from inside the filter's callbacks.  A frame read ahead whose
    // read failed reports its error only when it is asked for.
    const PIXEL_YC* frame(int n) override;
    const YcPlanes* planes(int n) override;
    // Frames of the ring are handed out from it; frames behind it are read
    // into slots of their own, one per place in the window.
    bool planes_window(int first, int count, const YcPlanes** out) override;
    // The header's I tag: t and b give the order, p says progressive.
    FieldOrder field_order() override;

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Frames read from the file so far (a frame read again counts again).
    std::int64_t frames_read() const { return frames_read_; }

private:
    // One converted frame.
    struct Slot {
        int frame = -1;      // frame held or being read; -1 for none
        bool ready = false;  // read (or failed: error set)
        std::string error;   // the read error of this frame
        std::int16_t* y = nullptr;  // its planes in storage_
        std::int16_t* cb = nullptr;
        std::int16_t* cr = nullptr;
        YcPlanes view;
    };

    void give_storage();
    void load(int n, Slot& slot, LargeBuffer<std::uint8_t>& samples, bool on_host_thread);
    const YcPlanes* answer(Slot& slot);
    void window_from_ring(int first, int count, const YcPlanes** out);
    void window_from_side_slots(const int* frames, int count, const YcPlanes** out);
    Slot& ring_slot(int n) { return ring_[static_cast<std::size_t>(n) % ring_.size()]; }
    bool holds(const Slot& slot, int n) const { return slot.frame == n; }
    int next_to_read() const;
    void reader_loop();

    Y4mReader& reader_;
    int frame_count_ = 0;
    ReadAhead read_ahead_;

    LargeBuffer<std::int16_t> storage_;      // the planes of every slot, one frame after another
    Slot side_[PLANES_WINDOW_MAX];           // frames read when asked for: without a ring, or behind it
    LargeBuffer<std::uint8_t> samples_;      // one frame as stored in the file, for side_
    std::mutex io_mutex_;                // the reader serves one thread at a time

    // Read-ahead ring: frame k in slot k % size, frames from newest_ - behind
    // to newest_ + ahead.
    std::vector<Slot> ring_;
    std::mutex ring_mutex_;                // guards the slots' frame and ready and the fields below
    std::condition_variable reader_wake_;  // more to read, or stop
    std::condition_variable frame_done_;   // a slot became ready
    int newest_ = -1;                      // highest frame asked for
    int wanted_ = -1;                      // frame the host waits for, -1 for none
    bool stop_ = false;
    std::thread reader_thread_;

    int picture_frame_ = -1;         // frame held in picture_, -1 for none
    std::vector<PIXEL_YC> picture_;  // frame() as PIXEL_YC
    std::string error_;              // first read error, one line naming the file
    std::atomic<std::int64_t> frames_read_{0};
};
