#include "fieldmatch/match_decision.h"

#include <algorithm>

namespace {

// The field differences of the measures: K(n) against K(n - 1) and K(n + 1),
// O(n) against O(n - 1) and O(n + 1); those with a missing frame left out.
struct FieldDifferences {
    std::uint64_t value[4];
    bool known[4];
};

// Whether difference i is of two fields of one picture: it stands far below
// every other one (which are then of two pictures).
bool same_picture(const FieldDifferences& d, int i) {
    if (!d.known[i]) return false;
    bool compared = false;
    for (int j = 0; j < 4; ++j) {
        if (j == i || !d.known[j]) continue;
        if (d.value[i] * SAME_PICTURE_RATIO >= d.value[j]) return false;
        compared = true;
    }
    return compared;
}

}  // namespace

int cadence_candidate(const MatchMeasures& m) {
    const bool has_previous = m.available[1], has_next = m.available[2];
    const FieldDifferences d{{m.kept_to_previous, m.kept_to_next, m.other_to_previous, m.other_to_next},
                             {has_previous, has_next, has_previous, has_next}};
    const bool kept_repeats_previous = same_picture(d, 0), kept_repeats_next = same_picture(d, 1);
    const bool other_repeats_previous = same_picture(d, 2), other_repeats_next = same_picture(d, 3);
    if (kept_repeats_next || other_repeats_previous) return 0;
    if (kept_repeats_previous || other_repeats_next) return has_previous ? 1 : -1;
    return -1;
}

MatchDecision decide_field_match(const MatchMeasures& m, int stretch) {
    int best = 0;
    for (int i = 1; i < MATCH_CANDIDATES; ++i)
        if (m.available[i] && m.comb[i] < m.comb[best]) best = i;
    const std::uint64_t floor = m.other_pixels / COMB_TIE_PIXELS_PER_UNIT;
    auto within = [&](int i, int divisor) {
        return m.available[i] && m.comb[i] <= m.comb[best] + std::max(m.comb[best] / divisor, floor);
    };
    auto close = [&](int i) { return within(i, COMB_TIE_SHARE_DIVISOR); };
    const int cadence = cadence_candidate(m);
    if (cadence >= 0 && within(cadence, CADENCE_TIE_SHARE_DIVISOR))
        return MatchDecision{MATCH_OF_CANDIDATE[cadence], false};
    const bool contradicted = cadence >= 0;
    if (close(0) && cadence < 0 && stretch >= 0 && stretch < MATCH_CANDIDATES && close(stretch))
        return MatchDecision{MATCH_OF_CANDIDATE[stretch], false};
    if (close(0)) return MatchDecision{FieldMatch::current, contradicted};
    return MatchDecision{MATCH_OF_CANDIDATE[best], contradicted};
}
