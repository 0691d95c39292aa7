// analyse_group: which frame of a group of five is dropped.
//
// The ten change flags of the group and the next one give the pattern of
// repeats; a frame the user marked for dropping wins; otherwise the position
// the previous group dropped (the cycle) chooses among the positions the
// pattern allows.  The choice is recorded in group_marks, one entry for each
// of the group's five save indices.
#include "decide/group_decision.h"

#include "compare/frame_cache.h"
#include "core/settings.h"
#include "decide/change_flags.h"
#include "decide/cycle_pattern.h"
#include "decide/decision_cache.h"

static_assert(FRAME_CACHE_SLOTS >= GROUP_ANALYSIS_PAIRS + 1, "the frame cache holds every frame one analysis measures");

namespace {

constexpr int NO_DECISION = -1;
constexpr int NO_STATUS = -2;

// Where the group lies: its first save index and that frame's edit frame.
struct GroupWindow {
    int g0;    // save index of position 0
    int base;  // edit frame of position 0
};

GroupWindow locate_group(int saveno, int frame) {
    const int g0 = saveno / 5 * 5;
    return {g0, frame - (saveno - g0)};
}

// The chosen pattern and the flags it was found in.
struct ChosenPattern {
    int kind;
    int phase;
    const unsigned char* flags;  // a or c
    bool combined;               // taken from c, the flags of both groups
};

// Dropping position p removes a repeated picture.
bool droppable(const unsigned char f[5], int p) { return f[p] == 0 || (p > 0 && f[p - 1] == 0); }

// First position carrying the user's drop mark, NO_DECISION for none,
// NO_STATUS as soon as the editor does not report a frame's status.
int find_user_mark(FILTER* fp, void* editp, int base) {
    GetFrameStatusFn status = fp && fp->exfunc ? fp->exfunc->get_frame_status : nullptr;
    for (int j = 0; j < 5; ++j) {
        FRAME_STATUS fs = {};
        if (!status || !status(editp, base + j, &fs)) return NO_STATUS;
        if (fs.edit_flag & EDIT_FRAME_DEL_FRAME) return j;
    }
    return NO_DECISION;
}

// Position the previous group dropped, 0 when none is known.  Missing entries
// of that group are created as false; position 0 is never looked at.
int previous_drop(int g0) {
    for (int p = 4; p >= 1; --p) {
        const int s = g0 - 5 + p;
        if (s < 0) continue;
        if (DecisionCache.group_marks[s]) return p;
    }
    return 0;
}

// The run of kind frames from phase shows one picture: keep the cycle inside it.
int run_rule(int kind, int phase, int cycle_pos) {
    if (cycle_pos <= phase) return phase;
    if (cycle_pos >= phase + kind) return phase + kind - 1;
    return cycle_pos;
}

// Lowest droppable position from the cycle on, else the highest before it.
int nearest_repeat(const unsigned char f[5], int cycle_pos) {
    for (int p = cycle_pos; p < 5; ++p)
        if (droppable(f, p)) return p;
    for (int p = cycle_pos - 1; p >= 0; --p)
        if (droppable(f, p)) return p;
    return NO_DECISION;
}

// Frame base repeats the frame before the group.  A flag never measured
// (the frame before the first group of a save) tells nothing: not a repeat.
bool base_repeats_previous(int base) {
    const auto it = DecisionCache.change_flags.find(base - 1);
    return it != DecisionCache.change_flags.end() && it->second == 0;
}

// Isolated repeats: boundary rule, pair rule, then the nearest repeat.
int isolated_repeat_rule(const unsigned char a[5], const unsigned char f[5], int base, int cycle_pos) {
    if (cycle_pos == 0 && a[0] == 0 && base >= 2 && base_repeats_previous(base)) return 4;
    if (a[4] == 0 && a[0] == 0) return 4;
    return nearest_repeat(f, cycle_pos);
}

int choose_by_cycle(const ChosenPattern& pat, const unsigned char a[5], int g0, int base) {
    const int cycle_pos = previous_drop(g0);
    if (get_check(prefer_cycle) && droppable(pat.flags, cycle_pos)) return cycle_pos;
    if (pat.kind >= 3) return run_rule(pat.kind, pat.phase, cycle_pos);
    return isolated_repeat_rule(a, pat.flags, base, cycle_pos);
}

void record_group(int g0, int result) {
    if (result >= 0 && result <= 4) DecisionCache.group_marks[g0 + result] = true;
    for (int s = g0; s < g0 + 5; ++s) DecisionCache.group_marks.emplace(s, false);
}

}  // namespace

bool group_without_repeat(const unsigned char own[5], const unsigned char both[5]) {
    const CyclePattern combined = classify_cycle_pattern(both);
    if (combined.kind == 2 && combined.unique == 1) return false;
    return classify_cycle_pattern(own).kind == 1;
}

bool recorded_group_without_repeat(int base) {
    unsigned char own[5], both[5];
    for (int j = 0; j < 5; ++j) {
        const auto a = DecisionCache.change_flags.find(base + j);
        const auto b = DecisionCache.change_flags.find(base + 5 + j);
        if (a == DecisionCache.change_flags.end() || b == DecisionCache.change_flags.end()) return false;
        own[j] = a->second;
        both[j] = static_cast<unsigned char>(a->second | b->second);
    }
    return group_without_repeat(own, both);
}

int analyse_group(FILTER* fp, void* editp, int saveno, int frame) {
    const GroupWindow w = locate_group(saveno, frame);
    for (int i = 0; i < GROUP_ANALYSIS_PAIRS; ++i) judge_frame(i, w.base + i, w.g0 + i, fp, editp);

    unsigned char a[5], c[5];
    for (int j = 0; j < 5; ++j) {
        a[j] = DecisionCache.change_flags.at(w.base + j);
        c[j] = a[j] | DecisionCache.change_flags.at(w.base + 5 + j);
    }
    const CyclePattern own = classify_cycle_pattern(a);
    const CyclePattern both = classify_cycle_pattern(c);

    const int user_pos = find_user_mark(fp, editp, w.base);

    // A single repeat that the next group shows at the same place is the
    // steadiest evidence; otherwise the group's own flags decide.
    ChosenPattern pat;
    if (both.kind == 2 && both.unique == 1)
        pat = {2, both.phase, c, true};
    else
        pat = {own.kind, own.phase, a, false};

    int result;
    if (user_pos >= 0) {
        result = user_pos;
    } else if (user_pos == NO_STATUS) {
        result = NO_STATUS;
    } else if (group_without_repeat(a, c)) {
        result = NO_DECISION;
    } else {
        result = choose_by_cycle(pat, a, w.g0, w.base);
    }
    record_group(w.g0, result);
    return result;
}
