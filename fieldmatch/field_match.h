// One frame of the field matcher behind "自動": the field of the kept parity
// (the first field in time) of frame n, paired with the other field of frame
// n, n - 1 or n + 1, whichever combs least (see fieldmatch/match_decision.h).
// The woven picture is exact: every row of every plane is copied from the
// frame of its own line parity.
//
// A chosen weave that combs gives way to another candidate whose weave does
// not (compression can leave the comb energies of the right and a wrong
// weave close; a candidate combing more than ALTERNATIVE_COMB_RATIO times
// as much is not tried).  Only where every weave combs (an orphan field at a cut or
// an edit, interlaced video) are the combed areas of the chosen one rebuilt
// from the kept field, by the rules of the interlace remover (fieldmatch/deinterlace.h): in
// blocks of 16 x 16 that comb (and their neighbours), only pixels that move.
// A pixel moves when the kept lines on both sides of it differ from those
// lines in a neighbouring frame by more than MOTION_PIXEL_LEVEL: combing of still areas
// (fine lines, text, sharp edges) is the picture's own, a weave of still
// fields being the picture itself.  A block combs when at least
// COMBED_BLOCK_PIXELS of its other-field pixels move and would be rebuilt,
// and its rows alternate far more than the lines of one field vary
// (COMB_CONTRAST_RATIO): a picture's own texture, however rough, varies
// about as much within a field as across the fields.
//
// The work is spread over the OpenMP team in bands of rows; the result does
// not depend on the bands.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor_api/host_types.h"
#include "fieldmatch/deinterlace.h"
#include "fieldmatch/match_decision.h"
#include "media/yc_planes.h"

// Frame n and its neighbours, null where there is none; w x h is the part
// of the pictures to work on (each frame holds at least that much).
struct FrameTrio {
    const YcPlanes* frame[3] = {};  // n - 1, n, n + 1
    int w = 0, h = 0;
};

constexpr int COMBED_BLOCK_PIXELS = 16;  // of the 128 other-field pixels of a block
constexpr int MOTION_PER_PIXEL = 16;     // luma, editor scale: under a code of 8-bit video, on average over a block
constexpr int MOTION_PIXEL_LEVEL = 64;   // luma, editor scale: three or four codes of 8-bit video
constexpr int COMB_CONTRAST_RATIO = 3;   // second differences against the span of a field's lines
constexpr int COMB_CONTRAST_FLOOR = 32;  // per pixel, luma, editor scale
// A weave tried instead of a decided one that combs combs at most this many
// times as much.
constexpr int ALTERNATIVE_COMB_RATIO = 2;

// What the matcher made of frame n.
struct MatchResult {
    FieldMatch match = FieldMatch::current;
    bool rebuilt = false;                          // the weave still combs: combed areas are rebuilt
    bool moving = false;                           // some block moves
    bool cadence_contradicted = false;             // see MatchDecision
    std::uint64_t comb = 0;                        // comb energy of the chosen weave
    std::uint64_t comb_of[MATCH_CANDIDATES] = {};  // of each weave (by candidate index), 0 where unavailable
    std::vector<unsigned char> rebuild_blocks;     // where, when rebuilt (row after row)
    int blocks_per_row = 0;
};

// Chooses the weave of the trio's middle frame and finds whether it combs.
// kept_parity: 0 keeps the top field (even rows), 1 the bottom field.
// `stretch`: the match CADENCE_PERIOD frames before, which a close call
// follows (see fieldmatch/match_decision.h), if known.
MatchResult match_frame(const FrameTrio& trio, int kept_parity, std::optional<FieldMatch> stretch = std::nullopt);

// Writes the w x h picture of the result into dst (row stride dst_stride).
// A rebuilt result without rebuild_blocks is rebuilt wherever it moves.
void write_matched_picture(const FrameTrio& trio, int kept_parity, const MatchResult& result, PIXEL_YC* dst,
                           int dst_stride);
