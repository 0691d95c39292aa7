/*
 * Chooses the field match of a frame from the comb measure of each candidate and the differences
 * between its fields and those of its neighbours. cadence_candidate looks for a field that repeats
 * a neighbour's field. decide_field_match takes that candidate, then candidate 0, before the least
 * combed one, as long as its comb stays within a tolerance of the lowest.
 */
#include "host/match_decision.h"

#include <algorithm>

namespace {

// Whether difference d is of two fields of one picture, given the largest
// of the four differences (which then is of two pictures).
bool same_picture(std::uint64_t d, std::uint64_t largest) { return largest > 0 && d * SAME_PICTURE_RATIO < largest; }

}  // namespace

int cadence_candidate(const MatchMeasures& m) {
    const bool has_previous = m.available[1], has_next = m.available[2];
    std::uint64_t largest = 0;
    if (has_previous) largest = std::max({largest, m.kept_to_previous, m.other_to_previous});
    if (has_next) largest = std::max({largest, m.kept_to_next, m.other_to_next});
    // A difference counts as a repeat only when, times SAME_PICTURE_RATIO, it is still below the
    // largest available difference; when all of them are zero, nothing repeats.
    const bool kept_repeats_next = has_next && same_picture(m.kept_to_next, largest);
    const bool kept_repeats_previous = has_previous && same_picture(m.kept_to_previous, largest);
    const bool other_repeats_previous = has_previous && same_picture(m.other_to_previous, largest);
    const bool other_repeats_next = has_next && same_picture(m.other_to_next, largest);
    // Checked first, so candidate 0 wins when patterns for both candidates show.
    if (kept_repeats_next || other_repeats_previous) return 0;
    if (has_previous && (kept_repeats_previous || other_repeats_next)) return 1;
    return -1;
}

FieldMatch decide_field_match(const MatchMeasures& m) {
    int best = 0;
    for (int i = 1; i < MATCH_CANDIDATES; ++i)
        if (m.available[i] && m.comb[i] < m.comb[best]) best = i;
    // The larger of a share of the lowest comb and a floor drawn from other_pixels, so near-zero
    // combs still allow ties.
    const std::uint64_t tolerance =
        std::max(m.comb[best] / COMB_TIE_SHARE_DIVISOR, m.other_pixels / COMB_TIE_PIXELS_PER_UNIT);
    auto close = [&](int i) { return m.available[i] && m.comb[i] <= m.comb[best] + tolerance; };
    const int cadence = cadence_candidate(m);
    if (cadence >= 0 && close(cadence)) return MATCH_OF_CANDIDATE[cadence];
    if (close(0)) return FieldMatch::current;
    return MATCH_OF_CANDIDATE[best];
}
