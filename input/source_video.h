// Where the in-memory editor host gets its source frames from.
#pragma once

#include <vector>

#include "editor_api/host_types.h"
#include "media/yc_planes.h"

// What a video file says about its fields.  Many files say "progressive"
// of telecined video, so only the order is taken as given; whether the
// pictures are combed is for the interlace remover to find out.
enum class FieldOrder {
    unknown,       // not said: found from the pictures
    progressive,   // said progressive (which telecined video may still be)
    top_first,     // the top field is the earlier one
    bottom_first,  // the bottom field is the earlier one
};

// A video the host can open.  Pictures are width() x height() PIXEL_YC,
// row after row with no padding (row stride = width()).
struct SourceVideo {
    virtual ~SourceVideo() = default;
    virtual int frame_count() = 0;
    virtual int width() = 0;
    virtual int height() = 0;
    // Picture of frame n; null past the end or when it cannot be read.  The
    // pointer stays valid until the next call of frame().
    virtual const PIXEL_YC* frame(int n) = 0;
    // The same picture as planes (width() x height()), for sources that hold
    // it in that form; null when the source has no planes (the host then
    // uses frame()) or no frame n.  Valid until the next call of planes(),
    // planes_window() or frame().
    virtual const YcPlanes* planes(int /*n*/) { return nullptr; }
    // The planes of the frames first .. first + count - 1 (count at most
    // PLANES_WINDOW_MAX), all valid together until the next call of planes(),
    // planes_window() or frame(): what a field matcher needs of a frame and
    // its neighbours.  out[i] is frame first + i, null outside the video or
    // when that frame cannot be read.  False (out untouched) when the source
    // has no planes; the host then makes the pictures from frame().  A source
    // that offers planes() should offer this too.
    virtual bool planes_window(int /*first*/, int /*count*/, const YcPlanes** /*out*/) { return false; }
    // What the file says about its fields.
    virtual FieldOrder field_order() { return FieldOrder::unknown; }
    // The frames asked for so far are done with (the field order detection
    // looked ahead, and the filter starts again from the start): a source
    // that reads ahead reads from the next frame asked for, rather than
    // keeping its place further on.
    virtual void restart_reading() {}
};

// Frames one planes_window() call may ask for.
constexpr int PLANES_WINDOW_MAX = 3;

// Every frame held in memory; for tests and small clips.
class InMemoryVideo : public SourceVideo {
public:
    InMemoryVideo(int width, int height) : width_(width), height_(height) {}

    // Appends a frame of width x height pixels and returns its number.
    int add_frame(std::vector<PIXEL_YC> picture) {
        frames_.push_back(std::move(picture));
        return static_cast<int>(frames_.size()) - 1;
    }
    // Appends a frame whose every pixel is (y, cb, cr).
    int add_flat_frame(short y, short cb = 0, short cr = 0) {
        return add_frame(std::vector<PIXEL_YC>(static_cast<std::size_t>(pixel_count()), PIXEL_YC{y, cb, cr}));
    }
    std::vector<PIXEL_YC>& picture(int n) { return frames_.at(static_cast<std::size_t>(n)); }

    int frame_count() override { return static_cast<int>(frames_.size()); }
    int width() override { return width_; }
    int height() override { return height_; }
    const PIXEL_YC* frame(int n) override {
        if (n < 0 || n >= frame_count()) return nullptr;
        const std::vector<PIXEL_YC>& p = frames_[static_cast<std::size_t>(n)];
        return static_cast<long long>(p.size()) >= pixel_count() ? p.data() : nullptr;
    }

private:
    long long pixel_count() const { return width_ > 0 && height_ > 0 ? static_cast<long long>(width_) * height_ : 0; }

    int width_;
    int height_;
    std::vector<std::vector<PIXEL_YC>> frames_;
};
