// A video file of any container and codec FFmpeg's libraries read, as the
// editor host's video: transport and program streams from TV and DVD, MKV,
// MP4 with H.264 or HEVC, and so on.
//
// Opening reads every packet of the video stream once without decoding
// (input/video_index.h), so the exact frame count is known before the first
// frame is asked for.  Frames are then decoded on a thread of their own into
// the bounded read-ahead ring of planes (input/frame_ring.h); a frame behind
// the ring is decoded again by a second decoder on the asking thread.  Memory
// stays bounded whatever the length of the file, and nothing is written to
// disk.
//
// A frame whose picture does not decode shows the picture decoded before it
// (the first picture that decodes, for frames before it); the frame count
// stays as indexed and undecoded_warning() names those frames.
#pragma once

#include <atomic>
#include <cstdint>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "input/frame_ring.h"
#include "input/frame_runs.h"
#include "input/picture_converter.h"
#include "input/picture_decoder.h"
#include "input/pulldown_repeats.h"
#include "input/source_video.h"
#include "input/video_index.h"
#include "input/video_timing.h"

struct LibavOptions {
    ReadAhead read_ahead;
    // Threads of each decoder; 0: the library's choice.  One by default: the
    // concealment of a damaged picture depends on the timing of the threads,
    // and the filter's decisions must not.
    int decoder_threads = 1;
    // Called now and then while the file is indexed; it may throw to stop.
    std::function<void()> poll;
    // Called with the pictures' layout once the first picture is decoded,
    // before any frame is read into memory; it may throw to refuse the file.
    std::function<void(const PlanarFormat&)> accept_layout;
};

class LibavSourceVideo : public SourceVideo {
public:
    // Opens `path`; `name` is the file as the user gave it, for messages
    // (default: path).  Throws MediaError, one line naming the file: it
    // cannot be read, has no video stream, no decoder for its video, or
    // nothing in its video decodes.
    explicit LibavSourceVideo(const std::string& path, LibavOptions options = {}, std::string name = "");
    ~LibavSourceVideo() override;
    LibavSourceVideo(const LibavSourceVideo&) = delete;
    LibavSourceVideo& operator=(const LibavSourceVideo&) = delete;

    int frame_count() override { return ring_->frame_count(); }
    int width() override { return layout_.width; }
    int height() override { return layout_.height; }
    // Never throw: the host calls these from inside the filter's callbacks.
    const PIXEL_YC* frame(int n) override { return ring_->picture(n); }
    const YcPlanes* planes(int n) override { return ring_->planes(n); }
    bool planes_window(int first, int count, const YcPlanes** out) override {
        ring_->window(first, count, out);
        return true;
    }
    // The decoder's word on the first picture (or the container's), or, for
    // soft pulldown, the order of the fields as they are paired.
    FieldOrder field_order() override { return field_order_; }
    void restart_reading() override { ring_->restart_reading(); }

    bool failed() const { return ring_->failed(); }
    const std::string& error() const { return ring_->error(); }

    const PlanarFormat& layout() const { return layout_; }
    const VideoTiming& timing() const { return index_->timing(); }
    // Pixel aspect ratio as the file gives it; 0:0 when unknown.
    int aspect_num() const { return aspect_num_; }
    int aspect_den() const { return aspect_den_; }
    // What the first picture says of its samples.
    bool full_range() const { return full_range_; }
    AVChromaLocation chroma_location() const { return chroma_location_; }
    // "pixel format nv12 read as 8-bit 4:2:0" when pictures are converted;
    // empty when they are read as they are.
    const std::string& conversion() const { return conversion_; }
    // True when frames are pairs of fields of soft-telecined pictures.
    bool fields_paired() const { return index_->fields_paired(); }
    // The frames soft pulldown repeats, by the stream's flags (none when the
    // frames are not paired from fields), for the field matcher keeping the
    // top (kept_parity 0) or the bottom field.
    PulldownRepeats flagged_repeats(int kept_parity) const {
        return pulldown_repeats(index_->paired_frames(), kept_parity);
    }
    // "frames 12-13, 40 did not decode ..." once any frame asked for did
    // not decode; empty otherwise.
    std::string undecoded_warning() const;
    // Frames asked for so far whose picture did not decode.
    int undecoded_count() const;
    // "frame 29 was damaged; its picture is partly concealed" once a frame
    // asked for decoded with parts the decoder concealed; empty otherwise.
    std::string concealed_warning() const;
    // "frames 30-59 have pictures of 352x288; they are scaled to the video's
    // 320x240" once a frame asked for came from a picture of another size
    // than the first (the stream changed its size); empty otherwise.
    std::string resized_warning() const;
    // Seeks the decoders made so far, for tests.
    int seeks() const { return ahead_.seeks() + on_demand_.seeks(); }

private:
    class Loader : public FrameLoader {
    public:
        Loader(LibavSourceVideo& video, int threads, bool with_team)
            : video_(video), threads_(threads), with_team_(with_team) {}
        void load(int n, const FramePlanes& out) override;
        PictureDecoder& decoder();
        int seeks() const { return decoder_ ? decoder_->seeks() : 0; }

    private:
        const AVFrame& picture(int c, int n);

        LibavSourceVideo& video_;
        int threads_;
        bool with_team_;
        std::unique_ptr<PictureDecoder> decoder_;  // opened when first needed
        std::unique_ptr<PictureConverter> converter_;
    };

    // How runs_note() words a note of one frame and of several.
    struct Wording {
        std::string one, one_then, many, many_then;
    };
    std::string runs_note(const FrameRuns& frames, const Wording& wording) const;
    void open_first_picture();

    std::string path_;
    std::string name_;
    std::unique_ptr<VideoIndex> index_;
    PlanarFormat layout_;
    FieldOrder field_order_ = FieldOrder::unknown;
    int aspect_num_ = 0, aspect_den_ = 0;
    bool full_range_ = false;
    AVChromaLocation chroma_location_ = AVCHROMA_LOC_UNSPECIFIED;
    std::string conversion_;
    AvFrame first_picture_;  // shown for frames before any picture decodes

    FrameRuns undecoded_;                       // frames that did not decode
    FrameRuns concealed_;                       // frames decoded in part, the rest concealed
    FrameRuns resized_;                         // frames from pictures of another size than the first
    std::atomic<std::uint64_t> other_size_{0};  // the first other size seen: width << 32 | height

    Loader ahead_;
    Loader on_demand_;
    std::unique_ptr<FrameRing> ring_;  // last: stopped before the loaders go
};
