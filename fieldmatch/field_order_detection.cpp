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

// What frames that comb with every weave under either order say of the
// order: interlaced video, whose every field is a moment of its own.  With
// the top field kept, the weave with the bottom field of the frame before
// pairs fields one field apart when the top field comes first and three
// apart when the bottom field does; the weave with the bottom field of the
// frame after the other way round; keeping the bottom field mirrors both.
// Motion makes a weave comb the more, the further apart its fields are.
struct TimeVotes {
    int interlaced = 0;  // frames that voted or tied
    int top_first = 0, bottom_first = 0;

    void add(const MatchResult& top_kept, const MatchResult& bottom_kept) {
        if (!top_kept.rebuilt || !bottom_kept.rebuilt) return;
        constexpr int previous = 1, next = 2;  // candidate indices
        ++interlaced;
        const std::uint64_t if_top = top_kept.comb_of[previous] + bottom_kept.comb_of[next];
        const std::uint64_t if_bottom = top_kept.comb_of[next] + bottom_kept.comb_of[previous];
        top_first += if_top < if_bottom;
        bottom_first += if_bottom < if_top;
    }
    // Most of the moving frames looked at are interlaced, and they agree more
    // one way than the other.
    bool decide(int moving) const { return 2 * interlaced >= moving && top_first != bottom_first; }
};

}  // namespace

FieldOrderChoice detect_field_order(int frame_count, const FrameTrioSource& source) {
    OrderTally tally[2];
    TimeVotes votes;
    int moving = 0;
    for (int n = 1; n + 1 < frame_count && n <= DETECTION_FRAME_LIMIT && moving < DETECTION_MOVING_FRAMES; ++n) {
        FrameTrio trio;
        if (!source(n, trio, TrioWanted{})) break;
        bool frame_moves = false;
        MatchResult kept[2];
        for (int parity = 0; parity < 2; ++parity) {
            const MatchResult& r = kept[parity] = match_frame(trio, parity);
            tally[parity].combed += r.rebuilt;
            tally[parity].contradicted += r.cadence_contradicted;
            tally[parity].borrowed += r.match != FieldMatch::current;
            tally[parity].comb += r.comb;
            frame_moves |= r.moving;
        }
        if (trio.frame[0] && trio.frame[2]) votes.add(kept[0], kept[1]);
        moving += frame_moves;
    }
    if (moving == 0) return FieldOrderChoice{FieldOrder::top_first, FieldOrderOrigin::assumed};
    const bool untouched = tally[0].combed + tally[0].borrowed + tally[1].combed + tally[1].borrowed == 0;
    if (untouched) return FieldOrderChoice{FieldOrder::progressive, FieldOrderOrigin::detected};
    if (votes.decide(moving))
        return FieldOrderChoice{votes.bottom_first > votes.top_first ? FieldOrder::bottom_first : FieldOrder::top_first,
                                FieldOrderOrigin::detected};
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
