// The index of a video stream, made by reading its packets once without
// decoding them: which packets are shown, in which order, and so the exact
// number of frames before the first one is decoded, and the key frames a
// decoder can start from.  A frame is known by its place here, never by a
// timestamp: recordings repeat and jump their clocks.
//
// Packets before the first key frame cannot be decoded and are left out, and
// so are the pictures shown before that key frame which refer to pictures
// before it (the open GOP at the cut of a recording) and packets the
// container marks to be dropped.  Pictures are put in display order within
// each run of packets from one key frame to the next, by their presentation
// times; runs keep the order of the file.  Where the times of a run cannot
// tell its order (two alike, or one so far behind the packets before it that
// no decoder reorders that far: a clock that stalls or runs backward), its
// pictures are numbered in the order the decoder delivers them, as FFmpeg's
// command shows them.  For MPEG-2 the fields each
// picture shows are read from its headers, and where pictures repeat fields
// (soft pulldown) the frames are the pairs of fields as displayed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/field_pairing.h"
#include "input/libav_input.h"
#include "input/source_video.h"
#include "input/video_timing.h"

// One video packet, in the order of the file, from the first key frame on.
struct IndexedPacket {
    std::int64_t pos = -1;              // byte position in the file; -1 when the container does not say
    std::int64_t pts = AV_NOPTS_VALUE;  // presentation time as read
    std::int32_t picture = -1;          // number of its picture in display order; -1 when not shown
    std::int32_t decoder_run = -1;      // its run among decoder_runs(); -1 when its time tells its place
};

// A run of packets (a key frame and those up to the next) whose pictures are
// numbered in the order the decoder delivers them.
struct DecoderOrderedRun {
    std::int32_t first_picture = 0;
    std::int32_t pictures = 0;
};

// A packet a decoder can start from.
struct KeyFrame {
    std::int32_t packet = 0;                  // its number among the indexed packets
    std::int32_t picture = 0;                 // its picture's number
    std::int64_t timestamp = AV_NOPTS_VALUE;  // the earlier of its decoding and presentation times
};

class VideoIndex {
public:
    // Reads every packet of the input's video stream from where it stands,
    // calling `poll` now and then (it may throw to stop the pass).  Throws
    // MediaError naming `name` when there is no key frame to start decoding
    // from, or more frames than the editor can number.
    VideoIndex(VideoInput& input, const std::string& name, const std::function<void()>& poll = {});

    int frame_count() const { return frame_count_; }
    int picture_count() const { return picture_count_; }
    int packet_count() const { return static_cast<int>(packets_.size()); }
    // The pictures whose fields make frame n (0 <= n < frame_count()).
    FramePictures frame_pictures(int n) const {
        return frames_.empty() ? FramePictures{n, n} : frames_[static_cast<std::size_t>(n)];
    }
    const IndexedPacket& packet(int number) const { return packets_[static_cast<std::size_t>(number)]; }
    // The number of the packet read at `pos` with presentation time `pts`,
    // `expected` when that one fits; -1 when no indexed packet fits.
    int find_packet(std::int64_t pos, std::int64_t pts, int expected) const;

    const std::vector<DecoderOrderedRun>& decoder_runs() const { return decoder_runs_; }
    const std::vector<KeyFrame>& keys() const { return keys_; }
    // The key frame to decode from for picture c: the last one whose picture
    // comes at or before c.
    int key_for_picture(int c) const;

    // The field order of the frames when they are paired from fields, else
    // unknown (the decoder's word then counts).
    FieldOrder paired_field_order() const { return paired_order_; }
    bool fields_paired() const { return !frames_.empty(); }
    // The pictures of every frame when they are paired from fields, else empty.
    const std::vector<FramePictures>& paired_frames() const { return frames_; }
    const VideoTiming& timing() const { return timing_; }
    // Packets before the first key frame, left out.
    int packets_before_key() const { return packets_before_key_; }

private:
    std::vector<IndexedPacket> packets_;
    std::vector<std::int32_t> by_pos_;  // packet numbers in the order of their positions
    std::vector<KeyFrame> keys_;        // in the order of their pictures
    std::vector<DecoderOrderedRun> decoder_runs_;
    std::vector<FramePictures> frames_;  // empty when frame n is picture n
    int picture_count_ = 0;
    int frame_count_ = 0;
    int packets_before_key_ = 0;
    FieldOrder paired_order_ = FieldOrder::unknown;
    VideoTiming timing_;
};
