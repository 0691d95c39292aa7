// How far the session's sources read ahead of the filter and how far back
// they keep frames, from the way the filter asks for pictures while saving.
//
// Saving frame f, the filter shows it (func_proc) and so asks "自動" for its
// picture again, which the field matcher makes from the window of frames
// f - 1 .. f + 1.  By then the filter has decided up to PROC_LOOK_AHEAD frames
// past the frame shown before (at most f - 1), and analysed the group holding
// that frame: measured the frames from the group's first (at most that frame)
// to GROUP_ANALYSIS_PAIRS after it, each matched from the window around it.
// The newest frame asked for is then at most
// (f - 1) + PROC_LOOK_AHEAD + GROUP_ANALYSIS_PAIRS + 1.
#pragma once

#include "decide/group_decision.h"
#include "input/frame_ring.h"
#include "plugin/callbacks.h"

// Frames of the field matcher's window on either side of its frame.
constexpr int MATCH_NEIGHBOURS = (PLANES_WINDOW_MAX - 1) / 2;

// How far the newest frame asked for lies at most past the first frame of
// the window the filter comes back for (f - 1).
constexpr int FILTER_COMES_BACK = PROC_LOOK_AHEAD + GROUP_ANALYSIS_PAIRS + MATCH_NEIGHBOURS;

// A recording: a frame is read again only by decoding from the key frame
// before it, so the ring keeps every frame the filter comes back for; it
// reads ahead the frames the next group's analysis adds, with the window's
// neighbour of the last; and it reads in order, so that the decoder goes on
// rather than starting again for a frame it passed on its way.
constexpr ReadAhead RECORDING_READ_AHEAD{GROUP_FRAMES + 1, FILTER_COMES_BACK, 0, true};

// A Y4M file: any frame is read again cheaply, so the ring keeps only the
// window ending at the newest frame and reads one ahead, while a trailing
// ring of one window follows the frames the filter comes back for.  The field
// matcher comes back for a frame with only the neighbour it wove it with (if
// any): the rest of the window is read ahead.
constexpr ReadAhead Y4M_READ_AHEAD{1, PLANES_WINDOW_MAX - 1, PLANES_WINDOW_MAX};

static_assert(RECORDING_READ_AHEAD.behind >= FILTER_COMES_BACK, "the ring keeps what the filter comes back for");
static_assert(Y4M_READ_AHEAD.behind >= PLANES_WINDOW_MAX - 1 && Y4M_READ_AHEAD.trail >= PLANES_WINDOW_MAX,
              "the rings hold a whole window");
