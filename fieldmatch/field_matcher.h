// "自動" as a field matcher over one video: the field order is chosen once
// (fieldmatch/field_order_detection.h), each frame is matched (fieldmatch/field_match.h)
// and its match is remembered, one byte a frame, for the decision log and so
// that a frame asked for again is woven without being measured again.  A
// rebuilt frame also needs the area rebuilt: those of the last
// REBUILT_FRAMES_KEPT rebuilt frames are kept (the filter asks for a frame
// when it measures it and again, a few dozen frames later at most, when it
// shows it).  The match remembered of the frame CADENCE_PERIOD before settles
// a close call (fieldmatch/match_decision.h); the filter asks for frames in order,
// so that frame has been matched, except at the start of a run or after a
// jump.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "fieldmatch/field_order_detection.h"

constexpr std::size_t REBUILT_FRAMES_KEPT = 64;

class FieldMatcher {
public:
    // `user` is the order given on the command line (top_first or
    // bottom_first), or anything else to take the file's or detect it.
    explicit FieldMatcher(FieldOrder user = FieldOrder::unknown) : user_(user) {}

    // Forgets the video's order and matches.
    void reset();

    // Writes the picture of frame n, trio.w x trio.h, into dst (row stride
    // dst_stride).  `file` is what the video says of its fields.  False when
    // the source cannot give frame n.
    bool make_picture(int n, int frame_count, FieldOrder file, const FrameTrioSource& source, PIXEL_YC* dst,
                      int dst_stride);
    // Chooses the field order now, when it is not chosen yet (make_picture()
    // does it otherwise); true when it was chosen by this call.
    bool choose_order(int frame_count, FieldOrder file, const FrameTrioSource& source);

    // 'c', 'p' or 'n' for a frame woven with the other field of the frame
    // itself, the one before or the one after; 'r' where the weave combed and
    // was rebuilt; 0 for a frame not made.
    char match_letter(int n) const;

    std::optional<FieldOrderChoice> order() const { return order_; }

    // The user's match for frame n, used instead of the measured one: 'c',
    // 'p' or 'n' to weave, MATCH_REBUILT to rebuild the frame from its kept
    // field wherever it moves; 0 takes the measured one again.  Frames made
    // before keep their picture until they are made again.
    void choose_match(int n, char letter);

private:
    struct RebuiltFrame {
        int n, w, h;
        MatchResult result;
    };

    void remember(int n, int frame_count, char letter);
    TrioWanted wanted_frames(char known) const;
    MatchResult match_of(int n, char known, const FrameTrio& trio, int kept_parity);
    std::optional<FieldMatch> stretch_match(int n) const;

    FieldOrder user_;
    std::optional<FieldOrderChoice> order_;
    std::vector<char> letters_;         // by frame
    std::deque<RebuiltFrame> rebuilt_;  // the latest last
    std::map<int, char> chosen_;        // the user's matches
};

constexpr char MATCH_REBUILT = 'r';
