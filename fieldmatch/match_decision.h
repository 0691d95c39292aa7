// Which frame gives the other field of frame n, from the measures of one
// frame and its neighbours.
//
// The field kept is the first in time (the dominant field, K); the other
// field (O) comes from frame n itself (c), the frame before (p) or the frame
// after (n).  Each choice is woven and scored by its comb energy (how far the
// lines of the other field stand out from the kept lines around them).
// A choice that combs clearly less than the others wins.
//
// Where the scores are close (a still picture, grain that differs from
// picture to picture, slow motion), the fields themselves tell which belong
// together: fields of the same parity in neighbouring frames that are the
// same picture (one far closer than the other pairs) show the cadence.  In
// time order K(n-1) O(n-1) K(n) O(n) K(n+1) O(n+1), a picture occupies a run
// of fields, so
//   K(n) = K(n+1)  or  O(n-1) = O(n):  O(n) belongs to K(n)'s picture (c);
//   K(n-1) = K(n):                     O(n-1) does (p);
//   O(n) = O(n+1), K(n) != K(n+1):     O(n) and O(n+1) belong to K(n+1)'s
//                                      picture, so O(n-1) must be K(n)'s (p).
// Without either (a still stretch with grain or the noise of compression,
// where no field repeats another one closely), a close call follows the
// cadence of the stretch: the match of the frame five before (one period of
// 3:2 pulldown), when the matcher knows it and its weave is close too.
// Without that, a close call keeps the frame's own fields (c): a
// progressive picture never gets a field from a neighbour.
#pragma once

#include <cstdint>

// Where the other field comes from; the values are the letters of the log.
enum class FieldMatch : char { current = 'c', previous = 'p', next = 'n' };

// Candidate index: 0 current, 1 previous, 2 next.
constexpr int MATCH_CANDIDATES = 3;
constexpr FieldMatch MATCH_OF_CANDIDATE[MATCH_CANDIDATES] = {FieldMatch::current, FieldMatch::previous,
                                                             FieldMatch::next};
// The frame giving candidate i's other field, relative to n.
constexpr int CANDIDATE_OFFSET[MATCH_CANDIDATES] = {0, -1, 1};

struct MatchMeasures {
    bool available[MATCH_CANDIDATES] = {};      // the frame giving the field exists
    std::uint64_t comb[MATCH_CANDIDATES] = {};  // comb energy of each weave
    // Same-parity field differences (sums of absolute luma differences);
    // valid where both frames exist.
    std::uint64_t kept_to_previous = 0, kept_to_next = 0;    // K(n) against K(n - 1), K(n + 1)
    std::uint64_t other_to_previous = 0, other_to_next = 0;  // O(n) against O(n - 1), O(n + 1)
    std::uint64_t other_pixels = 0;                          // pixels of the other field measured
};

// Scores within an eighth of the best, and at least within one unit per 16
// pixels of the other field, are a close call.  The weave the fields'
// repetitions point at may comb up to a quarter more than the best (the
// compression of a frame that mixes two pictures leaves its fields noisier);
// when the field order is wrong, the weaves they point at comb several times
// more.
constexpr int COMB_TIE_SHARE_DIVISOR = 8;
constexpr int CADENCE_TIE_SHARE_DIVISOR = 4;
constexpr int COMB_TIE_PIXELS_PER_UNIT = 16;
// A field difference this many times smaller than each of the others makes
// its two fields the same picture (compressed video leaves a repeated field
// a little noise of its own).
constexpr int SAME_PICTURE_RATIO = 2;

struct MatchDecision {
    FieldMatch match = FieldMatch::current;
    // The fields' repetitions pointed at a weave that combs clearly more than
    // the best: they do so when the field kept is not the first in time,
    // which makes this the sign of a wrong field order.
    bool cadence_contradicted = false;
};

// Frames between a frame and the one whose match its close call follows.
constexpr int CADENCE_PERIOD = 5;

// `stretch`: the candidate the cadence of the stretch points at (the match
// of frame n - CADENCE_PERIOD), or -1.
MatchDecision decide_field_match(const MatchMeasures& m, int stretch = -1);

// The candidate the fields' repetitions point at, if any (index, or -1).
int cadence_candidate(const MatchMeasures& m);
