// Decodes the pictures of an indexed video stream in display order, forward
// from a key frame.  A picture far ahead, or behind the last one decoded, is
// reached by a seek to the key frame before it (by byte position in
// containers whose clocks may jump, such as transport streams, else by time)
// and decoding forward from there.
//
// Every packet sent to the decoder carries its number in the index as its
// time stamp, so each decoded picture is known by the packet it came from,
// whatever the file's clock says.  A picture the decoder does not deliver is
// "missed": its place shows the picture decoded before it.  Pictures a
// damaged stream makes the decoder deliver a little out of order are put
// back in order.  In a run the index numbers in the decoder's order, the
// pictures are numbered as they come out of the decoder.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "input/libav_input.h"
#include "input/video_index.h"

class PictureDecoder {
public:
    // Opens `path` again for decoding with `threads` decoder threads (0: as
    // many as the library chooses).  Throws MediaError naming `name`.
    PictureDecoder(const std::string& path, const std::string& name, const VideoIndex& index, int threads);

    // Picture c (display order, 0 <= c < picture_count) as decoded.  When c
    // did not decode, `missed` is set and the answer is the last picture
    // decoded before it, or null when nothing before it decodes.  The frame
    // stays valid until the next call.  Throws MediaError when decoding
    // cannot go on (memory, a decoder that cannot be restarted).
    const AVFrame* picture(int c, bool& missed);

    // The first picture that decodes, and its number; null when nothing
    // does.  Decoding goes on from there.
    const AVFrame* first_picture(int& number);

    // Container seeks made so far (the start not counted).
    int seeks() const { return seeks_.load(); }

    // Whether the stream ended before the last packet the index read: the
    // file was cut short (or could no longer be read) since it was indexed.
    bool cut_short() const { return cut_short_; }

private:
    struct Held {
        AvFrame frame;
        int picture = -1;  // -1: none
    };

    void open_input();
    void open_decoder();
    bool needs_start(int c) const;
    void start_at(int key);
    bool seek_input(int key);
    void advance_to(int c);
    bool pull(Held& into);
    int picture_of_packet(int d);
    void keep_pending(Held picture);
    bool feed();
    int take_packet();

    std::string path_;
    std::string name_;
    const VideoIndex& index_;
    int threads_;
    VideoInput input_;
    bool input_fresh_ = false;  // opened and nothing read yet
    bool byte_seeks_ = false;   // the container is sought by byte position
    AvCodecContext codec_;
    AvPacket packet_;
    AvFrame received_;

    bool started_ = false;       // decoding has started once
    int key_ = -1;               // key frame decoding started from; -1 before the first start
    int seek_key_ = -1;          // key frame the container was last sought to
    int awaiting_ = -1;          // number of the packet decoding starts with; -1 once it is sent
    int next_packet_ = 0;        // number expected of the next packet read
    bool sent_end_ = false;      // the end of the stream was sent to the decoder
    bool ended_ = false;         // the decoder has given everything
    bool cut_short_ = false;     // see cut_short()
    int floor_ = 0;              // pictures before the key frame's, not taken after a start
    int counted_run_ = -1;       // the decoder-ordered run whose pictures are being counted
    int counted_ = 0;            // pictures of it delivered so far
    Held held_;                  // the last picture taken at or before the one asked for
    std::vector<Held> pending_;  // pictures decoded after it, in the order of their numbers
    std::atomic<int> seeks_{0};
};
