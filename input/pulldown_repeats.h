// The frames that soft pulldown repeats, as the stream's own flags say.
//
// A frame paired from the fields of coded pictures (input/field_pairing.h)
// shows the film picture of its first field in time: the field matcher keeps
// that field and finds the other one of its picture beside it.  A frame
// whose kept field comes from the same coded picture as the kept field of
// the frame before shows that picture again: dropping it loses nothing.
//
// The flags are trusted only as far as they keep the cadence of film made
// into 30 frames: repeats at least REPEAT_SPACING frames apart, so that no
// group of five frames, wherever the groups start, holds two of them.
// Repeats nearer to each other (broken or irregular flags, or video that is
// not film) are left to the pictures and counted.
#pragma once

#include <vector>

#include "input/field_pairing.h"

constexpr int REPEAT_SPACING = 5;

struct PulldownRepeats {
    std::vector<int> frames;   // repeats to drop, ascending
    int left_to_pictures = 0;  // repeats too near to another one
};

// kept_parity: 0 when the top field is the first in time, 1 the bottom.
PulldownRepeats pulldown_repeats(const std::vector<FramePictures>& frames, int kept_parity);
