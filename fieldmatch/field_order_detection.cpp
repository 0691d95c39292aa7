#include "fieldmatch/field_order_detection.h"

#include <cstdint>

namespace {

bool is_order(FieldOrder o) { return o == FieldOrder::top_first || o == FieldOrder::bottom_first; }

// What matching with one field kept made of the frames looked at.
struct OrderTally {
    int combed = 0;        // frames whose best weave still combs
    int contradicted = 0;  // frames whose fields' repetitions point at a combing weave
    int borrowed = 0;      // frames that took the other field of a neighbour
    std::uint64_t comb = 0;

    int faults() const { return combed + contradicted; }
};

}  // namespace

FieldOrderChoice detect_field_order(int frame_count, const FrameTrioSource& source) {
    OrderTally tally[2];
    int moving = 0;
    for (int n = 1; n + 1 < frame_count && n <= DETECTION_FRAME_LIMIT && moving < DETECTION_MOVING_FRAMES; ++n) {
        FrameTrio trio;
        if (!source(n, trio, TrioWanted{})) break;
        bool frame_moves = false;
        for (int parity = 0; parity < 2; ++parity) {
            const MatchResult r = match_frame(trio, parity);
            tally[parity].combed += r.rebuilt;
            tally[parity].contradicted += r.cadence_contradicted;
            tally[parity].borrowed += r.match != FieldMatch::current;
            tally[parity].comb += r.comb;
            frame_moves |= r.moving;
        }
        moving += frame_moves;
    }
    if (moving == 0) return FieldOrderChoice{FieldOrder::top_first, FieldOrderOrigin::assumed};
    const bool untouched = tally[0].combed + tally[0].borrowed + tally[1].combed + tally[1].borrowed == 0;
    if (untouched) return FieldOrderChoice{FieldOrder::progressive, FieldOrderOrigin::detected};
    const bool bottom = tally[1].faults() < tally[0].faults() ||
                        (tally[1].faults() == tally[0].faults() && tally[1].comb < tally[0].comb);
    return FieldOrderChoice{bottom ? FieldOrder::bottom_first : FieldOrder::top_first, FieldOrderOrigin::detected};
}

FieldOrderChoice choose_field_order(FieldOrder user, FieldOrder file, int frame_count, const FrameTrioSource& source) {
    if (is_order(user)) return FieldOrderChoice{user, FieldOrderOrigin::user};
    if (is_order(file)) return FieldOrderChoice{file, FieldOrderOrigin::file};
    return detect_field_order(frame_count, source);
}

const char* field_order_text(FieldOrder order) {
    switch (order) {
    case FieldOrder::top_first: return "top field first";
    case FieldOrder::bottom_first: return "bottom field first";
    case FieldOrder::progressive: return "progressive";
    case FieldOrder::unknown: break;
    }
    return "unknown";
}

const char* field_order_origin_text(FieldOrderOrigin origin) {
    switch (origin) {
    case FieldOrderOrigin::user: return "as given";
    case FieldOrderOrigin::file: return "from the file";
    case FieldOrderOrigin::detected: return "detected";
    case FieldOrderOrigin::assumed: break;
    }
    return "assumed: no motion in the first frames";
}
