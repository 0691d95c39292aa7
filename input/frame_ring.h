// The frames of a video file as planes of the editor's values, loaded on
// demand by a FrameLoader and read ahead on a thread of their own.
//
// With read-ahead, the reader thread loads the frames after the newest one
// asked for while the filter works, into a ring that also keeps the frames
// just behind it.  The filter asks for a frame again when it outputs it, some
// ten frames after it first measured it: either the ring keeps that many
// frames behind (a source that reads a frame again at a cost: a decoder), or
// a second, small ring follows those requests, its frames read again by the
// reader thread ahead of them (a source that reads any frame cheaply).
// Without that second ring, a frame behind the ring is loaded on the asking
// thread by a second loader, into side slots, one per place of a window of
// frames.  Memory stays bounded by the rings, whatever the length of the
// file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor_api/host_types.h"
#include "input/source_video.h"
#include "media/interrupt.h"
#include "media/large_buffer.h"
#include "media/planar_format.h"
#include "media/yc_planes.h"

// Frames a read-ahead ring keeps: `ahead` after the newest frame asked for
// and `behind` before it; and, with `trail`, that many frames from the first
// one asked for behind those, read by the reader thread too.
// With `in_order`, the reader reads the frames of the ring's range it does not
// hold lowest first, those the host waits for too: for a loader that goes
// forward cheaply and back only at a cost (a decoder, which starts again from
// a key frame), a frame skipped on the way to one asked for would cost a
// restart when the filter asks for it after all.
struct ReadAhead {
    int ahead = 0;  // 0: no read-ahead, every frame is read when asked for
    int behind = 0;
    int trail = 0;  // 0: frames behind are read on the asking thread; else at least PLANES_WINDOW_MAX
    bool in_order = false;
};

// Where a loader puts a frame: planes of layout.width x layout.height luma
// values and plane_width(1) x plane_height(1) chroma values (none for
// monochrome), rows without padding.
struct FramePlanes {
    PlanarFormat layout;
    std::int16_t* y = nullptr;
    std::int16_t* cb = nullptr;
    std::int16_t* cr = nullptr;
};

class FrameLoader {
public:
    virtual ~FrameLoader() = default;
    // Fills `out` with frame n.  Throws MediaError (or any exception) when
    // the frame cannot be read; the ring keeps the message for that frame.
    virtual void load(int n, const FramePlanes& out) = 0;
};

// Frames of planes a ring with `read_ahead` holds at most (its rings and,
// without a trailing ring, the side slots), and their bytes for `layout`.
int frame_ring_slots(ReadAhead read_ahead);
std::size_t frame_ring_bytes(const PlanarFormat& layout, ReadAhead read_ahead);

class FrameRing {
public:
    // `ahead` loads on the reader thread (for both rings), `on_demand` on the
    // thread that asks; both must outlive the ring.  `name` is the file, for
    // messages.
    FrameRing(const PlanarFormat& layout, int frame_count, ReadAhead read_ahead, FrameLoader& ahead,
              FrameLoader& on_demand, std::string name);
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    int frame_count() const { return frame_count_; }
    // Planes of frame n; null past the end, and null after a read error,
    // which failed() and error() then report.  Valid until the next call of
    // planes() or picture().  Never throws: the host calls these from inside
    // the filter's callbacks.  A frame read ahead whose read failed reports
    // its error only when it is asked for.  A wait for the reader ends at an
    // interrupt, which is then the error.
    const YcPlanes* planes(int n);
    // The planes of frames first .. first + count - 1 (count at most
    // PLANES_WINDOW_MAX), valid together until the next call of window(),
    // planes() or picture(); out[i] is null outside the video or for a frame
    // that cannot be read.  Frames of the ring come from it (the ring moves
    // on to the last of them first); frames behind it from the trailing ring
    // (which moves on to the first of them) or the side slots.
    void window(int first, int count, const YcPlanes** out);
    // The same picture interleaved (row stride = width); valid until the
    // next call of picture(), window() or planes().
    const PIXEL_YC* picture(int n);

    // Starts the range again at the next frame asked for (the reader reads
    // from frame 0 until then): after a look ahead that the frames asked for
    // next lie far behind.
    void restart_reading();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    // One loaded frame.
    struct Slot {
        int frame = -1;      // frame held or being read; -1 for none
        bool ready = false;  // read (or failed: error set)
        std::string error;   // the read error of this frame
        FramePlanes target;  // its planes in storage_
        YcPlanes view;
    };

    // A frame for the reader to load and where.
    struct Task {
        int frame = -1;  // -1: nothing to load
        Slot* slot = nullptr;
    };

    void give_storage();
    void load(int n, Slot& slot, FrameLoader& loader);
    std::string out_of_memory_message(int n) const;
    const YcPlanes* answer(Slot& slot);
    void window_from_ring(int first, int count, const YcPlanes** out);
    void window_from_side_slots(const int* frames, int count, const YcPlanes** out);
    Slot& ring_slot(int n) { return ring_[static_cast<std::size_t>(n) % ring_.size()]; }
    Slot& trail_slot(int n) { return trail_[static_cast<std::size_t>(n) % trail_.size()]; }
    bool holds(const Slot& slot, int n) const { return slot.frame == n; }
    int first_kept() const { return newest_ - read_ahead_.behind; }
    bool in_trail(int n) const;
    Task next_to_read();
    void reader_loop();

    PlanarFormat layout_;
    int frame_count_ = 0;
    ReadAhead read_ahead_;
    FrameLoader& ahead_;
    FrameLoader& on_demand_;
    std::string name_;

    LargeBuffer<std::int16_t> storage_;  // the planes of every slot, one frame after another
    // Frames loaded when asked for: without a ring, or behind it without a
    // trailing ring (they have planes only then).
    Slot side_[PLANES_WINDOW_MAX];

    // Read-ahead ring: frame k in slot k % size, frames from newest_ - behind
    // to newest_ + ahead.
    std::vector<Slot> ring_;
    std::mutex ring_mutex_;                // guards the slots' frame and ready and the fields below
    std::condition_variable reader_wake_;  // more to read, or stop
    std::condition_variable frame_done_;   // a slot became ready
    int newest_ = -1;                      // highest frame asked for
    int wanted_ = -1;                      // frame the host waits for, -1 for none
    // Trailing ring: frame k in slot k % size, frames from trail_first_ on
    // that lie behind the ring.
    std::vector<Slot> trail_;
    int trail_first_ = -1;
    bool stop_ = false;
    InterruptibleThread reader_thread_;

    int picture_frame_ = -1;         // frame held in picture_, -1 for none
    std::vector<PIXEL_YC> picture_;  // picture() as PIXEL_YC
    std::string error_;              // first read error, one line naming the file
};
