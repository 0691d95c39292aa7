// What the filter decided of every frame of the recording, kept by the
// review for its page: the records the decision log prints, read from the
// filter's caches while a save decides the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "host/editor_host.h"

struct FrameRecord {
    bool decided = false;
    bool keep = true;
    bool has_measures = false;
    float mse_db = 0;         // of the pair (frame, frame + 1); -999 for identical pictures
    float ssim = 0;           // smallest block SSIM of the same pair
    std::int8_t change = -1;  // 1 frame + 1 is a new picture, 0 a repeat, -1 unknown
    bool group_drop = false;  // the group's analysis dropped it
    bool panic = false;       // dropped by the fallback of a group without a repeat
    bool user_mark = false;   // a drop mark of the user or of the stream's flags
    char match = 0;           // "自動"'s match: c, p, n, r (rebuilt), 0 none
};

// The records of a group, taken when the save decides its first frame.
struct GroupRecord {
    bool decided = false;
    bool without_repeat = false;
};

// The records of `frame`, the `saveno`-th of the running save, now.
FrameRecord record_of(int frame, int saveno, bool keep, const EditorHost& host);
