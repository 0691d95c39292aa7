#include "tune/cadence_marks.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

constexpr int NO_PHASE = -1;

struct GroupView {
    std::vector<int> repeats;  // positions whose frame repeats the frame before
    int phase = NO_PHASE;      // the phase the group shows
    bool clear = false;        // shown by its one repeat
    int dropped = -1;          // the position the filter drops; -1: none or several
    bool user_marked = false;
};

// The repeat of the group closest to its frame before by CADENCE_MARGIN_DB
// more than any other; NO_PHASE if none is.
int closest_repeat(const std::vector<int>& repeats, const std::vector<double>& db, int base) {
    int best = NO_PHASE;
    double lowest = std::numeric_limits<double>::infinity(), second = lowest;
    for (int r : repeats) {
        const double d = db[static_cast<std::size_t>(base + r - 1)];
        if (d < lowest)
            second = lowest, lowest = d, best = r;
        else if (d < second)
            second = d;
    }
    return second - lowest >= CADENCE_MARGIN_DB ? best : NO_PHASE;
}

GroupView read_group(const CadenceView& v, int base) {
    GroupView g;
    int drops = 0;
    for (int r = 0; r < 5; ++r) {
        const std::size_t i = static_cast<std::size_t>(base + r);
        if (i >= 1 && i - 1 < v.repeat.size() && i - 1 < v.db.size() && v.repeat[i - 1]) g.repeats.push_back(r);
        if (!v.keep[i]) ++drops, g.dropped = r;
        if (i < v.user_mark.size() && v.user_mark[i]) g.user_marked = true;
    }
    if (drops != 1) g.dropped = -1;
    if (g.repeats.size() == 1) {
        g.phase = g.repeats[0];
        g.clear = true;
    } else if (g.repeats.size() > 1) {
        g.phase = closest_repeat(g.repeats, v.db, base);
    }
    return g;
}

// Consecutive groups that show one phase (groups showing none between them).
struct Run {
    int phase, first_group, last_group, clear, closest;
    int weight() const { return 2 * clear + closest; }
};

std::vector<Run> phase_runs(const std::vector<GroupView>& groups) {
    std::vector<Run> runs;
    for (int g = 0; g < static_cast<int>(groups.size()); ++g) {
        const GroupView& v = groups[static_cast<std::size_t>(g)];
        if (v.phase == NO_PHASE) continue;
        if (runs.empty() || runs.back().phase != v.phase) runs.push_back(Run{v.phase, g, g, 0, 0});
        Run& run = runs.back();
        run.last_group = g;
        (v.clear ? run.clear : run.closest)++;
    }
    return runs;
}

// Groups of several repeats that alone make a run: fewer may be the noise of
// a still, where one copy is as close as another.
constexpr int CLOSEST_ONLY_RUN = 3;

// Runs too short to trust: one group of several repeats alone, fewer than
// CLOSEST_ONLY_RUN such groups without a clear one, and one clear group (or
// two groups of several) between runs that agree on another phase.
std::vector<Run> without_misreadings(std::vector<Run> runs) {
    runs.erase(
        std::remove_if(runs.begin(), runs.end(),
                       [](const Run& r) { return r.weight() < 2 || (r.clear == 0 && r.closest < CLOSEST_ONLY_RUN); }),
        runs.end());
    for (std::size_t k = 1; k < runs.size();) {
        const bool merges = runs[k - 1].phase == runs[k].phase;
        const bool misread = k + 1 < runs.size() && runs[k].weight() <= 2 && runs[k - 1].phase == runs[k + 1].phase;
        if (merges) {
            runs[k - 1].last_group = runs[k].last_group;
            runs[k - 1].clear += runs[k].clear;
            runs[k - 1].closest += runs[k].closest;
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (misread) {
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            ++k;
        }
    }
    return runs;
}

bool needs_mark(const GroupView& g, int phase) {
    if (g.repeats.size() < 2 || g.user_marked || g.dropped < 0) return false;
    if (std::find(g.repeats.begin(), g.repeats.end(), phase) == g.repeats.end()) return false;
    // The frame before the phase frame shows the same film frame; at phase 0
    // that is the last frame of the group before, and the last frame of this
    // group is the one before the phase frame of the next.
    return g.dropped != phase && g.dropped != phase - 1 && !(phase == 0 && g.dropped == 4);
}

}  // namespace

CadenceMarks propose_cadence_marks(const CadenceView& view) {
    CadenceMarks out;
    const int group_count = static_cast<int>(view.keep.size() / 5);
    std::vector<GroupView> groups;
    for (int g = 0; g < group_count; ++g) {
        groups.push_back(read_group(view, 5 * g));
        out.ambiguous_groups += groups.back().repeats.size() > 1;
    }
    const std::vector<Run> runs = without_misreadings(phase_runs(groups));
    for (std::size_t k = 0; k < runs.size(); ++k) {
        CadenceStretch s;
        s.phase = runs[k].phase;
        s.first_group = k == 0 ? 0 : runs[k].first_group;
        s.last_group = k + 1 == runs.size() ? group_count - 1 : runs[k].last_group;
        s.clear_groups = runs[k].clear;
        s.closest_groups = runs[k].closest;
        for (int g = s.first_group; g <= s.last_group; ++g)
            if (needs_mark(groups[static_cast<std::size_t>(g)], s.phase)) {
                out.frames.push_back(5 * g + s.phase);
                ++s.marked_groups;
            }
        out.stretches.push_back(s);
    }
    return out;
}

namespace {

struct GroupDrop {
    int frame = -1;  // the one frame the group drops; -1: none or several
    bool marked = false;
};

GroupDrop group_drop(const std::vector<unsigned char>& keep, const std::vector<unsigned char>& marked, int base) {
    GroupDrop g;
    int drops = 0;
    for (int f = base; f < base + 5; ++f) {
        if (!keep[static_cast<std::size_t>(f)]) ++drops, g.frame = f;
        if (static_cast<std::size_t>(f) < marked.size() && marked[static_cast<std::size_t>(f)]) g.marked = true;
    }
    if (drops != 1) g.frame = -1;
    return g;
}

}  // namespace

std::vector<int> copy_drop_marks(const std::vector<PairLook>& pairs, const std::vector<unsigned char>& keep,
                                 const std::vector<unsigned char>& marked) {
    const auto look = [&](int pair) {
        return pair >= 0 && static_cast<std::size_t>(pair) < pairs.size() ? pairs[static_cast<std::size_t>(pair)]
                                                                          : PairLook{};
    };
    std::vector<int> marks;
    for (int base = 0; base + 5 <= static_cast<int>(keep.size()); base += 5) {
        const GroupDrop drop = group_drop(keep, marked, base);
        if (drop.frame < 0 || drop.marked) continue;
        int copy = -1;  // the closest pair that shows one picture twice
        for (int q = base - 1; q < base + 5; ++q) {
            const PairLook l = look(q);
            if (q == drop.frame - 1 || q == drop.frame || l.change < 0 || l.change > l.noise) continue;
            if (copy < 0 || l.change < look(copy).change) copy = q;
        }
        if (copy < 0) continue;
        const double least = COPY_STANDOUT * look(copy).change;
        const auto changes = [&](const PairLook& l) { return l.change > l.noise && l.change >= least; };
        if (!changes(look(drop.frame - 1)) || !changes(look(drop.frame))) continue;
        marks.push_back(std::clamp(copy + 1, base, base + 4));
    }
    return marks;
}

std::vector<std::string> frame_list_items(const std::vector<int>& frames) {
    std::vector<std::string> items;
    for (std::size_t k = 0; k < frames.size();) {
        std::size_t end = k;
        while (end + 1 < frames.size() && frames[end + 1] == frames[end] + 1) ++end;
        items.push_back(end == k ? std::to_string(frames[k])
                                 : std::to_string(frames[k]) + "-" + std::to_string(frames[end]));
        k = end + 1;
    }
    return items;
}

std::string frame_list_text(const std::vector<int>& frames) {
    std::string text;
    for (const std::string& item : frame_list_items(frames)) text += (text.empty() ? "" : ",") + item;
    return text;
}
