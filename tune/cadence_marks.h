// Drop marks that keep the film's cadence where the filter's rules drop the
// wrong copy: in a group of five that shows more than one repeat (drawings
// held over several film frames, stills, fades to black), the rules take the
// repeat their cycle memory points at, and at the start of a clip, or after
// a stretch they could not follow, that memory points nowhere.
//
// The pulldown puts the repeat of every group at the same position along a
// stretch of film.  That position (the phase: the position in the group of
// the frame that repeats the frame before it) is read from the groups that
// show it, looking forward as well as back: a group with one repeat shows it
// clearly; a group with several shows it when one of its repeats is closer
// than the others by MARGIN_DB (a telecine repeat shows one film frame
// twice, a held drawing shows two film frames with their own grain).  A
// lone group whose phase both its neighbouring stretches contradict is taken
// for a misreading.  A stretch runs from its first to its last group that
// shows its phase; groups before the first stretch take the first one's
// phase, groups after the last the last one's; groups between two stretches
// of different phases (where the cut is) take none.
//
// A group of several repeats is marked when the stretch's phase is one of
// them and the filter drops a frame that shows another picture than the
// phase frame: the mark goes on the phase frame, which the filter then drops
// before its own choice.  Groups with one repeat, with none, and groups the
// user marked are never marked.
#pragma once

#include <string>
#include <vector>

// What one decision of the filter on a range says, frames and pairs counted
// from the range's first frame (pair i joins frames i and i + 1).
struct CadenceView {
    std::vector<double> db;                // pairs inside the range
    std::vector<unsigned char> repeat;     // per pair: the filter's flags call it a repeat
    std::vector<unsigned char> keep;       // per frame: the filter keeps it
    std::vector<unsigned char> user_mark;  // per frame: the user's drop mark
};

struct CadenceStretch {
    int first_group = 0, last_group = 0;  // groups of five of the range
    int phase = 0;                        // 0 .. 4
    int clear_groups = 0;                 // with one repeat, at the phase
    int closest_groups = 0;               // with several, the phase's the closest
    int marked_groups = 0;
};

struct CadenceMarks {
    std::vector<int> frames;  // of the range, increasing
    std::vector<CadenceStretch> stretches;
    int ambiguous_groups = 0;  // with more than one repeat
};

constexpr double CADENCE_MARGIN_DB = 2.0;

// The marks one decision calls for.
CadenceMarks propose_cadence_marks(const CadenceView& view);

// Where the filter's measures cannot see a change (a small object moving
// over a still picture changes the whole picture's mean less than the noise
// of compression does, and a cut into video may follow held drawings),
// a measure of where the picture changes most can: per pair (i, i + 1) of
// the range, that change (negative: not measured) and the level of the
// noise about it.
struct PairLook {
    double change = -1;
    double noise = 0;
};

// A change stands out from a copy when it is this many times the copy's.
constexpr double COPY_STANDOUT = 3.0;

// The marks that move a drop off a picture shown once onto a copy: in every
// group of five where the filter drops a frame that differs from both its
// neighbours (above the noise, and COPY_STANDOUT times the copy's change)
// while another pair of the group (or the pair into it) is a copy at the
// level of the noise, a mark on the later frame of the closest such pair
// inside the group.  Groups with a mark (`marked`, per frame) and groups that
// drop no frame or several are left alone.
std::vector<int> copy_drop_marks(const std::vector<PairLook>& pairs, const std::vector<unsigned char>& keep,
                                 const std::vector<unsigned char>& marked);

// "12", "40-44": frames (increasing) as the items of a --drop-mark list.
std::vector<std::string> frame_list_items(const std::vector<int>& frames);
// The items joined by commas; empty for no frames.
std::string frame_list_text(const std::vector<int>& frames);
