// What an edits file says beyond drop marks and settings: stretches the user
// made film or video (for --vfr's schedule) and the field match chosen for a
// frame (for "自動").
#pragma once

#include <string>

enum class ForcedKind { film, video };

// Frames first..last, both included, made film or video whatever the
// filter's analysis finds in their groups.
struct ForcedSpan {
    int first = 0;
    int last = 0;
    ForcedKind kind = ForcedKind::film;
    std::string where;  // the file and line, for messages
};

// The field match of one frame: 'c', 'p', 'n', or 'r' to rebuild it from
// its kept field.
struct MatchChoice {
    int frame = 0;
    char letter = 'c';
    std::string where;
};
