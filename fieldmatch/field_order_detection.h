// The field order "自動" matches by: given by the user, else what the file
// says (only a top-first or bottom-first order is taken: many files call
// telecined video progressive), else found from the first frames of the clip.
//
// Detection matches the frames after the first with either field kept, until
// DETECTION_MOVING_FRAMES frames that move have been seen or
// DETECTION_FRAME_LIMIT frames looked at.  A clip whose frames all pair
// with their own fields and never comb is progressive and left alone.
// Otherwise the order with fewer faults wins (frames left combed, and frames
// whose fields' repetitions point at a weave that combs: 3:2 pulldown pairs
// as well with either field kept, but its repetitions fall as they should
// only with the first field kept), then the one that leaves less combing,
// the top field first on a tie.  Interlaced video (most moving frames comb
// with every weave under either order) is told by time instead: the field
// that comes first is the one whose weave with the other field of the frame
// before combs less than its weave with that of the frame after, the
// nearer field in time having moved less.  A clip still throughout says
// nothing: its frames are matched top field first.
#pragma once

#include <functional>

#include "fieldmatch/field_match.h"
#include "input/source_video.h"

constexpr int DETECTION_MOVING_FRAMES = 24;
constexpr int DETECTION_FRAME_LIMIT = 100;

// Where the order in use came from.
enum class FieldOrderOrigin { user, file, detected, assumed };

struct FieldOrderChoice {
    FieldOrder order = FieldOrder::top_first;  // top_first, bottom_first, or progressive (left alone)
    FieldOrderOrigin origin = FieldOrderOrigin::assumed;
};

// The neighbours of frame n a picture is made from (frame n always is).
struct TrioWanted {
    bool previous = true;
    bool next = true;
};

// Frame n and the neighbours wanted (those not wanted may be there or not);
// false when frame n cannot be had.
using FrameTrioSource = std::function<bool(int n, FrameTrio& trio, TrioWanted wanted)>;

FieldOrderChoice detect_field_order(int frame_count, const FrameTrioSource& source);

// user (top_first or bottom_first, else ignored), then the file's order,
// then detection.
FieldOrderChoice choose_field_order(FieldOrder user, FieldOrder file, int frame_count, const FrameTrioSource& source);

// "top field first (from the file)" and the like, for messages.
const char* field_order_text(FieldOrder order);
const char* field_order_origin_text(FieldOrderOrigin origin);
